#include "store/parallel.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace store {

std::size_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

namespace {

// Threads kept for the whole run, so that what each one learns as it works (the names it
// has met) stays with it from one job to the next.
class Pool {
 public:
  // Starts `task` on a kept thread; false when there is none and none can be started.
  bool start(std::function<void()> task, std::size_t wanted) {
    std::lock_guard lock(mutex_);
    while (threads_ < wanted && idle_ <= tasks_.size()) {
      try {
        std::thread([this] { serve(); }).detach();
        ++threads_;
        ++idle_;
      } catch (const std::system_error&) {
        break;
      }
    }
    if (threads_ == 0) return false;
    tasks_.push_back(std::move(task));
    ready_.notify_one();
    return true;
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return !tasks_.empty(); });
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      --idle_;
      lock.unlock();
      task();
      lock.lock();
      ++idle_;
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::size_t threads_ = 0, idle_ = 0;
};

// The threads of the pool live to the end of the process. A child made by fork() has
// none of them, and their waits on the pool's condition cannot be ended there: the child
// starts with a pool of its own.
Pool* the_pool = nullptr;
std::once_flag pool_made;

Pool& pool() {
  std::call_once(pool_made, [] {
    the_pool = new Pool;
    ::pthread_atfork(nullptr, nullptr, [] { the_pool = new Pool; });
  });
  return *the_pool;
}

}  // namespace

// The jobs of one batch: helpers that come after the batch was closed do nothing.
struct JobBatch::Jobs {
  std::atomic<std::size_t> next{0};
  std::size_t n = 0;
  const std::function<void(std::size_t)>* job = nullptr;
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t active = 0;
  bool closed = false;

  void work() {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) (*job)(i);
  }
};

JobBatch::JobBatch(std::size_t n, std::size_t helpers, std::function<void(std::size_t)> job)
    : job_(std::move(job)), jobs_(std::make_shared<Jobs>()) {
  jobs_->n = n;
  jobs_->job = &job_;
  if (helpers > n) helpers = n;
  const std::size_t cores = helpers > 0 ? usable_cores() : 0;
  for (std::size_t t = 0; t < helpers; ++t) {
    const bool started = pool().start(
        [jobs = jobs_] {
          {
            std::lock_guard lock(jobs->mutex);
            if (jobs->closed) return;
            ++jobs->active;
          }
          jobs->work();
          std::lock_guard lock(jobs->mutex);
          if (--jobs->active == 0) jobs->idle.notify_all();
        },
        cores);
    if (!started) break;
  }
}

JobBatch::~JobBatch() { wait(); }

void JobBatch::wait() {
  if (waited_) return;
  waited_ = true;
  jobs_->work();
  std::unique_lock lock(jobs_->mutex);
  jobs_->closed = true;
  jobs_->idle.wait(lock, [&] { return jobs_->active == 0; });
}

void run_jobs(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& job) {
  if (threads > n) threads = n;
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) job(i);
    return;
  }
  JobBatch batch(n, threads - 1, job);
  batch.wait();
}

}  // namespace store
