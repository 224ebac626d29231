// split_prototype: a MEASUREMENT TOOL, not part of the program. It answers
// one question: does splitting one stream's per-bit model work over several
// threads pay, with the coded bytes unchanged?
//
// What it splits. Above level 3 five context hash tables (sparse, skip,
// record, word, indirect) are touched only by their own model and each
// writes its own slice of the network's inputs. Per bit the main thread
// trains the network, hands those tables to worker threads (a fixed
// assignment made once per run), does the match model, the order-n table,
// the run tables and the selections itself, waits for the workers, and
// predicts. Workers spin a little and then sleep on a futex.
//
// The one thing the tables share is the coding state's random generator:
// long bit histories draw from it, and the archive depends on the order of
// all draws (order-n table first, then the five in the order above). A
// worker therefore does not draw: it writes the likely successor (n - 4)
// and logs the byte. After the bit the main thread draws for the logged
// bytes in the order the single thread would and writes n where the draw
// keeps it (and the byte still holds n - 4: a slot replaced later in the
// same bit keeps its zeros). If, later in the same bit, the table reads a
// logged byte (shared slots, hash collisions) the outcome would matter at
// once: the worker then waits until the main thread's order-n table and
// every table before its own are done, takes the generator as it stands
// after them, settles its logged draws and draws directly for the rest of
// the bit. The table code below is a copy of the program's context hash
// table with those hooks; the results are checked byte for byte against
// the program's own coder and predictor on every run.
//
//   build/split_prototype [--file F] [--level L] [--threads 1,2,3,4]
//                         [--repeat 3] [--cpus 0,7,...] [--spins N]
//
// Printed per configuration: median wall seconds of compress and
// decompress (raw bytes through the coder, no transform), ns per bit, the
// speed-up over the program's predictor, and in threaded runs the main
// thread's wait per bit and how often a worker had to settle its draws
// early.
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/coder.h"
#include "models/indirect_model.h"
#include "models/match_predictor.h"
#include "models/record_model.h"
#include "models/sparse_model.h"
#include "models/word_model.h"
#include "primitives/bit_history.h"
#include "primitives/bit_predictor.h"
#include "primitives/coding_state.h"
#include "primitives/context_hash_table.h"
#include "primitives/level_parameters.h"
#include "primitives/mixing_network.h"
#include "primitives/numeric_tables.h"
#include "primitives/run_table.h"

namespace proto {

// The stream being coded. The prototype codes one stream at a time, and its
// workers read the stream's state (the generator above all) as the main
// thread leaves it; ProtoModel sets this when it is made for a stream.
tolvy::CodingState* currentStream = nullptr;
inline tolvy::CodingState& streamState() { return *currentStream; }
using namespace tolvy;

// ---- configuration of the next model made (set by main before a run)
struct Config {
  int threads = 1;
  std::vector<int> cpus;
  int spins = 4000;
};
Config config;

// ---- the random generator's image, to draw ahead without touching it
struct RandomImage {
  uint32_t words[64];
  int32_t counter;
  uint32_t next() {
    const uint32_t i = static_cast<uint32_t>(++counter);
    const uint32_t r = words[(i - 24) & 63] ^ words[(i + 9) & 63];
    words[i & 63] = r;
    return r;
  }
};
static_assert(sizeof(RandomImage) == sizeof(RandomGenerator), "same layout as the generator");

inline void cpuRelax() { __builtin_ia32_pause(); }

long futexWait(std::atomic<uint32_t>* w, uint32_t v) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(w), FUTEX_WAIT_PRIVATE, v, nullptr, nullptr, 0);
}
long futexWakeAll(std::atomic<uint32_t>* w) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(w), FUTEX_WAKE_PRIVATE, 1 << 30, nullptr, nullptr, 0);
}

bool pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

// ---- per table and bit: the draws it made or deferred
enum class DrawMode { kDirect, kDeferred, kLocal };
struct Pending {
  uint8_t* byte;
  int n;
};
struct alignas(64) DrawLog {
  DrawMode mode = DrawMode::kDirect;
  int count = 0;  // pending draws (deferred mode)
  int draws = 0;  // all draws of the bit
  bool settledEarly = false;
  Pending pending[64];
  RandomImage gen;  // local mode
  bool holds(const uint8_t* b) const {
    for (int k = 0; k < count; ++k)
      if (pending[k].byte == b) return true;
    return false;
  }
  bool holdsInSlot(const uint8_t* slot) const {
    for (int k = 0; k < count; ++k)
      if (static_cast<size_t>(pending[k].byte - slot) < 7) return true;
    return false;
  }
};

