// Work spread over the cores the process may run on: the large data files are read in
// pieces, the temporaries of a save formatted in pieces, and the batch conclusion without
// the screen worked buyer by buyer, each on as many threads as there are cores.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace store {

// The cores this process may run on (its affinity), at least 1.
std::size_t usable_cores();

// Runs job(i) once for every i in [0, n), on up to `threads` threads, this one among
// them; each thread takes the lowest i not yet taken. Returns when every job is done. A
// thread that cannot be started leaves its share to the others.
void run_jobs(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& job);

// The same, started at once on up to `helpers` kept threads while this thread goes on;
// wait() (or the end of the batch) takes part in the jobs not yet taken and returns when
// every job is done.
class JobBatch {
 public:
  JobBatch(std::size_t n, std::size_t helpers, std::function<void(std::size_t)> job);
  ~JobBatch();
  JobBatch(const JobBatch&) = delete;
  JobBatch& operator=(const JobBatch&) = delete;
  void wait();

  struct Jobs;

 private:
  std::function<void(std::size_t)> job_;
  std::shared_ptr<Jobs> jobs_;
  bool waited_ = false;
};

}  // namespace store
