// handover_bench: the cost of handing work between two threads and back,
// the floor under any per-bit split of one stream over several threads.
//
// Two threads, each pinned to one CPU of a pair (sched_setaffinity), play
// ping-pong on one atomic word: the main thread stores an odd value, the
// partner spins until it sees it and stores the next even value, the main
// thread spins until it sees that. One such exchange is a round trip. The
// trips are timed in batches of --batch (clock reads stay out of the single
// trips) and the median and 90th percentile of the per-trip time over the
// batches are printed, per pair.
//
// With --block the waiting side spins --spins times and then sleeps on the
// word (futex), as a worker must on a machine with more threads than free
// CPUs; the figure then includes the wake-ups that the short spin missed.
//
//   build/handover_bench                       # a few pairs from the cache map
//   build/handover_bench --pairs 0:1,0:8,3:12 --trips 200000
//   build/handover_bench --block --spins 200
//
// The cache map printed first comes from
// /sys/devices/system/cpu/cpu*/cache/index*/shared_cpu_list: the CPUs that
// share each level's cache with CPU 0 and with the last CPU.
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Options {
  std::vector<std::pair<int, int>> pairs;
  long trips = 100000;
  int batch = 10;
  bool block = false;
  int spins = 200;
};

std::string readLine(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

// "0-3,8,10-11" -> the CPUs listed.
std::vector<int> parseCpuList(const std::string& s) {
  std::vector<int> cpus;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, ',')) {
    if (part.empty()) continue;
    const size_t dash = part.find('-');
    const int a = std::atoi(part.c_str());
    const int b = dash == std::string::npos ? a : std::atoi(part.c_str() + dash + 1);
    for (int c = a; c <= b; ++c) cpus.push_back(c);
  }
  return cpus;
}

// Per cache level of cpu: (level, CPUs sharing it).
std::vector<std::pair<int, std::vector<int>>> cacheGroups(int cpu) {
  std::vector<std::pair<int, std::vector<int>>> groups;
  for (int i = 0; i < 8; ++i) {
    const std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cache/index" + std::to_string(i);
    const std::string level = readLine(dir + "/level");
    if (level.empty()) break;
    if (readLine(dir + "/type") == "Instruction") continue;
    groups.emplace_back(std::atoi(level.c_str()), parseCpuList(readLine(dir + "/shared_cpu_list")));
  }
  return groups;
}

bool pin(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

long futexWait(std::atomic<uint32_t>* word, uint32_t value) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}
long futexWake(std::atomic<uint32_t>* word) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// The shared word and, in blocking mode, how many sides sleep on it; each on
// a cache line of its own.
struct alignas(64) Channel {
  std::atomic<uint32_t> word{0};
  char pad[60];
  std::atomic<uint32_t> sleepers{0};
};

// Waits until the word equals want: spin, then (blocking mode) sleep.
void await(Channel& ch, uint32_t want, const Options& o) {
  if (!o.block) {
    while (ch.word.load(std::memory_order_acquire) != want) {
#if defined(__x86_64__)
      __builtin_ia32_pause();
#endif
    }
    return;
  }
  for (int i = 0; i < o.spins; ++i) {
    if (ch.word.load(std::memory_order_acquire) == want) return;
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
  }
  for (;;) {
    const uint32_t seen = ch.word.load(std::memory_order_acquire);
    if (seen == want) return;
    ch.sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (ch.word.load(std::memory_order_seq_cst) == seen) futexWait(&ch.word, seen);
    ch.sleepers.fetch_sub(1, std::memory_order_relaxed);
  }
}

void post(Channel& ch, uint32_t value, const Options& o) {
  if (!o.block) {
    ch.word.store(value, std::memory_order_release);
    return;
  }
  ch.word.store(value, std::memory_order_seq_cst);
  if (ch.sleepers.load(std::memory_order_seq_cst) != 0) futexWake(&ch.word);
}

struct Result {
  double median = 0, p90 = 0, best = 0;
  bool ok = false;
};

