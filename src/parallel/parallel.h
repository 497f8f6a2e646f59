// Work beside the caller, on as many cores as the process may run on. Every thread the
// program starts is started here:
//  - usable_cores(): the cores this process may run on;
//  - Beside: work started at once on a thread of its own, waited for together;
//  - run_jobs(): job(i) for every i, on up to so many threads, the caller among them;
//  - InOrder and run_in_order(): an ordered, bounded pipeline: items made one after another
//    on the caller's thread, worked on several threads, handed on on the caller's thread in
//    the order they were made, with at most so many items between the making and the
//    handing on (the loads' chunks, the save's slices of lines, the report's runs of pages).
// The threads are kept for the whole run and used again, so that what a thread learns as it
// works (the names it has met, the room it keeps) stays with it from one piece of work to
// the next.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace parallel {

// The cores this process may run on (its affinity), at least 1.
std::size_t usable_cores();

// Work started beside this thread. Each piece starts at once, never queued behind other
// work: on a kept thread that is idle, else on a new one (kept afterwards), else, where no
// thread can be had, on this thread before run() returns. wait() (or the end) returns once
// every piece is done; it rethrows the first exception a piece let out on another thread.
class Beside {
 public:
  Beside();
  ~Beside();
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;
  void run(std::function<void()> work);
  // The same, but false, the work not done, where no thread can be had.
  bool try_run(std::function<void()> work);
  void wait();

  struct Pieces;

 private:
  std::shared_ptr<Pieces> pieces_;
};

// The helpers of work spread over the cores (run_jobs' and the pipeline's) are held, all
// together, to the cores the process may run on: where every core has one, no helper more
// is started and the caller does the work itself, so that the loads of three files side by
// side, each spread over the cores, do not start three times as many threads as there are
// cores. Work beside that waits on the disk (Beside alone) is never held so.
class HelperSlot {
 public:
  HelperSlot();  // takes a slot when one is free
  ~HelperSlot();
  HelperSlot(HelperSlot&& o) noexcept : taken_(std::exchange(o.taken_, false)) {}
  HelperSlot(const HelperSlot&) = delete;
  HelperSlot& operator=(const HelperSlot&) = delete;
  explicit operator bool() const { return taken_; }

 private:
  bool taken_ = false;
};

// Runs job(i) once for every i in [0, n), on up to `threads` threads, this one among them;
// each thread takes the lowest i not yet taken. Returns when every job is done. A thread
// that cannot be started leaves its share to the others.
void run_jobs(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& job);

// The ordered, bounded pipeline. The caller's thread makes the items in turn: next() gives
// the item to fill, start() sends it to work(). work(item) runs on any of up to `threads`
// threads (this one among them, while it waits; with one thread or fewer, on this one at
// once). hand_on(item) runs on this thread, for the items in the order they were made; it
// gives false to stop. At most `in_flight` items are between next() and their handing on;
// the items are used again in turn (a ring), so that they keep their room.
//
// Handing on happens in next() once `in_flight` items are out (the oldest first, waited
// for), and in finish(). Once the pipeline stops (hand_on said so, a work let out an
// exception, abandon() was called): next() gives nullptr, no item is worked any more, the
// work under way is waited for, and every item started and not handed on goes to
// drop(item) on this thread, in order (an item whose hand_on threw is not dropped; one
// given by next() and never started is neither worked nor dropped). An exception that
// work(item) let out is thrown on this thread when that item's turn to be handed on comes,
// after the item is dropped. The pipeline ends waiting for everything in flight, so an
// exception thrown between next() and start() or by hand_on leaves no work under way once
// the pipeline is gone (or abandon() has returned).
template <class Item>
class InOrder {
 public:
  using Work = std::function<void(Item&)>;
  using HandOn = std::function<bool(Item&)>;
  using Drop = std::function<void(Item&)>;

  InOrder(std::size_t threads, std::size_t in_flight, Work work, HandOn hand_on, Drop drop = {})
      : threads_(threads < 1 ? 1 : threads),
        ring_(in_flight < 1 ? 1 : in_flight),
        work_(std::move(work)),
        hand_on_(std::move(hand_on)),
        drop_(std::move(drop)) {}
  ~InOrder() { abandon(); }
  InOrder(const InOrder&) = delete;
  InOrder& operator=(const InOrder&) = delete;

  // The next item to fill, or nullptr once stopped.
  Item* next() {
    {
      std::unique_lock lock(mutex_);
      while (!stopped_ && made_ - handed_ == ring_.size()) hand_on_oldest(lock);
      if (!stopped_) return &ring_[made_ % ring_.size()].item;
    }
    abandon();
    return nullptr;
  }

  // While this thread waits for an item's work, `waiting` is called every `every`.
  void set_waiting(std::function<void()> waiting, std::chrono::milliseconds every) {
    waiting_ = std::move(waiting);
    every_ = every;
  }