struct alignas(64) Flag {
  std::atomic<uint32_t> v{0};
};

struct Shared;
void settle(Shared& sh, int tableIndex, DrawLog& log);

// ---- a copy of the program's context hash table with the draw hooks
const int16_t* runInputTable() {
  struct Table {
    int16_t v[256];
    Table() {
      for (int c = 0; c < 256; ++c) v[c] = static_cast<int16_t>(log16(c + 1) << ((c & 1) ? 2 : 3));
    }
  };
  static const Table table;
  return table.v;
}
const uint16_t* initialMapEntries() {
  struct Table {
    uint16_t v[256];
    Table() {
      const BitHistoryMap map;
      for (int s = 0; s < 256; ++s) v[s] = static_cast<uint16_t>(map.entry(s));
    }
  };
  static const Table table;
  return table.v;
}

// Aligned so that no worker-owned table header shares a cache line with
// the main thread's objects.
class alignas(64) ProtoTable {
 public:
  ProtoTable(int64_t bytes, int contexts)
      : contextCount_(contexts),
        mask_(static_cast<uint32_t>((bytes >> 6) - 1)),
        buckets_(bytes >> 6),
        contexts_(contexts),
        mapEntries_(int64_t(contexts) * 256),
        runInputs_(runInputTable()) {
    uint8_t* start = buckets_[0].slots[0];
    const uint16_t* entries = initialMapEntries();
    for (int i = 0; i < contexts; ++i) {
      Context& c = contexts_[i];
      c.state = start;
      c.slot = start;
      c.run = start + 3;
      c.hash = 0;
      c.lastState = 0;
      std::memcpy(&mapEntries_[int64_t(i) * 256], entries, 256 * sizeof(uint16_t));
    }
  }
  int contextsSet() const { return contextsSet_; }
  void setContext(uint32_t h) {
    const uint32_t i = static_cast<uint32_t>(contextsSet_++);
    uint32_t x = h * 987654323u + i;
    x = (x >> 16) | (x << 16);
    x = x * 123456791u + i;
    contexts_[i].hash = x;
    TOLVY_PREFETCH(&buckets_[(x + 1) & mask_]);
  }
  // Writes 6 inputs per context set at out.
  void mixTo(int16_t* out, Shared& sh, int index, DrawLog& log) {
    switch (streamState().bitPosition) {
      case 0: mixContexts<0>(out, sh, index, log); break;
      case 1: mixContexts<1>(out, sh, index, log); break;
      case 2:
      case 5: mixContexts<2>(out, sh, index, log); break;
      case 3:
      case 6: mixContexts<3>(out, sh, index, log); break;
      default: mixContexts<4>(out, sh, index, log); break;
    }
    if (streamState().bitPosition == 7) contextsSet_ = 0;
  }

 private:
  struct Context {
    uint8_t* state;
    uint8_t* slot;
    uint8_t* run;
    uint32_t hash;
    int32_t lastState;
  };
  uint8_t* lookup(uint32_t hash, uint32_t offset) {
    return buckets_[(hash + offset) & mask_].findSlot(static_cast<uint16_t>(hash >> 16));
  }
  void expandRun(uint32_t hash, uint8_t* slot) {
    const int c = slot[4] + 256;
    uint8_t* s = lookup(hash, static_cast<uint32_t>(c >> 6));
    s[0] = static_cast<uint8_t>(((c >> 5) & 1) + 1);
    s[1 + ((c >> 5) & 1)] = static_cast<uint8_t>(((c >> 4) & 1) + 1);
    s[3 + ((c >> 4) & 3)] = static_cast<uint8_t>(((c >> 3) & 1) + 1);
    s = lookup(hash, static_cast<uint32_t>(c >> 3));
    s[0] = static_cast<uint8_t>(((c >> 2) & 1) + 1);
    s[1 + ((c >> 2) & 1)] = static_cast<uint8_t>(((c >> 1) & 1) + 1);
    s[3 + ((c >> 1) & 3)] = static_cast<uint8_t>((c & 1) + 1);
    slot[6] = 0;
  }

