// Jobs run on several threads whose results are taken in order: job(i)
// for every i in [0, count) on up to `threads` threads, and done(i) on the
// calling thread as soon as job i (and every job before it) has ended, so
// that what done(i) writes comes in order whatever thread finishes first.
// An exception of job(i) or done(i) stops the threads from taking new
// jobs; once they have ended it is rethrown at i's turn. While it waits,
// the calling thread calls tick(number of jobs done) at once and then
// every tenth of a second (when given).
#pragma once
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvy {

inline void runOrderedJobs(int count, int threads, const std::function<void(int)>& job,
                           const std::function<void(int)>& done, const std::function<void(int)>& tick = nullptr) {
  std::mutex lock;
  std::condition_variable ended;
  std::vector<char> finished(static_cast<size_t>(count), 0);
  std::vector<std::exception_ptr> errors(static_cast<size_t>(count));
  int next = 0;
  bool stop = false;
  auto work = [&] {
    for (;;) {
      int i;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (stop || next >= count) return;
        i = next++;
      }
      std::exception_ptr error;
      try {
        job(i);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> hold(lock);
      errors[static_cast<size_t>(i)] = error;
      finished[static_cast<size_t>(i)] = 1;
      ended.notify_all();
    }
  };
  std::vector<std::thread> pool;
  const int n = threads < 1 ? 1 : threads > count ? count : threads;
  for (int t = 0; t < n; ++t) pool.emplace_back(work);
  std::exception_ptr failure;
  for (int i = 0; i < count && !failure; ++i) {
    {
      std::unique_lock<std::mutex> hold(lock);
      while (!finished[static_cast<size_t>(i)]) {
        if (tick) {
          hold.unlock();
          tick(i);
          hold.lock();
        }
        ended.wait_for(hold, std::chrono::milliseconds(100), [&] { return finished[static_cast<size_t>(i)] != 0; });
      }
      failure = errors[static_cast<size_t>(i)];
      if (failure) stop = true;
    }
    if (failure) break;
    try {
      done(i);
    } catch (...) {
      failure = std::current_exception();
      std::lock_guard<std::mutex> hold(lock);
      stop = true;
    }
  }
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tolvy
