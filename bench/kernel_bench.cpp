// Benchmark of the prediction engine: the mixing kernels per variant (one
// set, and the seven sets of a bit at once), and
// the whole predictor coding a file (compression only) at chosen levels.
//
//   kernel_bench [file [levels]]     e.g. kernel_bench book1 123
//
// TOLVY_KERNEL=scalar|sse2|avx2 forces the kernel the predictor uses.
// Prints best-of-3 times for the kernels and one pass per level for the
// predictor.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "driver/coder.h"
#include "primitives/coding_state.h"
#include "primitives/mixing_network.h"
#include "primitives/numeric_tables.h"

using namespace tolvy;

namespace {

// Seconds on a monotonic clock with an arbitrary origin, so only the difference of two readings
// means anything.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Each weight set takes n = 512 entries of w, and set s starts at s * 512; both counts tried, 64
// and 360, fit inside one set. The fixed seed gives every run the same starting data, but training
// changes w, so later kernels and counts start from weights already trained.
void benchKernels() {
  const int n = 512, sets = 64, reps = 20000;
  AlignedArray16 x(n), w(int64_t(n) * sets);
  std::mt19937 rng(1);
  // rng() % 4095 gives 0..4094, so the inputs span -2047..2047.
  for (int i = 0; i < n; ++i) x[i] = static_cast<int16_t>(int(rng() % 4095) - 2047);
  for (int64_t i = 0; i < w.size(); ++i) w[i] = static_cast<int16_t>(rng());
  for (const char* name : {"scalar", "sse2", "avx2"}) {
    const MixerKernels* k = findMixerKernels(name);
    // A null result means there is no kernel to run under this name; its rows are left out.
    if (!k) continue;
    for (int count : {64, 360}) {
      double bestDot = 1e9, bestTrain = 1e9;
      // Printing a bit of the sum keeps the results in use, so the compiler can't drop the timed
      // calls.
      int32_t sink = 0;
      for (int run = 0; run < 3; ++run) {
        double t0 = now();
        for (int r = 0; r < reps; ++r) sink += k->dotProduct(x.data(), &w[int64_t(r % sets) * n], count);
        double t1 = now();
        for (int r = 0; r < reps; ++r) k->trainWeights(x.data(), &w[int64_t(r % sets) * n], count, (r & 1) ? 900 : -900);
        double t2 = now();
        bestDot = std::min(bestDot, t1 - t0);
        bestTrain = std::min(bestTrain, t2 - t1);
      }
      std::printf("%-6s n=%3d  dotProduct %6.1f ns  trainWeights %6.1f ns  (%d)\n", name, count,
                  bestDot / reps * 1e9, bestTrain / reps * 1e9, sink & 1);
    }
    // The network's per-bit shape: seven selected sets at once.
    for (int count : {64, 360}) {
      double bestDot = 1e9, bestTrain = 1e9;
      int32_t sink = 0;
      int32_t selected[7], errs[7], dots[7];
      for (int run = 0; run < 3; ++run) {
        double t0 = now();
        for (int r = 0; r < reps; ++r) {
          // The seven sets are distinct within a call, because j * 9 reaches only 54, below 64: r
          // = 1 selects 7, 16, 25, 34, 43, 52, 61.
          for (int j = 0; j < 7; ++j) selected[j] = (r * 7 + j * 9) % sets;
          k->dotProducts(x.data(), w.data(), n, selected, 7, count, dots);
          sink += dots[r % 7];
        }
        double t1 = now();
        for (int r = 0; r < reps; ++r) {
          for (int j = 0; j < 7; ++j) {
            selected[j] = (r * 7 + j * 9) % sets;
            errs[j] = ((r + j) & 1) ? 900 : -900;
          }
          k->trainSets(x.data(), w.data(), n, selected, errs, 7, count);
        }
        double t2 = now();
        bestDot = std::min(bestDot, t1 - t0);
        bestTrain = std::min(bestTrain, t2 - t1);
      }
      // These times are per call covering all seven sets; divide by 7 to compare with the
      // single-set rows.
      std::printf("%-6s n=%3d  7 sets: dotProducts %6.1f ns  trainSets %6.1f ns  (%d)\n", name, count,
                  bestDot / reps * 1e9, bestTrain / reps * 1e9, sink & 1);
    }
  }
}

// Setting up the state and the temporary file stays outside the timing. The coder's construction,
// flush and destruction fall inside it, since its scope closes before the second clock reading.
void benchPredictor(const std::vector<uint8_t>& data, int level) {
  CodingState state(level);
  FILE* f = std::tmpfile();
  const double t0 = now();
  {
    ArithmeticCoder coder(state, ArithmeticCoder::kCompress, f);
    for (uint8_t c : data) coder.encodeByte(c);
    coder.flush();
  }
  const double t = now() - t0;
  // The position after the last write is the compressed size; 250 bytes from 1000 would print as
  // 2.000 bpc.
  const long size = std::ftell(f);
  std::fclose(f);
  std::printf("level %d: %zu -> %ld bytes, %.3f bpc, %.2f s, %.0f KB/s\n", level, data.size(), size,
              8.0 * size / data.size(), t, data.size() / 1024.0 / t);
}

}  // namespace

int main(int argc, char** argv) {
  benchKernels();
  std::string path = argc > 1 ? argv[1] : std::string(TOLVY_CORPUS_DIR) + "/calgary/book1";
  const char* levels = argc > 2 ? argv[2] : "123";
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    std::perror(path.c_str());
    return 1;
  }
  std::vector<uint8_t> data;
  // c is an int so that a 0xFF byte stays distinct from EOF.
  for (int c; (c = std::fgetc(in)) != EOF;) data.push_back(static_cast<uint8_t>(c));
  std::fclose(in);
  std::printf("%s, kernel %s\n", path.c_str(), chooseMixerKernels().name);
  // Each digit is a level of its own: "12" runs levels 1 and 2, and other characters are skipped.
  for (const char* l = levels; *l; ++l)
    if (*l >= '1' && *l <= '9') benchPredictor(data, *l - '0');
  return 0;
}