  template <int kKind>
  void mixContexts(int16_t* out, Shared& sh, int index, DrawLog& log) {
    const int bit = streamState().lastBit;
    const int p = streamState().partialByte;
    const int bp = streamState().bitPosition;
    const int n = contextsSet_;
    const int c1 = streamState().back(1);
    Context* const ctx = contexts_.data();
    uint16_t* entries = mapEntries_.data();
    const int16_t* const runInputs = runInputs_;
    ContextBucket* const buckets = buckets_.data();
    const uint32_t mask = mask_;
    const uint8_t* const successors = &bitHistoryTable[0].nextOnZero + bit;
    const int target = (bit << 16) + 128;
    const int16_t* const logitTable = detail::logitTable.data();
    // A read of a byte whose draw is still deferred: settle first.
    auto guard = [&](bool hit) {
      if (TOLVY_UNLIKELY(hit)) settle(sh, index, log);
    };
    for (int i = 0; i < n; ++i, out += 6, entries += 256) {
      Context& c = ctx[i];
      uint8_t* sp = c.state;
      if (sp) {
        if (log.count) guard(log.holds(sp));
        int next = successors[4 * *sp];
        if (TOLVY_UNLIKELY(next >= 204)) {
          ++log.draws;
          const int s = (452 - next) >> 3;
          if (log.mode == DrawMode::kDirect) {
            if ((streamState().random.next() << s) != 0) next -= 4;
          } else if (log.mode == DrawMode::kLocal) {
            if ((log.gen.next() << s) != 0) next -= 4;
          } else {
            log.pending[log.count++] = Pending{sp, next};
            next -= 4;
          }
        }
        *sp = static_cast<uint8_t>(next);
      }

      if (kKind >= 2 && (log.count ? (guard(log.holds(c.run)), *c.run == 0) : *c.run == 0)) {
        sp = nullptr;
      } else if (kKind == 1 || kKind == 3) {
        sp = c.slot + 1 + (p & 1);
      } else if (kKind == 4) {
        sp = c.slot + 3 + (p & 3);
      } else {
        const uint32_t h = c.hash;
        sp = buckets[(h + static_cast<uint32_t>(p)) & mask].findSlot(static_cast<uint16_t>(h >> 16));
        if (log.count) guard(log.holdsInSlot(sp));
        c.slot = sp;
        if (kKind == 0) {
          if (sp[3] == 2) expandRun(h, sp);
          uint8_t* run = c.run;
          if (log.count) guard(log.holds(run) || log.holds(run + 1));
          const int count = run[0];
          int nx = count < 254 ? count + 2 : count;
          nx = run[1] != c1 ? 1 : nx;
          nx = count == 0 ? 2 : nx;
          run[0] = static_cast<uint8_t>(nx);
          run[1] = static_cast<uint8_t>(c1);
          c.run = sp + 3;
        }
      }
      c.state = sp;
      if (kKind == 1 || kKind == 4) {
        const uint32_t h = c.hash + 2 * static_cast<uint32_t>(p);
        TOLVY_PREFETCH(&buckets[h & mask]);
        TOLVY_PREFETCH(&buckets[(h + 1) & mask]);
      }
      const uint8_t* run = c.run;
      if (log.count) guard(log.holds(run) || log.holds(run + 1) || (sp && log.holds(sp)));
      const int v = run[1] + 256;
      const int magnitude = runInputs[run[0]];
      const int signedMagnitude = ((v >> (7 - bp)) & 1) ? magnitude : -magnitude;
      const int runInput = (v >> (8 - bp)) == p ? signedMagnitude : 0;
      const int state = sp ? *sp : 0;
      uint16_t& e = entries[c.lastState];
      e = static_cast<uint16_t>(e + ((target - e) >> 8));
      c.lastState = state;
      const int pr = entries[state] >> 4;
      const int q = pr >> 4;
      const int st = logitTable[pr] >> 2;
      formHistoryInputsSse2(out, runInput, state, st, q);
    }
  }

  int contextCount_;
  uint32_t mask_;
  BucketArray<ContextBucket> buckets_;
  TableArray<Context, 0> contexts_;
  Array16<uint16_t> mapEntries_;
  const int16_t* runInputs_;
  int contextsSet_ = 0;
};

