// The level-4 models driven bit by bit through their tables, and where
// they run.
#include "models/level4_models.h"
#include "models/order_n_model.h"

#include <gtest/gtest.h>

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
std::vector<int> inputCounts(CodingState& codingState, Model& model, MixingNetwork& network, const std::string& bytes,
                             std::vector<int>* inputs = nullptr) {
  std::vector<int> counts;
  for (unsigned char byte : bytes)
    for (int k = 7; k >= 0; --k) {
      codingState.takeBit((byte >> k) & 1);
      network.train(codingState.lastBit);
      model.mix(network);
      counts.push_back(network.inputCount());
      if (inputs)
        for (int i = 0; i < network.inputCount(); ++i) inputs->push_back(network.input(i));
    }
  return counts;
}

// Only levels 4 to 9 make the level-4 models (and so their tables); their
// tables' sizes double per level from those at level 4, and the network's
// inputs follow from the list.
TEST(Level4Models, WhereTheyRunAndTheirSizes) {
  for (int level : {1, 3, 4, 5}) {
    CodingState codingState(level);
    OrderNModel model(codingState);
    codingState.takeBit(1);
    model.predict();
    EXPECT_EQ(model.level4Models() != nullptr, level >= 4) << level;
    EXPECT_EQ(model.network()->inputCapacity(), level >= 4 ? 360 : 64) << level;
    EXPECT_EQ(OrderNModel::inputsAt(level), level >= 4 ? 360 : 60) << level;
  }
  EXPECT_EQ(Level4Models::kInputs, 300);
  const int64_t mib = int64_t(1) << 20;
  EXPECT_EQ(SparseModel::tableBytes(4), 4 * mib);
  EXPECT_EQ(SkipModel::tableBytes(4), 1 * mib);
  EXPECT_EQ(RecordModel::tableBytes(4), 4 * mib);
  EXPECT_EQ(IndirectModel::tableBytes(4), 4 * mib);
  EXPECT_EQ(WordModel::tableBytes(4), 32 * mib);
  EXPECT_EQ(WordModel::tableBytes(9), 1024 * mib);
  for (int level = 1; level <= 9; ++level) {
    EXPECT_EQ(SparseModel::tableBytes(level), 2 * SparseModel::tableBytes(level - 1));
    EXPECT_EQ(SkipModel::tableBytes(level), 2 * SkipModel::tableBytes(level - 1));
  }
}

TEST(Level4Models, EachModelAppendsItsInputsOnceContextsAreSet) {
  const std::string text = "The record model, the word model.\nAnd the rest.\n";
  struct Case {
    const char* name;
    int inputs;
    std::vector<int> (*run)(CodingState&, MixingNetwork&, const std::string&);
  } cases[] = {
      {"sparse", 72,
       [](CodingState& cs, MixingNetwork& n, const std::string& s) {
         SparseModel m(cs);
         return inputCounts(cs, m, n, s);
       }},
      {"skip", 48,
       [](CodingState& cs, MixingNetwork& n, const std::string& s) {
         SkipModel m(cs);
         return inputCounts(cs, m, n, s);
       }},
      {"record", 36,
       [](CodingState& cs, MixingNetwork& n, const std::string& s) {
         RecordModel m(cs);
         return inputCounts(cs, m, n, s);
       }},
      {"word", 114,
       [](CodingState& cs, MixingNetwork& n, const std::string& s) {
         WordModel m(cs);
         return inputCounts(cs, m, n, s);
       }},
      {"indirect", 30,
       [](CodingState& cs, MixingNetwork& n, const std::string& s) {
         IndirectModel m(cs);
         return inputCounts(cs, m, n, s);
       }},
      {"all five", 300,
       [](CodingState& cs, MixingNetwork& n, const std::string& s) {
         Level4Models m(cs);
         return inputCounts(cs, m, n, s);
       }},
  };
  for (const Case& c : cases) {
    CodingState codingState(4);  // the bit histories draw from its generator
    MixingNetwork network(512, 7440, 7, 128);
    std::vector<int> counts = c.run(codingState, network, text);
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
    CodingState codingState(4);
    MixingNetwork network(512, 7440, 7, 128);
    Level4Models models(codingState);
    inputCounts(codingState, models, network, data, out);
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
  CodingState codingState(4);
  MixingNetwork network(512, 7440, 7, 128);
  WordModel word(codingState);
  RecordModel record(codingState);
  IndirectModel indirect(codingState);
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
  inputCounts(codingState, all, network, data);

  CodingState byteByByte(4);
  WordState w(byteByByte);
  RecordState r(byteByByte);
  IndirectState i(byteByByte);
  uint32_t ctx[WordState::kContexts];
  for (unsigned char b : data) {
    byteByByte.takeByte(b);
    w.nextContexts(ctx);
    r.nextContexts(ctx);
    i.nextContexts(ctx);
  }
  EXPECT_EQ(word.state().wordHash(), w.wordHash());
  EXPECT_EQ(word.state().previousWordHash(1), w.previousWordHash(1));
  EXPECT_EQ(word.state().lastNewline(), w.lastNewline());
  EXPECT_EQ(word.state().prevNewline(), w.prevNewline());
  EXPECT_EQ(record.state().recordLength(), r.recordLength());
  EXPECT_EQ(record.state().recordLength(), 15);  // "id=10xx;name=x\n"
  EXPECT_EQ(record.state().candidateCount1(), r.candidateCount1());
  EXPECT_EQ(record.state().candidateCount2(), r.candidateCount2());
  for (int x = 0; x < 256; ++x) EXPECT_EQ(indirect.state().byteFollowers(x), i.byteFollowers(x)) << x;
}

}  // namespace
}  // namespace tolvy
