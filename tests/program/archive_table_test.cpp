// Every corpus file alone in an archive at every level gives exactly the
// archive of tests/data/archive_table.txt (size and md5). A row that no
// longer matches names the file and level whose archive bytes changed.
// The default run checks the small files at levels 0 to 5; the long run
// every row (levels 0 to 8, and 9 on five files).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_support.h"

namespace {

using namespace tolvy_test;

struct Row {
  int level = 0;
  long size = 0;
  std::string md5;
  std::string path;  // below the corpus
};

std::vector<Row> table() {
  std::ifstream in(std::string(TOLVY_SOURCE_DIR) + "/tests/data/archive_table.txt");
  std::vector<Row> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Row r;
    fields >> r.level >> r.size >> r.md5 >> r.path;
    rows.push_back(r);
  }
  return rows;
}

// "" when the row holds, else what differs.
std::string check(const Row& row, const std::string& corpus) {
  ScratchDir dir;
  const std::string name = row.path.substr(row.path.rfind('/') + 1);
  writeFile(dir.file(name), readFile(corpus + "/" + row.path));
  const RunResult c = run(tolvyCommand({"-" + std::to_string(row.level), "a.tlv", name}), dir.path());
  if (c.status != 0) return "exit " + std::to_string(c.status) + ": " + c.err;
  const RunResult sum = run("md5sum < a.tlv | cut -c1-32", dir.path());
  const std::string md5 = sum.out.substr(0, 32);
  const long size = static_cast<long>(readFile(dir.file("a.tlv")).size());
  if (md5 == row.md5 && size == row.size) return "";
  return "archive of " + std::to_string(size) + " bytes, md5 " + md5 + "; the table says " +
         std::to_string(row.size) + ", " + row.md5;
}

void checkRows(const std::vector<Row>& rows) {
  const std::string corpus = corpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no test corpus (../shared/corpus)";
  ASSERT_FALSE(rows.empty());
  std::vector<std::string> results(rows.size());
  std::atomic<size_t> next{0};
  const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i; (i = next++) < rows.size();) results[i] = check(rows[i], corpus);
    });
  for (std::thread& t : pool) t.join();
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(results[i], "") << rows[i].path << " at level " << rows[i].level;
}

TEST(ArchiveTable, SmallFilesAtLevels0To5) {
  std::vector<Row> rows;
  for (const Row& r : table())
    if (r.level <= 5 && r.size < 10000) rows.push_back(r);
  checkRows(rows);
}

TEST(ArchiveTableLong, EveryRow) { checkRows(table()); }

}  // namespace