// ---- the five level-4 tables, in draw order, with their context sources
constexpr int kTables = 5;  // sparse, skip, record, word, indirect
constexpr int kTableContexts[kTables] = {SparseContexts::kContexts, SkipContexts::kContexts,
                                         RecordState::kContexts, WordState::kContexts, IndirectState::kContexts};

// What a worker publishes per table and bit, one block per worker: the
// tables' sequence numbers, their draws, their deferred draws and the
// successor of each deferred draw (the main thread reads nothing else of
// the worker's memory).
constexpr int kPendingOffset[kTables] = {0, 12, 20, 26, 45};
struct alignas(64) DoneBlock {
  std::atomic<uint32_t> seq[kTables];
  uint8_t draws[kTables];
  uint8_t count[kTables];
  uint8_t n[50];
};

struct alignas(64) StartLine {
  std::atomic<uint32_t> seq{0};
  int16_t* out = nullptr;  // the level-4 inputs of this bit
  // Per table: which deferred draws of the last split bit keep n.
  uint64_t keep[kTables] = {};
};

struct Shared {
  StartLine start;  // posted by the main thread
  Flag sleepers;
  Flag orderDone;  // the main thread's order-n table is done for this bit
  DoneBlock done[kTables];  // per worker
  int owner[kTables] = {};  // worker of each table
  std::atomic<bool> stop{false};
  DrawLog logs[kTables];  // the workers' own
  int spins = 4000;
  alignas(64) uint32_t seq = 0;  // main thread's copy
  const std::atomic<uint32_t>& tableSeq(int m) const { return done[owner[m]].seq[m]; }
};

// Waits (spinning) for the main thread's order-n table and every table
// before this one, then settles the deferred draws from the generator as it
// stands after them; the rest of the bit draws from that copy.
void settle(Shared& sh, int tableIndex, DrawLog& log) {
  const uint32_t seq = sh.start.seq.load(std::memory_order_relaxed);
  while (sh.orderDone.v.load(std::memory_order_acquire) != seq) cpuRelax();
  for (int k = 0; k < tableIndex; ++k)
    while (sh.tableSeq(k).load(std::memory_order_acquire) != seq) cpuRelax();
  std::memcpy(&log.gen, &streamState().random, sizeof log.gen);
  for (int k = 0; k < tableIndex; ++k)
    for (int d = 0; d < sh.done[sh.owner[k]].draws[k]; ++d) log.gen.next();
  for (int k = 0; k < log.count; ++k) {
    const Pending& pd = log.pending[k];
    const int s = (452 - pd.n) >> 3;
    const bool keep = (log.gen.next() << s) == 0;
    if (keep && *pd.byte == pd.n - 4) *pd.byte = static_cast<uint8_t>(pd.n);
  }
  log.count = 0;
  log.mode = DrawMode::kLocal;
  log.settledEarly = true;
}

template <class T>
struct alignas(64) AlignedState {
  explicit AlignedState(const CodingState& state) : s(state) {}
  T s;
};

class ProtoModel;
void workerLoop(ProtoModel* model, int worker, int cpu);

class alignas(64) ProtoModel {
 public:
  static constexpr int kLongMatch = 640;
  explicit ProtoModel(CodingState& state) : match_((currentStream = &state, state)) {}
  ~ProtoModel() {
    if (!threads_.empty()) {
      shared_.stop.store(true);
      shared_.start.seq.fetch_add(1, std::memory_order_seq_cst);
      futexWakeAll(&shared_.start.seq);
      for (auto& t : threads_) t.join();
    }
  }

