// SparseModel: contexts that skip bytes or keep only their high bits.
//
// Twelve contexts go to sparseTable: pairs of non-adjacent bytes among the
// last eight and the high four or five bits of the last three or four
// bytes. Eight go to skipTable: each of the last eight bytes on its own.
// The model keeps no state besides its tables: every context is computed
// afresh from lastFourBytes and the HistoryBuffer, so the contexts are exact
// again on the first normal byte after long-match bytes.
#pragma once
#include <cstdint>
#include <memory>

namespace tolvy {

class ContextHashTable;
class MixingNetwork;

class SparseModel {
 public:
  static constexpr int kSparseContexts = 12;
  static constexpr int kSkipContexts = 8;
  // Inputs appended per bit once the contexts are set: 6 per context.
  static constexpr int kInputs = 6 * (kSparseContexts + kSkipContexts);

  SparseModel();
  ~SparseModel();
  SparseModel(const SparseModel&) = delete;
  SparseModel& operator=(const SparseModel&) = delete;

  // Once per bit in normal bytes. The first call creates both tables, sized
  // by the coding state's level.
  void mix(MixingNetwork& network);
  // At bitPosition 0 of a normal byte, before mix(): creates the tables if
  // needed and hands them the coming byte's contexts, so that their buckets
  // are on their way while other models run. mix() does this itself when it
  // was not called.
  void setContexts();

  // The context values for the coming byte, in the order they are given to
  // the tables (that order selects each context's map: it is part of the
  // archive format). Reads the coding state only.
  static void sparseContexts(uint32_t out[kSparseContexts]);
  static void skipContexts(uint32_t out[kSkipContexts]);

  bool tablesCreated() const { return sparseTable_ != nullptr; }

 private:
  void createTables();

  std::unique_ptr<ContextHashTable> sparseTable_;
  std::unique_ptr<ContextHashTable> skipTable_;
};

}  // namespace tolvy
