#include "parallel/parallel.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <deque>
#include <memory>
#include <system_error>
#include <thread>

namespace parallel {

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

// The helpers holding a HelperSlot now.
std::atomic<std::size_t> helpers_at_work{0};

// Threads kept for the whole run, so that what each one learns as it works (the names it
// has met) stays with it from one piece of work to the next. A piece goes to an idle
// thread, or to a new one: never does it wait behind another piece.
class Pool {
 public:
  // Starts `task` on a kept thread; false when none is idle and none can be started, and
  // then `task` is as it was given.
  bool start(std::function<void()>& task) {
    std::lock_guard lock(mutex_);
    if (idle_ > tasks_.size()) {
      tasks_.push_back(std::move(task));
      ready_.notify_one();
      return true;
    }
    auto first = std::make_unique<std::function<void()>>(std::move(task));
    try {
      std::thread([this, t = first.get()] {
        std::function<void()> mine = std::move(*t);
        delete t;
        serve(std::move(mine));
      }).detach();
      first.release();
      return true;
    } catch (const std::system_error&) {
      task = std::move(*first);
      return false;
    }
  }

 private:
  void serve(std::function<void()> task) {
    for (;;) {
      task();
      task = nullptr;
      std::unique_lock lock(mutex_);
      ++idle_;
      ready_.wait(lock, [this] { return !tasks_.empty(); });
      task = std::move(tasks_.front());
      tasks_.pop_front();
      --idle_;
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::size_t idle_ = 0;
};

// The threads of the pool live to the end of the process. A child made by fork() has
// none of them, and their waits on the pool's condition cannot be ended there: the child
// starts with a pool of its own.
Pool* the_pool = nullptr;
std::once_flag pool_made;

Pool& pool() {
  std::call_once(pool_made, [] {
    the_pool = new Pool;
    ::pthread_atfork(nullptr, nullptr, [] {
      the_pool = new Pool;
      helpers_at_work = 0;
    });
  });
  return *the_pool;
}

}  // namespace

// The pieces of one Beside under way, shared with the threads that run them.
struct Beside::Pieces {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t running = 0;
  std::exception_ptr error;
};

Beside::Beside() : pieces_(std::make_shared<Pieces>()) {}

Beside::~Beside() {
  std::unique_lock lock(pieces_->mutex);
  pieces_->idle.wait(lock, [&] { return pieces_->running == 0; });
}

namespace {

// The piece as its thread runs it: what it lets out is kept for wait(), and what it holds
// goes before it counts as done.
std::function<void()> counted(const std::shared_ptr<Beside::Pieces>& pieces, std::function<void()> work);

}  // namespace

bool Beside::try_run(std::function<void()> work) {
  {
    std::lock_guard lock(pieces_->mutex);
    ++pieces_->running;
  }
  std::function<void()> task = counted(pieces_, std::move(work));
  if (pool().start(task)) return true;
  std::lock_guard lock(pieces_->mutex);
  --pieces_->running;
  return false;
}

void Beside::run(std::function<void()> work) {
  {
    std::lock_guard lock(pieces_->mutex);
    ++pieces_->running;
  }
  std::function<void()> task = counted(pieces_, std::move(work));
  if (!pool().start(task)) task();
}

namespace {

std::function<void()> counted(const std::shared_ptr<Beside::Pieces>& pieces, std::function<void()> work) {
  return [pieces, work = std::move(work)]() mutable {
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    work = nullptr;
    std::lock_guard lock(pieces->mutex);
    if (error && !pieces->error) pieces->error = error;
    if (--pieces->running == 0) pieces->idle.notify_all();
  };
}

}  // namespace

void Beside::wait() {
  std::unique_lock lock(pieces_->mutex);
  pieces_->idle.wait(lock, [&] { return pieces_->running == 0; });
  if (pieces_->error) std::rethrow_exception(std::exchange(pieces_->error, nullptr));
}

HelperSlot::HelperSlot() {
  static const std::size_t cores = usable_cores();
  if (helpers_at_work.fetch_add(1) < cores) {
    taken_ = true;
  } else {
    helpers_at_work.fetch_sub(1);
  }
}

HelperSlot::~HelperSlot() {
  if (taken_) helpers_at_work.fetch_sub(1);
}

void run_jobs(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& job) {
  if (threads > n) threads = n;
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) job(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) job(i);
  };
  Beside others;
  for (std::size_t t = 1; t < threads; ++t) {
    auto slot = std::make_shared<HelperSlot>();
    if (!*slot || !others.try_run([work, slot] { work(); })) break;
  }
  work();
  others.wait();
}

}  // namespace parallel