  int predict() {
    if (TOLVY_UNLIKELY(!network_)) create();
    MixingNetwork& net = *network_;
    net.train(streamState().lastBit);
    net.add(256);
    const int matched = match_.mix(net);
    if (matched > kLongMatch) {
      net.select(0, 8);
      return net.predict();
    }
    const int bp = streamState().bitPosition;
    if (bp == 0) setContexts();
    const int orderSet = orderTable_->contextsSet();
    const bool split = level4_ && workers_ > 0 && orderSet > 0;
    int16_t* l4out = nullptr;
    if (split) {
      l4out = net.appendInputs(0) + 6 * orderSet + 3;
      shared_.start.out = l4out;
      const uint32_t seq = ++shared_.seq;
      shared_.start.seq.store(seq, std::memory_order_seq_cst);
      if (shared_.sleepers.v.load(std::memory_order_seq_cst)) futexWakeAll(&shared_.start.seq);
    }
    const int known = orderTable_->mix(net);
    if (split) shared_.orderDone.v.store(shared_.seq, std::memory_order_release);
    for (auto& t : runTables_) t->mix(net);
    if (split) {
      int16_t* p = net.appendInputs(300);
      TOLVY_ASSERT(p == l4out);
      (void)p;
    } else if (level4_ && workers_ == 0) {
      // (With workers, a bit that is not split has no level-4 contexts.)
      for (int m = 0; m < kTables; ++m) {
        if (bp == 0 && tables_[m]->contextsSet() == 0) setTableContexts(m);
        DrawLog& log = shared_.logs[m];
        log.mode = DrawMode::kDirect;
        tables_[m]->mixTo(net.appendInputs(6 * tables_[m]->contextsSet()), shared_, m, log);
      }
    }
    const int p = streamState().partialByte;
    const int b1 = streamState().back(1);
    const int b2 = streamState().back(2);
    const int b3 = streamState().back(3);
    net.select(std::min(known, 7) + 8 * (b1 >> 5) + 64 * (b1 == b2), 128);
    net.select(8 * b1 + (bp <= 1 ? b2 >> 6 : p >> (bp - 2)), 2048);
    net.select((b1 & 0xE0) + (b2 >> 3), 256);
    net.select(4 * p + (b1 >> 6), 1024);
    net.select((b3 & 0xC0) + 8 * (b2 >> 5) + (b1 >> 5), 256);
    const int x = bp == 0 ? b3 : bp == 1 ? (p << 7) + (b3 >> 1) : p << (8 - bp);
    net.select(256 * std::min(bp, 5) + (x & 0xC0) + 8 * (b2 >> 5) + (b1 >> 5), 1536);
    net.select(256 * bp + (((p << (8 - bp)) + (b1 >> bp)) & 0xFF), 2048);
    if (split) join();
    return net.predict();
  }

  // Statistics of the run.
  static inline uint64_t splitBits = 0, waitCycles = 0, settledEarly = 0, deferredDraws = 0;
  // Per worker: cycles spent in its share (written by that worker only).
  static inline uint64_t busyCycles[kTables] = {};

 private:
  friend void workerLoop(ProtoModel*, int, int);

  void create() {
    const LevelParameters& level = levelParameters(streamState().level);
    orderTable_.reset(new ContextHashTable(streamState(), level.orderTableBytes, 9));
    for (auto& t : runTables_) t.reset(new RunTable(streamState(), level.runRecords));
    level4_ = level.level4Models;
    network_.reset(new MixingNetwork(OrderNModel::inputsAt(streamState().level), 7440, 7, 128));
    if (!level4_) return;
    const int L = streamState().level;
    const int64_t bytes[kTables] = {SparseModel::tableBytes(L), SkipModel::tableBytes(L), RecordModel::tableBytes(L),
                                    WordModel::tableBytes(L), IndirectModel::tableBytes(L)};
    for (int m = 0; m < kTables; ++m) tables_[m].reset(new ProtoTable(bytes[m], kTableContexts[m]));
    record_.reset(new AlignedState<RecordState>(streamState()));
    word_.reset(new AlignedState<WordState>(streamState()));
    indirect_.reset(new AlignedState<IndirectState>(streamState()));
    int offset = 0;
    for (int m = 0; m < kTables; ++m) offsets_[m] = offset, offset += 6 * kTableContexts[m];
    workers_ = std::min(config.threads - 1, kTables);
    shared_.spins = config.spins;
    // Fixed assignment, balanced by contexts (word 19, sparse 12, skip 8,
    // record 6, indirect 5).
    static const int kAssign[6][kTables] = {
        {0, 0, 0, 0, 0},  // unused
        {0, 0, 0, 0, 0},  // one worker: all
        {1, 1, 1, 0, 0},  // two: word+indirect | sparse+skip+record
        {1, 2, 2, 0, 1},  // three: word | sparse+indirect | skip+record
        {1, 2, 3, 0, 3},  // four: word | sparse | skip | record+indirect
        {1, 2, 3, 0, 4},
    };
    for (int m = 0; m < kTables; ++m) {
      assign_[m] = workers_ ? kAssign[workers_][m] : -1;
      shared_.owner[m] = workers_ ? assign_[m] : 0;
    }
    if (config.cpus.size() > 0) pinTo(config.cpus[0]);
    for (int w = 0; w < workers_; ++w) {
      const int cpu = w + 1 < static_cast<int>(config.cpus.size()) ? config.cpus[w + 1] : -1;
      threads_.emplace_back(workerLoop, this, w, cpu);
    }
  }

