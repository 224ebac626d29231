// The archive's file list: reading lines, writing list lines, and the order
// in which a new archive lists (and so codes) its files.
//
// A list line is "%ld\t%s\r\n": the file's size in signed decimal, a TAB,
// the name as given, CR LF. The list ends with the byte 0x1A.
//
// Between the size and the TAB a line may carry fields, each a space and
// KEY=VALUE: SIZE[ KEY=VALUE]...\tNAME. Keys are lower-case letters and
// digits; values hold no space or TAB. A reader that takes the size as
// atol does and the name after the first TAB never sees them. tolvy writes
// (when asked, in this order)
//   xxh3=HHHHHHHHHHHHHHHH  XXH3_64bits (seed 0) of the file's bytes, 16
//                          lower-case hex digits (--checksums)
//   mode=OOOO              the permission bits, 4 octal digits
//   mtime=SECONDS          modification time, whole seconds since the epoch
//                          (--attributes)
//   line=HHHHHHHH          last, just before the TAB: the check of the line
//                          itself (--checksums; list_line_check.h)
// and reads them back; unknown keys and malformed fields are ignored (they
// never change the size or the name), so later fields can be added. Once
// any line of an archive carries a line check, every line must carry one
// that holds, but for a bare line with no room for it; archives without
// line checks (those of tolvy 1.0.0, those made without --checksums) read
// as before.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tolvy {

class WrtEngine;

// Reads lines of the archive's text part and of the names on standard
// input. read() reads one line into the reader's 512-byte buffer and
// returns it NUL-terminated, or null when the line was ended by Ctrl-Z
// (0x1A) or the end of the stream (even if bytes were read before it). LF
// ends a line; CR is dropped wherever it stands; at most 511 bytes are
// stored, and when 511 are stored the next byte (unless it ends the line)
// is consumed and dropped, the rest of the physical line being what the
// next call returns. When cut is given, it tells whether that happened.
// Every call overwrites the buffer. stored() gives all the bytes the last
// call stored, NUL bytes included, also when it returned null (the bytes
// before a Ctrl-Z).
class LineReader {
 public:
  const char* read(FILE* in, bool* cut = nullptr);
  std::string stored() const { return std::string(buffer_, static_cast<size_t>(stored_)); }

 private:
  char buffer_[512];
  int stored_ = 0;
};

// The longest list line content (size, TAB, name) that reads back intact:
// readLine keeps 511 bytes and drops the one after them, which for a
// 511-byte line is its CR, leaving the LF to read as a line of its own.
constexpr size_t kMaxListLine = 510;

// True when a name can be stored in a list line: no LF, CR or 0x1A, and
// the whole line (with the size's digits) within kMaxListLine bytes.
bool nameIsStorable(const std::string& name, long size);

// The fields of a list line that tolvy knows.
struct ListFields {
  bool hasChecksum = false;
  uint64_t checksum = 0;  // xxh3
  bool hasMode = false;
  unsigned mode = 0;  // the permission bits, at most 07777
  bool hasMtime = false;
  int64_t mtime = 0;  // seconds since the epoch
  bool any() const { return hasChecksum || hasMode || hasMtime; }
};

// The fields as they stand in a list line: " xxh3=... mode=... mtime=...",
// each only when present; "" when there are none.
std::string formatListFields(const ListFields& fields);

// Reads the fields from the text between the size's digits and the TAB
// (begin..end). Text glued to the digits, unknown keys and malformed
// fields are skipped; when a key stands twice, the first well-formed one
// counts.
ListFields parseListFields(const char* begin, const char* end);

// Running state of writing the list.
struct ListWriter {
  FILE* archive;
  int32_t runningTotal = 0;
  bool leftOut = false;  // a named file was left out of the archive
  bool checksums = false;   // write the xxh3 field
  bool attributes = false;  // write the mode and mtime fields
};

// Writes the list line of the named file, or reports why it is left out.
// A size or total of 2 GiB or more ends the run with a FatalError. The
// fields are written only where the whole line stays within kMaxListLine
// (else the line goes without them, with a note on standard error, but
// keeps its line check where that alone fits); a file
// that cannot be read whole for its checksum ends the run, as a file that
// changed while it was archived.
// The file is read at path and stored as name; true when its line was
// written.
// With length >= 0 the line is that of a part of the file: its bytes
// [offset, offset + length), with the file's own mode and mtime.
bool writeListLine(ListWriter& writer, const std::string& path, const std::string& name, int64_t offset = 0,
                   int64_t length = -1);

// One line of an archive's list: the size as its digits give it, the
// fields after them and the name after the first TAB.
struct ListEntry {
  int32_t size = 0;
  std::string name;
  ListFields fields;
};

// Reads the list from just after the header line up to the 0x1A byte and
// checks it before anything is decoded: a size that is not a number, is
// negative, or makes the sizes reach 2 GiB ends the run with a FatalError
// naming the line; so does a damaged line (its line check does not hold,
// is missing where other lines have one, or the list ends within it) and
// an archive without the 0x1A byte ("Archive %s is incomplete"). Leaves
// the archive just after the 0x1A byte.
std::vector<ListEntry> readList(FILE* archive, const std::string& archiveName);

// Sort key of a file from its detection results: text first, then x86
// files, then the rest; within a kind, by dictionaries and mode flags.
// Equal keys keep the order in which the names were given.
int32_t orderKey(int chosenDictionary, int transformType, int chosenShortDictionary,
                 int modeFlags);

// Runs the type detection (in engine, the stream's text engine) on each
// name and returns the names in list order; types, when given, receives
// each one's detected transform type in that order.
std::vector<std::string> orderFiles(WrtEngine& engine, const std::vector<std::string>& names,
                                    std::vector<int>* types = nullptr);

// What a stored name is, for extraction: only names that stay inside the
// current directory are created.
enum class NameSafety { kSafe, kEmpty, kAbsolute, kParentReference };
NameSafety classifyExtractName(const std::string& name);

}  // namespace tolvy
