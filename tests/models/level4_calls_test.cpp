// When the order-n model calls the level-4 models: input counts per bit by
// level, no level-4 table at levels 1 to 3, and no call in long-match bytes.
#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <random>
#include <string>
#include <vector>

#include "models/indirect_model.h"
#include "models/order_n_model.h"
#include "models/record_model.h"
#include "models/sparse_model.h"
#include "models/word_model.h"
#include "primitives/coding_state.h"
#include "primitives/level_parameters.h"

namespace tolvy {
namespace {


std::string sampleText() {
  std::string s;
  const char* words[] = {"Record ", "word ", "sparse,", " indirect\n", "model ", "42 "};
  for (int i = 0; i < 60; ++i) s += words[(i * 7 + i / 5) % 6];
  return s;
}

// Inputs appended per bit: 6 (padded to 8) during the first byte, when no
// context is set yet; then 60 (padded to 64) at levels 1 to 3 and exactly
// 360 at levels 4 to 9.
void checkInputCounts(int level) {
  SCOPED_TRACE(level);
  CodingState codingState(level);
  OrderNModel model(codingState);
  const int expected = levelParameters(level).level4Models ? 360 : 64;
  ASSERT_EQ(OrderNModel::inputsAt(level), level > 3 ? 360 : 60);
  int bit = 0;
  for (unsigned char c : sampleText())
    for (int k = 7; k >= 0; --k, ++bit) {
      codingState.takeBit((c >> k) & 1);
      model.predict();
      ASSERT_EQ(model.network()->inputCount(), bit < 7 ? 8 : expected) << "bit " << bit;
      ASSERT_EQ(model.network()->selectedCount(), 7);
    }
}

TEST(Level4Calls, InputsPerBitByLevel) {
  for (int level = 1; level <= 4; ++level) checkInputCounts(level);
}

TEST(Level4CallsLong, InputsPerBitAtLevelsFiveToNine) {
  for (int level = 5; level <= 9; ++level) checkInputCounts(level);
}

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
size_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The heap grows by the order-n model's own tables only: the smallest
// level-4 table set (over 5 MiB at level 1) would show far above the slack.
TEST(Level4Calls, NoLevel4TableAtLevelsOneToThree) {
  for (int level = 1; level <= 3; ++level) {
    SCOPED_TRACE(level);
    CodingState codingState(level);
    const size_t before = heapInUse();
    {
      OrderNModel model(codingState);
      for (unsigned char c : sampleText())
        for (int k = 7; k >= 0; --k) {
          codingState.takeBit((c >> k) & 1);
          model.predict();
        }
      const LevelParameters& sizes = levelParameters(level);
      ASSERT_FALSE(sizes.level4Models);
      const size_t own = size_t(sizes.orderTableBytes)            // order table
                         + 3 * 4 * size_t(sizes.runRecords)       // three run tables
                         + size_t(7440) * 64 * 2                  // weights (room for 64 inputs per set)
                         + 4 * size_t(sizes.matchEntries);        // match table
      const size_t level4 = size_t(SparseModel::tableBytes(level) + SkipModel::tableBytes(level) +
                                   RecordModel::tableBytes(level) + IndirectModel::tableBytes(level) +
                                   WordModel::tableBytes(level));
      ASSERT_GT(level4, size_t(5) << 20);
      EXPECT_LT(heapInUse() - before, own + (size_t(1) << 20));
    }
  }
}
#endif

// At level 4 the level-4 models, driven on their own in their order (sparse,
// skip, record, word, indirect) in exactly the normal bytes, append the same
// inputs as the order-n model's inputs 60 to 359; in long-match bytes the
// network has only the bias and the match inputs and the models are not
// called at all, so their states (line positions, word hashes, occurrence
// tables, followers) resume afterwards from where they stood.
TEST(Level4Calls, NotCalledInLongMatchBytes) {
  CodingState codingState(4);
  std::mt19937 rng(3);
  std::vector<uint8_t> data;
  for (int i = 0; i < 1200; ++i) {
    const uint32_t r = rng();
    data.push_back(r % 41 == 0 ? '\n' : static_cast<uint8_t>(r >> 8));  // lines of random length
  }
  const std::vector<uint8_t> block = data;
  data.insert(data.end(), block.begin(), block.end());  // a repeat longer than 640
  // Then fresh bytes and a line of text (kept short: longer one-sided
  // histories would draw the generator, see below).
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<uint8_t>(rng() >> 8));
  const std::string text = "The end of it.\n";
  data.insert(data.end(), text.begin(), text.end());

  OrderNModel model(codingState);
  Level4Models models(codingState);
  MixingNetwork shadow(512, 1, 1, 0);
  int longBits = 0, normalBits = 0, bit = 0;
  for (uint8_t c : data)
    for (int k = 7; k >= 0; --k, ++bit) {
      codingState.takeBit((c >> k) & 1);
      model.predict();
      MixingNetwork& net = *model.network();
      if (model.matchPredictor().reportedLength() > 640) {
        ++longBits;
        ASSERT_EQ(net.inputCount(), 8) << bit;
        ASSERT_EQ(net.selectedCount(), 1) << bit;
        continue;
      }
      ++normalBits;
      shadow.train(codingState.lastBit);
      const int draws = codingState.random.draws();
      models.mix(shadow);
      // A draw here would shift the generator for the order-n model's own
      // tables; the data keeps every history short enough not to draw.
      ASSERT_EQ(codingState.random.draws(), draws) << bit;
      ASSERT_EQ(shadow.inputCount(), bit < 7 ? 0 : 300) << bit;
      for (int i = 0; i < shadow.inputCount(); ++i)
        ASSERT_EQ(net.input(60 + i), shadow.input(i)) << "bit " << bit << " input " << i;
    }
  EXPECT_GT(longBits, 8 * 400);
  EXPECT_GT(normalBits, 8 * 2100);
}

}  // namespace
}  // namespace tolvy
