// fork() for tests whose process has worked on several threads before. The sanitizers'
// allocator is not locked around fork(): a child made while a kept worker thread is still
// freeing what its last job held would wait for ever on that thread's allocator lock. So the
// fork waits (a second at most) until every other thread of the process sleeps.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace test_support {

// True when every thread of this process but the calling one sleeps or is stopped.
inline bool other_threads_asleep() {
  const std::string self = std::to_string(::syscall(SYS_gettid));
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    if (task.path().filename() == self) continue;
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto paren = line.rfind(')');
    if (paren == std::string::npos || paren + 2 >= line.size()) continue;  // the thread ended
    const char state = line[paren + 2];
    if (state != 'S' && state != 'D' && state != 'T' && state != 't') return false;
  }
  return true;
}

inline pid_t quiet_fork() {
  for (int tries = 0; tries < 1000; ++tries) {
    if (other_threads_asleep() && other_threads_asleep()) break;
    ::usleep(1000);
  }
  return ::fork();
}

}  // namespace test_support
