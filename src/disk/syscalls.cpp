#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/disk.h"

namespace disk {
namespace {

SystemCalls real_calls() {
  SystemCalls calls;
  calls.open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
  calls.read = [](int fd, void* data, size_t size) { return ::read(fd, data, size); };
  calls.fstat = [](int fd, struct stat* st) { return ::fstat(fd, st); };
  calls.stat = [](const char* path, struct stat* st) { return ::stat(path, st); };
  calls.write = [](int fd, const void* data, size_t size) { return ::write(fd, data, size); };
  calls.fsync = [](int fd) { return ::fsync(fd); };
  calls.rename = [](const char* from, const char* to) { return ::rename(from, to); };
  calls.unlink = [](const char* path) { return ::unlink(path); };
  calls.link = [](const char* from, const char* to) { return ::link(from, to); };
  calls.flock = [](int fd, int operation) { return ::flock(fd, operation); };
  calls.mkdir = [](const char* path, mode_t mode) { return ::mkdir(path, mode); };
  calls.rmdir = [](const char* path) { return ::rmdir(path); };
  calls.ftruncate = [](int fd, off_t size) { return ::ftruncate(fd, size); };
  calls.opendir = [](const char* path) { return ::opendir(path); };
  calls.futimens = [](int fd, const struct timespec times[2]) { return ::futimens(fd, times); };
  return calls;
}

}  // namespace

SystemCalls& system_calls() {
  static SystemCalls calls = real_calls();
  return calls;
}

void restore_system_calls() { system_calls() = real_calls(); }

}  // namespace disk