Result measure(int a, int b, const Options& o) {
  Result res;
  Channel ch;
  const long batches = std::max<long>(1, o.trips / o.batch);
  const long total = batches * o.batch;
  bool partnerPinned = false;
  std::thread partner([&] {
    partnerPinned = pin(b);
    for (long t = 0; t < total + 1; ++t) {
      await(ch, static_cast<uint32_t>(2 * t + 1), o);
      post(ch, static_cast<uint32_t>(2 * t + 2), o);
    }
  });
  cpu_set_t old;
  sched_getaffinity(0, sizeof old, &old);
  const bool pinned = pin(a);
  // One warm-up trip (both threads running, the line in place).
  post(ch, 1, o);
  await(ch, 2, o);
  std::vector<double> perTrip;
  perTrip.reserve(batches);
  uint32_t v = 2;
  for (long k = 0; k < batches; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < o.batch; ++i) {
      post(ch, v + 1, o);
      await(ch, v + 2, o);
      v += 2;
    }
    const auto t1 = std::chrono::steady_clock::now();
    perTrip.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / o.batch);
  }
  partner.join();
  sched_setaffinity(0, sizeof old, &old);
  std::sort(perTrip.begin(), perTrip.end());
  res.best = perTrip.front();
  res.median = perTrip[perTrip.size() / 2];
  res.p90 = perTrip[perTrip.size() * 9 / 10];
  res.ok = pinned && partnerPinned;
  return res;
}

bool parsePairs(const char* s, std::vector<std::pair<int, int>>& out) {
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, ',')) {
    int a, b;
    char colon;
    std::stringstream p(part);
    if (!(p >> a >> colon >> b) || colon != ':' || a < 0 || b < 0 || a == b) return false;
    out.emplace_back(a, b);
  }
  return !out.empty();
}

void usage() {
  std::fprintf(stderr,
               "usage: handover_bench [--pairs A:B,...] [--trips N] [--batch N] [--block [--spins N]]\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(a, "--pairs") == 0 && hasValue) {
      if (!parsePairs(argv[++i], o.pairs)) return usage(), 2;
    } else if (std::strcmp(a, "--trips") == 0 && hasValue) {
      o.trips = std::atol(argv[++i]);
    } else if (std::strcmp(a, "--batch") == 0 && hasValue) {
      o.batch = std::atoi(argv[++i]);
    } else if (std::strcmp(a, "--spins") == 0 && hasValue) {
      o.spins = std::atoi(argv[++i]);
    } else if (std::strcmp(a, "--block") == 0) {
      o.block = true;
    } else {
      return usage(), 2;
    }
  }
  if (o.trips < 1 || o.batch < 1 || o.spins < 0) return usage(), 2;
  const int cpus = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  if (cpus < 2) {
    std::fprintf(stderr, "handover_bench: needs two CPUs\n");
    return 1;
  }
  for (int cpu : {0, cpus - 1}) {
    std::printf("cpu %d shares:", cpu);
    for (auto& g : cacheGroups(cpu)) {
      std::printf("  L%d", g.first);
      for (size_t k = 0; k < g.second.size(); ++k) std::printf("%s%d", k ? "," : " ", g.second[k]);
    }
    std::printf("\n");
  }
  if (o.pairs.empty()) {
    // Neighbours, far apart within the machine, and across the middle.
    o.pairs = {{0, 1}, {1, 2}, {0, cpus / 2 - 1}, {0, cpus / 2}, {cpus / 2, cpus / 2 + 1}, {0, cpus - 1},
               {cpus - 2, cpus - 1}};
  }
  std::printf("%s, %ld trips per pair in batches of %d\n",
              o.block ? ("spin " + std::to_string(o.spins) + " then futex").c_str() : "pure spin", o.trips, o.batch);
  std::printf("%-8s %10s %10s %10s\n", "pair", "median ns", "p90 ns", "best ns");
  for (auto [a, b] : o.pairs) {
    if (a >= cpus || b >= cpus) {
      std::printf("%d:%d  no such CPU\n", a, b);
      continue;
    }
    const Result r = measure(a, b, o);
    std::printf("%-8s %10.0f %10.0f %10.0f%s\n", (std::to_string(a) + ":" + std::to_string(b)).c_str(), r.median,
                r.p90, r.best, r.ok ? "" : "  (not pinned)");
    std::fflush(stdout);
  }
  return 0;
}
