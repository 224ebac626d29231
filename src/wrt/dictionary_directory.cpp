#include "wrt/dictionary_directory.h"

#include "platform/platform.h"
#include "wrt/builtin_dictionary.h"

namespace tolvy {

const char* const kBuiltInDictionaryName = "temp_QEMT_dict1.dic";

const std::string& DictionaryDirectory::path() const {
  if (!known_) {
    directory_ = platform::executableDirectory();
    known_ = true;
  }
  return directory_;
}

void DictionaryDirectory::set(const std::string& directory) {
  directory_ = directory;
  if (directory_.empty() || directory_.back() != '/') directory_ += '/';
  known_ = true;
}

FILE* DictionaryDirectory::open(const std::string& path) const {
  if (FILE* f = platform::openRegularFile(path)) return f;
  // On Linux the program's directory is rarely the working directory, where
  // the built-in dictionary is written at start; the copy inside the
  // program keeps the built-in dictionary usable from anywhere.
  if (path == prefix() + kBuiltInDictionaryName && builtInDictionarySize() > 0)
    return fmemopen(const_cast<unsigned char*>(builtInDictionaryData()), builtInDictionarySize(),
                    "rb");
  return nullptr;
}

}  // namespace tolvy
