/*
 * Routes the file operations of POSIX through one replaceable table, each entry forwarding its
 * arguments and result unchanged, with errno left as the call set it. The process shares a single
 * table: whoever assigns an entry through system_calls() changes it for every later user of that
 * table, until restore_system_calls() puts the direct forwards back.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/disk.h"

namespace disk {
namespace {

SystemCalls real_calls() {
  SystemCalls calls;
  calls.open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
  calls.close = [](int fd) { return ::close(fd); };
  calls.read = [](int fd, void* data, size_t size) { return ::read(fd, data, size); };
  calls.lseek = [](int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); };
  calls.fstat = [](int fd, struct stat* st) { return ::fstat(fd, st); };
  calls.stat = [](const char* path, struct stat* st) { return ::stat(path, st); };
  calls.lstat = [](const char* path, struct stat* st) { return ::lstat(path, st); };
  // The count returned is the length: readlink writes no terminating NUL and cuts a longer target
  // to `size`.
  calls.readlink = [](const char* path, char* into, size_t size) { return ::readlink(path, into, size); };
  // With a null `resolved` the result is allocated by malloc, and the caller frees it.
  calls.realpath = [](const char* path, char* resolved) { return ::realpath(path, resolved); };
  calls.access = [](const char* path, int mode) { return ::access(path, mode); };
  calls.write = [](int fd, const void* data, size_t size) { return ::write(fd, data, size); };
  calls.fsync = [](int fd) { return ::fsync(fd); };
  calls.fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); };
  calls.rename = [](const char* from, const char* to) { return ::rename(from, to); };
  calls.unlink = [](const char* path) { return ::unlink(path); };
  calls.link = [](const char* from, const char* to) { return ::link(from, to); };
  calls.flock = [](int fd, int operation) { return ::flock(fd, operation); };
  calls.mkdir = [](const char* path, mode_t mode) { return ::mkdir(path, mode); };
  calls.rmdir = [](const char* path) { return ::rmdir(path); };
  calls.ftruncate = [](int fd, off_t size) { return ::ftruncate(fd, size); };
  calls.futimens = [](int fd, const struct timespec times[2]) { return ::futimens(fd, times); };
  calls.opendir = [](const char* path) { return ::opendir(path); };
  // Null means both the end and a failure; only errno, zeroed before the call, tells them apart.
  calls.readdir = [](DIR* dir) { return ::readdir(dir); };
  calls.closedir = [](DIR* dir) { return ::closedir(dir); };
  return calls;
}

}  // namespace

// Built on the first call, so static initializers elsewhere may use it too.
SystemCalls& system_calls() {
  static SystemCalls calls = real_calls();
  return calls;
}

// Assigns into the same object, so references taken earlier stay valid; no lock guards this
// against calls in other threads.
void restore_system_calls() { system_calls() = real_calls(); }

}  // namespace disk
