/*
 * Runs shell commands for tests and captures their results, with scratch directories and file
 * helpers underneath. Each run keeps its three standard streams as files in a ScratchDir of its
 * own, read back before that directory is removed on return. Paths pass through shellQuote on
 * their way into a command line; the command itself goes in as shell text.
 */
#include "test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tolvy_test {

std::string corpusDir() {
  const char* env = std::getenv("TOLVY_CORPUS");
  std::string dir = env ? env : TOLVY_CORPUS_DIR;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return dir;
}

bool smallInputs() {
  const char* env = std::getenv("TOLVY_TEST_SMALL");
  // An empty value counts as unset.
  return env && *env && std::string(env) != "0";
}

std::string tolvyBinary() { return TOLVY_BINARY; }

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp ? tmp : "/tmp") + "/tolvy-test-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) std::abort();
  path_ = buf.data();
}

ScratchDir::~ScratchDir() {
  // rm cannot empty a directory that lacks write permission, so the owner's rights are restored
  // first.
  std::string cmd = "chmod -R u+rwx " + shellQuote(path_) + " 2>/dev/null; rm -rf " + shellQuote(path_);
  if (std::system(cmd.c_str()) != 0) {
  }
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // A quote cannot be escaped inside single quotes: close, add \', reopen, so a'b becomes
    // 'a'\''b'.
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

static std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

RunResult run(const std::string& command, const std::string& dir, const std::string& input) {
  ScratchDir io;
  writeFile(io.file("in"), input);
  // The parentheses make the redirections cover the whole of a compound command.
  std::string full = "cd " + shellQuote(dir) + " && (" + command + ") <" + shellQuote(io.file("in")) +
                     " >" + shellQuote(io.file("out")) + " 2>" + shellQuote(io.file("err"));
  int raw = std::system(full.c_str());
  RunResult r;
  // system returns a wait status: exit code 1 typically arrives as 256.
  r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(io.file("out"));
  r.err = slurp(io.file("err"));
  return r;
}

}  // namespace tolvy_test
