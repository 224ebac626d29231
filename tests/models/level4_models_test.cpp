// The four level-4 models driven bit by bit through their tables.
#include "models/level4_models.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <string>
#include <vector>

#include "primitives/coding_state.h"
#include "primitives/mixing_network.h"
#include "primitives/numeric_tables.h"

namespace tolvy {
namespace {

// Feeds the bytes through the models and returns the number of inputs they
// appended at every bit.
template <typename Model>
std::vector<int> inputCounts(Model& model, MixingNetwork& network, const std::string& bytes,
                             std::vector<int>* inputs = nullptr) {
  std::vector<int> counts;
  for (unsigned char byte : bytes)
    for (int k = 7; k >= 0; --k) {
      codingState.takeBit((byte >> k) & 1);
      network.train();
      model.mix(network);
      counts.push_back(network.inputCount());
      if (inputs)
        for (int i = 0; i < network.inputCount(); ++i) inputs->push_back(network.input(i));
    }
  return counts;
}

TEST(Level4Models, ConstructionAllocatesNothing) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 before = mallinfo2();
  auto* models = new Level4Models;  // the object itself: a few pointers
  const struct mallinfo2 after = mallinfo2();
  EXPECT_LT(after.uordblks - before.uordblks, 1024u);
  EXPECT_EQ(after.hblkhd, before.hblkhd);  // no large (mapped) block
  delete models;
#endif
  SparseModel sparse;
  RecordModel record;
  WordModel word;
  IndirectModel indirect;
  EXPECT_FALSE(sparse.tablesCreated());
  EXPECT_FALSE(record.tablesCreated());
  EXPECT_EQ(record.state(), nullptr);
  EXPECT_FALSE(word.tablesCreated());
  EXPECT_FALSE(indirect.tablesCreated());
  EXPECT_EQ(indirect.state(), nullptr);
}

TEST(Level4Models, EachModelAppendsItsInputsOnceContextsAreSet) {
  const std::string text = "The record model, the word model.\nAnd the rest.\n";
  struct Case {
    const char* name;
    int inputs;
    std::vector<int> (*run)(MixingNetwork&, const std::string&);
  } cases[] = {
      {"sparse", 120,
       [](MixingNetwork& n, const std::string& s) {
         SparseModel m;
         auto c = inputCounts(m, n, s);
         EXPECT_TRUE(m.tablesCreated());
         return c;
       }},
      {"record", 36,
       [](MixingNetwork& n, const std::string& s) {
         RecordModel m;
         return inputCounts(m, n, s);
       }},
      {"word", 114,
       [](MixingNetwork& n, const std::string& s) {
         WordModel m;
         return inputCounts(m, n, s);
       }},
      {"indirect", 30,
       [](MixingNetwork& n, const std::string& s) {
         IndirectModel m;
         return inputCounts(m, n, s);
       }},
      {"all four", 300,
       [](MixingNetwork& n, const std::string& s) {
         Level4Models m;
         return inputCounts(m, n, s);
       }},
  };
  for (const Case& c : cases) {
    codingState = CodingState(4);  // the bit histories draw from its generator
    MixingNetwork network(512, 7440, 7, 128);
    std::vector<int> counts = c.run(network, text);
    // The first call comes at bit position 1, before any context is set:
    // nothing during the first byte, then the full count at every bit.
    for (size_t i = 0; i < counts.size(); ++i)
      EXPECT_EQ(counts[i], i < 7 ? 0 : c.inputs) << c.name << " bit " << i;
  }
}

TEST(Level4Models, SameStreamGivesSameInputs) {
  std::string data;
  for (int i = 0; i < 600; ++i) data += static_cast<char>(i % 7 == 0 ? '\n' : 'a' + (i * 31) % 26);
  std::vector<int> first, second;
  for (std::vector<int>* out : {&first, &second}) {
    codingState = CodingState(4);
    MixingNetwork network(512, 7440, 7, 128);
    Level4Models models;
    inputCounts(models, network, data, out);
  }
  EXPECT_EQ(first, second);
  // The tables learn: some inputs are not zero.
  int nonZero = 0;
  for (int x : first) nonZero += x != 0;
  EXPECT_GT(nonZero, 1000);
}

// Through mix the state advances once per byte, exactly as when its byte
// boundary step is run on each completed byte.
TEST(Level4Models, MixAdvancesTheStateOncePerByte) {
  std::string data = "Tables of records:\n";
  for (int row = 0; row < 40; ++row) data += "id=" + std::to_string(1000 + row) + ";name=x\n";
  codingState = CodingState(4);
  MixingNetwork network(512, 7440, 7, 128);
  WordModel word;
  RecordModel record;
  IndirectModel indirect;
  struct All {
    WordModel& w;
    RecordModel& r;
    IndirectModel& i;
    void mix(MixingNetwork& n) {
      w.mix(n);
      r.mix(n);
      i.mix(n);
    }
  } all{word, record, indirect};
  inputCounts(all, network, data);

  codingState = CodingState(4);
  WordState w;
  RecordState r;
  IndirectState i;
  uint32_t ctx[WordState::kContexts];
  for (unsigned char b : data) {
    codingState.takeByte(b);
    w.nextContexts(ctx);
    r.nextContexts(ctx);
    i.nextContexts(ctx);
  }
  EXPECT_EQ(word.state().wordHash(), w.wordHash());
  EXPECT_EQ(word.state().previousWordHash(1), w.previousWordHash(1));
  EXPECT_EQ(word.state().lastNewline(), w.lastNewline());
  EXPECT_EQ(word.state().prevNewline(), w.prevNewline());
  EXPECT_EQ(record.state()->recordLength(), r.recordLength());
  EXPECT_EQ(record.state()->recordLength(), 15);  // "id=10xx;name=x\n"
  EXPECT_EQ(record.state()->candidateCount1(), r.candidateCount1());
  EXPECT_EQ(record.state()->candidateCount2(), r.candidateCount2());
  for (int x = 0; x < 256; ++x) EXPECT_EQ(indirect.state()->byteFollowers(x), i.byteFollowers(x)) << x;
}

}  // namespace
}  // namespace tolvy