  void setContexts() {
    const uint32_t b1 = streamState().lastFourBytes & 255;
    for (int i = 14; i >= 1; --i) orderHash_[i] = orderHash_[i - 1] * 257u + b1 + 1;
    runTables_[0]->prefetch(orderHash_[7]);
    runTables_[1]->prefetch(orderHash_[10]);
    runTables_[2]->prefetch(orderHash_[12]);
    ContextHashTable& t = *orderTable_;
    for (int i = 0; i <= 6; ++i) t.setContext(orderHash_[i]);
    runTables_[0]->update(orderHash_[7]);
    t.setContext(orderHash_[8]);
    runTables_[1]->update(orderHash_[10]);
    runTables_[2]->update(orderHash_[12]);
    t.setContext(orderHash_[14]);
    // Single thread: the level-4 contexts now, as the program does.
    if (level4_ && workers_ == 0)
      for (int m = 0; m < kTables; ++m) setTableContexts(m);
  }

  void setTableContexts(int m) {
    uint32_t h[32];
    switch (m) {
      case 0: SparseContexts(streamState()).nextContexts(h); break;
      case 1: SkipContexts(streamState()).nextContexts(h); break;
      case 2: record_->s.nextContexts(h); break;
      case 3: word_->s.nextContexts(h); break;
      default: indirect_->s.nextContexts(h); break;
    }
    for (int i = 0; i < kTableContexts[m]; ++i) tables_[m]->setContext(h[i]);
  }

  // Worker w's share of one bit: first the outcomes of the last split
  // bit's deferred draws, then the tables.
  void runShare(int w, uint32_t seq) {
    const int bp = streamState().bitPosition;
    DoneBlock& done = shared_.done[w];
    for (int m = 0; m < kTables; ++m) {
      if (assign_[m] != w) continue;
      DrawLog& log = shared_.logs[m];
      const uint64_t keep = shared_.start.keep[m];
      for (int k = 0; k < log.count; ++k) {
        const Pending& pd = log.pending[k];
        if (((keep >> k) & 1) && *pd.byte == pd.n - 4) *pd.byte = static_cast<uint8_t>(pd.n);
      }
      log.mode = DrawMode::kDeferred;
      log.count = 0;
      log.draws = 0;
      log.settledEarly = false;
      if (bp == 0 && tables_[m]->contextsSet() == 0) setTableContexts(m);
      tables_[m]->mixTo(shared_.start.out + offsets_[m], shared_, m, log);
      done.draws[m] = static_cast<uint8_t>(log.draws);
      done.count[m] = static_cast<uint8_t>(log.count);
      for (int k = 0; k < log.count; ++k) done.n[kPendingOffset[m] + k] = static_cast<uint8_t>(log.pending[k].n);
      done.seq[m].store(seq, std::memory_order_release);
    }
  }

  // Waits for every table, then draws for the deferred bytes in order; the
  // outcomes go to the workers with the next split bit.
  void join() {
    const uint32_t seq = shared_.seq;
    const uint64_t t0 = __rdtsc();
    for (int m = 0; m < kTables; ++m) {
      int spins = 0;
      while (shared_.tableSeq(m).load(std::memory_order_acquire) != seq) {
        cpuRelax();
        if (++spins > 100000) sched_yield(), spins = 0;
      }
    }
    waitCycles += __rdtsc() - t0;
    ++splitBits;
    for (int m = 0; m < kTables; ++m) {
      const DoneBlock& done = shared_.done[shared_.owner[m]];
      const int count = done.count[m];
      uint64_t keep = 0;
      if (count == 0) {
        if (done.draws[m]) ++settledEarly;  // every draw deferred is counted in count
        for (int d = 0; d < done.draws[m]; ++d) streamState().random.next();
      } else {
        deferredDraws += count;
        for (int k = 0; k < count; ++k) {
          const int s = (452 - done.n[kPendingOffset[m] + k]) >> 3;
          keep |= uint64_t((streamState().random.next() << s) == 0) << k;
        }
      }
      shared_.start.keep[m] = keep;
    }
  }