  // The item next() gave is filled: it goes to work.
  void start() {
    if (threads_ == 1) {
      // On this thread alone: worked and handed on at once.
      Slot& s = ring_[made_ % ring_.size()];
      {
        std::lock_guard lock(mutex_);
        ++made_;
        ++taken_;
      }
      work_on(s);
      std::unique_lock lock(mutex_);
      s.state = State::done;
      hand_on_oldest(lock);
      return;
    }
    bool another = false;
    {
      std::lock_guard lock(mutex_);
      ++made_;
      // A helper more while the items waiting outnumber the helpers free for them.
      if (helpers_ + 1 < threads_ && idle_helpers_ < made_ - taken_) {
        ++helpers_;
        another = true;
      } else {
        work_ready_.notify_one();
      }
    }
    if (!another) return;
    // The helper holds its slot for as long as it helps.
    auto slot = std::make_shared<HelperSlot>();
    if (!*slot || !helping_.try_run([this, slot] { help(); })) {
      // No core or no thread to be had: this thread works the items as it waits for them.
      std::lock_guard lock(mutex_);
      --helpers_;
    }
  }

  // Every item started is handed on in order (or dropped after a stop), and the helpers
  // go. True when no hand_on said stop.
  bool finish() {
    {
      std::unique_lock lock(mutex_);
      while (!stopped_ && handed_ < made_) hand_on_oldest(lock);
    }
    const bool stopped = stopped_;
    abandon();
    return !stopped;
  }

  // Stops the pipeline: see above. Safe to call again.
  void abandon() {
    {
      std::unique_lock lock(mutex_);
      stopped_ = true;
      closing_ = true;
      work_ready_.notify_all();
      // Unworked items stay unworked: the work under way is waited for.
      done_.wait(lock, [this] { return working_ == 0; });
      while (handed_ < made_) {
        Slot& s = ring_[handed_++ % ring_.size()];
        s.state = State::free;
        s.error = nullptr;
        if (drop_) {
          lock.unlock();
          drop_(s.item);
          lock.lock();
        }
      }
    }
    helping_.wait();
  }

 private:
  enum class State { free, working, done };
  struct Slot {
    Item item{};
    State state = State::free;
    std::exception_ptr error;
  };

  // Works a slot taken under the lock, without it.
  void work_on(Slot& s) {
    try {
      work_(s.item);
    } catch (...) {
      s.error = std::current_exception();
    }
  }

  // Under the lock: takes the oldest item not yet taken for work, if any, and works it.
  bool work_one(std::unique_lock<std::mutex>& lock) {
    if (closing_ || taken_ == made_) return false;
    Slot& s = ring_[taken_++ % ring_.size()];
    s.state = State::working;
    ++working_;
    lock.unlock();
    work_on(s);
    lock.lock();
    s.state = State::done;
    --working_;
    done_.notify_all();
    return true;
  }

  // Under the lock: waits for the oldest item, working others meanwhile, and hands it on
  // (or drops it, and throws, when its work let out an exception).
  void hand_on_oldest(std::unique_lock<std::mutex>& lock) {
    Slot& s = ring_[handed_ % ring_.size()];
    while (handed_ == taken_ || s.state != State::done) {
      if (work_one(lock)) continue;
      if (!waiting_) {
        done_.wait(lock);
      } else if (done_.wait_for(lock, every_) == std::cv_status::timeout) {
        lock.unlock();
        waiting_();
        lock.lock();
      }
    }
    ++handed_;
    s.state = State::free;
    if (s.error) {
      stopped_ = true;
      std::exception_ptr error = std::exchange(s.error, nullptr);
      if (drop_) {
        lock.unlock();
        drop_(s.item);
        lock.lock();
      }
      std::rethrow_exception(error);
    }
    lock.unlock();
    bool go_on = true;
    try {
      go_on = hand_on_(s.item);
    } catch (...) {
      lock.lock();
      stopped_ = true;
      throw;
    }
    lock.lock();
    if (!go_on) stopped_ = true;
  }

  void help() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (work_one(lock)) continue;
      if (closing_) return;
      ++idle_helpers_;
      work_ready_.wait(lock);
      --idle_helpers_;
    }
  }

  const std::size_t threads_;
  std::vector<Slot> ring_;
  Work work_;
  HandOn hand_on_;
  Drop drop_;
  std::function<void()> waiting_;
  std::chrono::milliseconds every_{0};
  std::mutex mutex_;
  std::condition_variable work_ready_;  // for the helpers: an item to work, or the end
  std::condition_variable done_;        // for this thread: an item is worked
  std::size_t made_ = 0, taken_ = 0, handed_ = 0;  // items started, taken for work, handed on
  std::size_t working_ = 0;
  std::size_t helpers_ = 0, idle_helpers_ = 0;
  bool stopped_ = false, closing_ = false;
  Beside helping_;  // last: its end waits for the helpers before the rest goes
};

// The pipeline as one call: make(item) fills the next item on this thread (false: there is
// no more, and that item is not worked), then work and hand_on as above. Returns once every
// item is handed on or dropped; true when no hand_on said stop.
template <class Item, class Make>
bool run_in_order(std::size_t threads, std::size_t in_flight, Make&& make,
                  typename InOrder<Item>::Work work, typename InOrder<Item>::HandOn hand_on,
                  typename InOrder<Item>::Drop drop = {}) {
  InOrder<Item> pipeline(threads, in_flight, std::move(work), std::move(hand_on), std::move(drop));
  while (Item* item = pipeline.next()) {
    if (!make(*item)) break;
    pipeline.start();
  }
  return pipeline.finish();
}

}  // namespace parallel
