/*
 * Keeps one progress line on standard error, fed in two ways. A drawing thread changes the shared
 * state under a lock and redraws the line itself; a thread that called countProgressOnThisThread()
 * adds its bytes to an atomic count instead, and showSharedProgress() draws that count from
 * another thread. enableProgress() wipes the whole state, so it has to come before
 * startProgress(), which sets the totals and zeroes the count before the counting threads begin.
 */
#include "driver/progress.h"

#include <cstdio>
#include <atomic>
#include <mutex>

#include "platform/platform.h"

namespace tolvy {

namespace {

struct ProgressState {
  bool on = false;
  bool shown = false;  // a line stands on the terminal
  int files = 0;
  int index = 0;
  int64_t total = 0;
  int64_t done = 0;  // bytes of the files before the current one
  int64_t startTime = 0;
  int64_t lastDraw = 0;
};

ProgressState progress;
std::mutex progressLock;
// This thread codes a segment: it adds to sharedBytes and draws nothing.
thread_local bool counting = false;
thread_local int64_t lastPosition = 0;  // in its current file
std::atomic<int64_t> sharedBytes{0};

// The caller holds progressLock. The 100 ms limit counts only while a line is shown, so after
// clearProgress() the next call draws at once.
void draw(int64_t position) {
  const int64_t now = platform::milliseconds();
  if (progress.shown && now - progress.lastDraw < 100) return;
  progress.lastDraw = now;
  const int64_t bytes = progress.done + position;
  const int percent = progress.total > 0 ? static_cast<int>(bytes * 100 / progress.total) : 100;
  const double seconds = (now - progress.startTime) / 1000.0;
  char speed[32] = "";
  char left[32] = "";
  // bytes > 0 also keeps the rate above zero, by which the remaining bytes are divided.
  if (seconds > 0.5 && bytes > 0) {
    const double rate = bytes / seconds;
    std::snprintf(speed, sizeof speed, "  %.1f MB/s", rate / 1e6);
    // Rounded to whole seconds: 94.6 becomes 95, shown as "1:35 left".
    const int64_t remaining = static_cast<int64_t>((progress.total - bytes) / rate + 0.5);
    std::snprintf(left, sizeof left, "  %lld:%02lld left", static_cast<long long>(remaining / 60),
                  static_cast<long long>(remaining % 60));
  }
  // The erase sequence at the end removes what a longer former line left behind.
  std::fprintf(stderr, "\r[%d/%d] %3d%%%s%s\033[K", progress.index + 1, progress.files, percent, speed, left);
  std::fflush(stderr);
  progress.shown = true;
}

}  // namespace

void enableProgress(bool on) {
  std::lock_guard<std::mutex> hold(progressLock);
  progress = ProgressState();
  progress.on = on;
}

void startProgress(int files, int64_t totalBytes) {
  // A segment is coded as a run of its own; on a counting thread its start must not reset the
  // totals of the real run.
  if (counting) {
    lastPosition = 0;
    return;
  }
  sharedBytes.store(0, std::memory_order_relaxed);
  std::lock_guard<std::mutex> hold(progressLock);
  progress.files = files;
  progress.total = totalBytes;
  progress.done = 0;
  progress.index = 0;
  progress.startTime = platform::milliseconds();
}

void startProgressFile(int index, int64_t bytesBefore) {
  if (counting) {
    lastPosition = 0;
    return;
  }
  std::lock_guard<std::mutex> hold(progressLock);
  progress.index = index;
  progress.done = bytesBefore;
}

void countProgressOnThisThread() {
  counting = true;
  lastPosition = 0;
}

void showSharedProgress(int done) {
  std::lock_guard<std::mutex> hold(progressLock);
  if (!progress.on) return;
  // With 10 files, 3 done shows [4/10]; 10 done stays at [10/10].
  progress.index = done < progress.files ? done : progress.files - 1;
  // The shared count covers the whole run, so bytes kept here would count twice.
  progress.done = 0;
  draw(sharedBytes.load(std::memory_order_relaxed));
}

void showProgress(int64_t position) {
  if (position <= 0 || (position & 0x3FFF) != 0) return;
  if (counting) {
    // Called every 16 KiB of a file; a smaller position begins the next.
    sharedBytes.fetch_add(position > lastPosition ? position - lastPosition : position, std::memory_order_relaxed);
    // Positions 16384, 32768 and then 16384 of the next file add 16384 each time.
    lastPosition = position;
    return;
  }
  std::lock_guard<std::mutex> hold(progressLock);
  if (progress.on) draw(position);
}

void clearProgress() {
  std::lock_guard<std::mutex> hold(progressLock);
  if (!progress.shown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  progress.shown = false;
}

}  // namespace tolvy