  std::unique_ptr<ContextHashTable> orderTable_;
  std::unique_ptr<RunTable> runTables_[3];
  std::unique_ptr<MixingNetwork> network_;
  MatchPredictor match_;
  // What the workers read and write, on cache lines of its own (the main
  // thread writes its own members on every bit).
  alignas(64) std::unique_ptr<ProtoTable> tables_[kTables];
  std::unique_ptr<AlignedState<RecordState>> record_;
  std::unique_ptr<AlignedState<WordState>> word_;
  std::unique_ptr<AlignedState<IndirectState>> indirect_;
  int offsets_[kTables] = {};
  int assign_[kTables] = {};
  alignas(64) uint32_t orderHash_[15] = {};
  bool level4_ = false;
  int workers_ = 0;
  Shared shared_;
  std::vector<std::thread> threads_;
};

void workerLoop(ProtoModel* model, int worker, int cpu) {
  if (cpu >= 0) pinTo(cpu);
  Shared& sh = model->shared_;
  uint32_t last = 0;
  uint64_t busy = 0;  // counted here: a shared counter would bounce between CPUs
  for (;;) {
    uint32_t seq;
    int spins = 0;
    while ((seq = sh.start.seq.load(std::memory_order_acquire)) == last) {
      if (++spins < sh.spins) {
        cpuRelax();
        continue;
      }
      sh.sleepers.v.fetch_add(1, std::memory_order_seq_cst);
      if (sh.start.seq.load(std::memory_order_seq_cst) == last) futexWait(&sh.start.seq, last);
      sh.sleepers.v.fetch_sub(1, std::memory_order_seq_cst);
      spins = 0;
    }
    if (sh.stop.load()) {
      ProtoModel::busyCycles[worker] += busy;  // both directions of a repetition
      return;
    }
    last = seq;
    const uint64_t t0 = __rdtsc();
    model->runShare(worker, seq);
    busy += __rdtsc() - t0;
  }
}

}  // namespace proto

namespace {

using namespace tolvy;

std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return data;
  int c;
  while ((c = std::getc(f)) != EOF) data.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return data;
}

