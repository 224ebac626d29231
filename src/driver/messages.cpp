/*
 * Formats printf-style messages and either writes them at once or keeps them by stream until they
 * are released. Both ways end in the same write function, so kept text clears the progress line
 * just as direct text does.
 */
#include "driver/messages.h"

#include <cstdarg>
#include <cstdio>

#include "driver/display_name.h"
#include "driver/progress.h"

namespace tolvy {

namespace {

std::string formatted(const char* format, va_list args) {
  va_list again;
  // The first vsnprintf uses args up, so the second pass needs a copy, which has to be ended on
  // both return paths.
  va_copy(again, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (n < 0) {
    va_end(again);
    return text;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else {
    // The returned length leaves out the NUL: 256 characters overflow small, so the string grows
    // to 257 and is then cut back to 256.
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return text;
}

void write(bool error, const std::string& text) {
  clearProgress();
  if (error) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

}  // namespace

void Messages::add(bool error, std::string text) {
  if (mode_ == Mode::kDirect) {
    write(error, text);
    return;
  }
  // Neighbouring texts for one stream are joined, so out, out, err leaves two chunks.
  if (!kept_.empty() && kept_.back().first == error)
    kept_.back().second += text;
  else
    kept_.emplace_back(error, std::move(text));
}

void Messages::out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatted(format, args);
  va_end(args);
  add(false, std::move(text));
}

void Messages::err(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatted(format, args);
  va_end(args);
  add(true, std::move(text));
}

std::string problemLine(const std::string& name, const std::string& why) {
  return "tolvy: " + displayName(name) + ": " + why + "\n";
}

void Messages::problem(const std::string& name, const std::string& why) { add(true, problemLine(name, why)); }

// In direct mode nothing is kept, so this writes nothing.
void Messages::release() {
  for (const auto& chunk : kept_) write(chunk.first, chunk.second);
  kept_.clear();
}

}  // namespace tolvy