std::vector<uint8_t> fileBytes(FILE* f) {
  std::vector<uint8_t> out;
  std::rewind(f);
  int c;
  while ((c = std::getc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
  return out;
}

template <class Predictor>
double compress(const std::vector<uint8_t>& in, int level, std::vector<uint8_t>& out) {
  CodingState state(level);
  FILE* f = std::tmpfile();
  const auto t0 = std::chrono::steady_clock::now();
  {
    BasicArithmeticCoder<Predictor> coder(state, BasicArithmeticCoder<Predictor>::kCompress, f);
    for (uint8_t b : in) coder.encodeByte(b);
    coder.flush();
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  out = fileBytes(f);
  std::fclose(f);
  return s;
}

template <class Predictor>
double decompress(const std::vector<uint8_t>& archive, size_t n, int level, std::vector<uint8_t>& out) {
  CodingState state(level);
  FILE* f = fmemopen(const_cast<uint8_t*>(archive.data()), archive.size(), "rb");
  out.resize(n);
  const auto t0 = std::chrono::steady_clock::now();
  {
    BasicArithmeticCoder<Predictor> coder(state, BasicArithmeticCoder<Predictor>::kDecompress, f);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(coder.decodeByte());
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fclose(f);
  return s;
}

std::vector<int> parseList(const char* s) {
  std::vector<int> v;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, ',')) v.push_back(std::atoi(part.c_str()));
  return v;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string file = std::string(TOLVY_CORPUS_DIR) + "/calgary/book1";
  int level = 5, repeat = 3;
  std::vector<int> threadCounts = {1, 2, 3, 4};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--file") file = argv[i + 1];
    else if (a == "--level") level = std::atoi(argv[i + 1]);
    else if (a == "--threads") threadCounts = parseList(argv[i + 1]);
    else if (a == "--repeat") repeat = std::atoi(argv[i + 1]);
    else if (a == "--cpus") proto::config.cpus = parseList(argv[i + 1]);
    else if (a == "--spins") proto::config.spins = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "split_prototype: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (level < 1 || level > 9 || repeat < 1) return 2;
  const std::vector<uint8_t> input = readFile(file);
  if (input.empty()) {
    std::fprintf(stderr, "split_prototype: cannot read %s (or it is empty)\n", file.c_str());
    return 1;
  }
  using Program = BitPredictor;
  using Proto = BasicBitPredictor<proto::ProtoModel>;
  std::vector<uint8_t> reference, archive, decoded;
  compress<Program>(input, level, reference);
  std::printf("%s: %zu bytes, level %d, %zu coded bytes; repeat %d (median), configurations alternate\n",
              file.c_str(), input.size(), level, reference.size(), repeat);
  const size_t configs = threadCounts.size() + 1;  // the program, then the prototype per count
  std::vector<std::vector<double>> ct(configs), dt(configs);
  std::vector<std::vector<uint64_t>> busy(configs);
  std::vector<uint64_t> waits(configs), splits(configs), early(configs), deferred(configs);
  bool allSame = true;
  for (int r = 0; r < repeat; ++r) {
    for (size_t k = 0; k < configs; ++k) {
      double c, d;
      if (k == 0) {
        c = compress<Program>(input, level, archive);
        d = decompress<Program>(archive, input.size(), level, decoded);
      } else {
        proto::config.threads = threadCounts[k - 1];
        proto::ProtoModel::splitBits = proto::ProtoModel::waitCycles = 0;
        proto::ProtoModel::settledEarly = proto::ProtoModel::deferredDraws = 0;
        for (auto& b : proto::ProtoModel::busyCycles) b = 0;
        c = compress<Proto>(input, level, archive);
        d = decompress<Proto>(archive, input.size(), level, decoded);
        splits[k] = proto::ProtoModel::splitBits;
        waits[k] = proto::ProtoModel::waitCycles;
        early[k] = proto::ProtoModel::settledEarly;
        deferred[k] = proto::ProtoModel::deferredDraws;
        busy[k].assign(std::begin(proto::ProtoModel::busyCycles), std::end(proto::ProtoModel::busyCycles));
      }
      const bool same = archive == reference && decoded == input;
      allSame = allSame && same;
      if (!same) std::printf("MISMATCH in configuration %zu\n", k);
      ct[k].push_back(c);
      dt[k].push_back(d);
    }
  }
  const double bits = 8.0 * input.size();
  const double c0 = median(ct[0]), d0 = median(dt[0]);
  // TSC rate for the wait figure.
  const uint64_t tsc0 = __rdtsc();
  const auto w0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double tscPerNs =
      (__rdtsc() - tsc0) / std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - w0).count();
  std::printf("%-14s %9s %9s %8s %8s %8s %8s %10s %10s\n", "config", "comp s", "decomp s", "ns/bit", "c speed",
              "d speed", "wait ns", "early/Mbit", "defer/bit");
  for (size_t k = 0; k < configs; ++k) {
    const double c = median(ct[k]), d = median(dt[k]);
    const std::string name = k == 0 ? "program" : "split " + std::to_string(threadCounts[k - 1]) + "T";
    // Waits and settles count both directions of the last repetition.
    const double wait = splits[k] ? waits[k] / tscPerNs / splits[k] : 0;
    std::printf("%-14s %9.3f %9.3f %8.0f %8.2f %8.2f %8.0f %10.1f %10.3f\n", name.c_str(), c, d, 1e9 * c / bits,
                c0 / c, d0 / d, wait, splits[k] ? 1e6 * early[k] / splits[k] : 0.0,
                splits[k] ? double(deferred[k]) / splits[k] : 0.0);
    if (splits[k]) {
      std::printf("%14s worker busy ns/bit:", "");
      for (int w = 0; w < threadCounts[k - 1] - 1 && w < 5; ++w) std::printf(" %.0f", busy[k][w] / tscPerNs / splits[k]);
      std::printf("\n");
    }
  }
  std::printf("%s\n", allSame ? "all archives identical to the program's, all decodes exact" : "MISMATCHES");
  return allSame ? 0 : 1;
}
