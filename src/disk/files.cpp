/*
 * Carries the file system work of the disk code: opening, reading, writing, linking and removing
 * go through system_calls(), and a step that fails hands back its errno as a value. Reads by path
 * start at open_for_reading, which sorts out what lies under the name, and go on over the same
 * descriptor to the bytes or their hash. A new file goes through create_exclusive, write_all,
 * fsync and a checked close, and its name is lasting only after flush_directory on its directory.
 * keep_aside joins these steps, trying a hard link before copy_file.
 */
#include "disk/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <random>

#include "disk/disk.h"
#include "store/datafile.h"
#include "text/cp866.h"

using namespace text::literals;

namespace disk {

Descriptor::~Descriptor() { close(); }

// The descriptor is forgotten even when close fails, so the destructor cannot close a number the
// system may have given out again. A writer calls this itself, since the destructor drops the
// result.
bool Descriptor::close() {
  if (fd < 0) return true;
  int result = system_calls().close(fd);
  fd = -1;
  return result == 0;
}

// On failure a part of the bytes may already be written, so the caller has to discard the file.
// Empty input succeeds without a write.
Failure write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = system_calls().write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write that takes nothing counts as a full disk, or the loop would never end.
    if (n == 0) return ENOSPC;
    // If 4 of 10 bytes were taken, the next round offers the 6 from the fifth on.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

Failure flush_directory(const std::string& dir) {
  Descriptor d(system_calls().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  // The errno is copied into the result before the destructor of `d` runs, so its close cannot
  // change what is reported.
  if (d.fd < 0) return errno;
  // Some file systems cannot flush a directory; what was renamed stands all the same.
  if (system_calls().fsync(d.fd) != 0 && errno != EINVAL && errno != ENOTSUP) return errno;
  return std::nullopt;
}

// A name already taken fails with EEXIST and its file stays untouched; keep_aside counts on this
// to move on to its next name.
int create_exclusive(const std::string& path, mode_t mode) {
  int fd = system_calls().open(path.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fd;
  // The umask may take permissions away; the file gets exactly `mode`, never more. One
  // that cannot be given them (and lacks them) is not made: the files beside the data
  // files have the data files' permissions, or they are not there.
  if (system_calls().fchmod(fd, mode) != 0) {
    // fstat, close and unlink below may each overwrite errno, so the reason fchmod failed is set
    // aside and put back.
    const int error = errno;
    struct stat st {};
    if (system_calls().fstat(fd, &st) != 0 || (st.st_mode & 07777) != mode) {
      system_calls().close(fd);
      system_calls().unlink(path.c_str());
      errno = error;
      return -1;
    }
  }
  return fd;
}

// Any descriptor `d` held is closed first, and on a result of regular or not_regular `d` is left
// open for the caller. `st` is filled only once the open has succeeded.
Opened open_for_reading(const std::string& path, bool follow_links, Descriptor& d, struct stat& st,
                        int& error) {
  error = 0;
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
  d.close();
  d.fd = system_calls().open(path.c_str(), flags, 0);
  if (d.fd < 0) {
    error = errno;
    struct stat any {};
    // This second look tells a missing name from one that cannot be opened. A link that is not to
    // be followed fails to open but is found by lstat, so it is unreadable; a followed link whose
    // end does not exist is missing.
    const bool there = follow_links ? system_calls().stat(path.c_str(), &any) == 0
                                    : system_calls().lstat(path.c_str(), &any) == 0;
    if (!there && errno == ENOENT) return Opened::missing;
    // A name that is there (or cannot be told not to be) but cannot be opened.
    if (!there) error = errno;
    errno = error;
    return Opened::unreadable;
  }
  if (system_calls().fstat(d.fd, &st) != 0) {
    error = errno;
    return Opened::unreadable;
  }
  return S_ISREG(st.st_mode) ? Opened::regular : Opened::not_regular;
}

// The function returned holds only the number: the descriptor must stay open as long as it is
// used, and each call goes on from the current file position.
store::ReadBytes seam_reads(int fd) {
  return [fd](char* into, std::size_t size) { return static_cast<long>(system_calls().read(fd, into, size)); };
}

// Calling the result moves the descriptor's position back to the start, so a read under way on it
// loses its place.
store::LooksUtf8 look_again(int fd) {
  return [fd] { return system_calls().lseek(fd, 0, SEEK_SET) == 0 && store::reads_look_utf8(seam_reads(fd)); };
}

Entries read_entries(const std::string& dir) {
  Entries out;
  DIR* d = system_calls().opendir(dir.c_str());
  if (d == nullptr) {
    out.failure = errno;
    return out;
  }
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart. Names read before an error stay in the result.
    errno = 0;
    dirent* e = system_calls().readdir(d);
    if (e == nullptr) {
      if (errno != 0) out.failure = errno;
      break;
    }
    std::string_view name = e->d_name;
    if (name != "." && name != "..") out.names.emplace_back(name);
  }
  system_calls().closedir(d);
  return out;
}

namespace {

// The bytes of an open regular file to its end (`size` as it stood, more if it grew);
// nothing when it cannot be read or holds more than `limit` bytes.
std::optional<std::string> read_open_file(int fd, std::size_t size, std::size_t limit) {
  if (size > limit) return std::nullopt;
  std::string bytes;
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  std::size_t got = 0;
  for (;;) {
    // A full buffer does not prove the end, as the file may have grown. With size 100 and limit
    // 1000, the buffer grows to 1000 after the first 100 bytes, a read of 0 ends the loop, and the
    // result is cut back to 100.
    if (got == bytes.size()) {
      if (got >= limit) {
        // Full to the limit: one byte more makes the file too long.
        char more = 0;
        ssize_t n = system_calls().read(fd, &more, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 0) return std::nullopt;
        break;
      }
      bytes.resize(std::min(limit, got + (1 << 16)));
    }
    ssize_t n = system_calls().read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::optional<std::string> read_regular(const std::string& path, bool follow_links, std::size_t limit) {
  Descriptor d;
  struct stat st {};
  int error = 0;
  if (open_for_reading(path, follow_links, d, st, error) != Opened::regular) return std::nullopt;
  return read_open_file(d.fd, static_cast<std::size_t>(st.st_size), limit);
}

}  // namespace

std::optional<std::string> read_regular_file(const std::string& path, std::size_t limit) {
  return read_regular(path, false, limit);
}

void remove_file(const std::string& path) { system_calls().unlink(path.c_str()); }

// "a/b" gives "a", "/b" gives "/", and "b" gives ".", so the result can always be opened as a
// directory name.
std::string dir_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

std::string base_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Target target_at(const std::string& path) { return Target{path, dir_of(path), base_of(path)}; }

}  // namespace

Target resolve_target(const std::string& file) {
  std::string path = file;
  // A chain of links is followed to its end, also when that end does not exist yet.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (system_calls().lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target_at(path);
    char resolved[PATH_MAX];
    // realpath needs the whole chain to exist. When it fails, one link is read by hand and the
    // loop looks again.
    if (system_calls().realpath(path.c_str(), resolved) != nullptr) return target_at(resolved);
    char link[PATH_MAX];
    ssize_t n = system_calls().readlink(path.c_str(), link, sizeof link - 1);
    if (n < 0) return target_at(path);
    std::string next(link, static_cast<std::size_t>(n));
    // A relative link counts from the directory of the link itself: "data/x" pointing to "../y"
    // becomes "data/../y".
    path = next.front() == '/' ? next : dir_of(path) + "/" + next;
  }
  return target_at(path);
}

mode_t data_mode() {
  mode_t mode = 0777;
  bool any = false;
  for (const char* file : store::kDataFiles) {
    struct stat st {};
    if (system_calls().stat(file, &st) == 0) {
      // Only bits common to all files found survive: 0644 and 0640 give 0640.
      mode &= st.st_mode & 0777;
      any = true;
    }
  }
  if (any) return mode;
  // The umask can only be read by setting it, so it is 0 until the next call restores it. A mask
  // of 022 gives 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return system_calls().stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : data_mode();
}

// Made once and then fixed, so temporary_of gives the same name for the same target throughout a
// run.
const std::string& run_id() {
  static const std::string id = [] {
    std::random_device random;
    char text[64];
    std::snprintf(text, sizeof text, "%ld-%08x%08x", static_cast<long>(::getpid()), random(), random());
    return std::string(text);
  }();
  return id;
}

std::string temporary_of(const Target& t) {
  return t.dir + "/" + t.base + ".tarvel-" + run_id() + ".tmp";
}

bool is_temporary_of(std::string_view name, std::string_view base) {
  std::string_view prefix = ".tarvel-";
  std::string_view suffix = ".tmp";
  // At least one character must stand for the run: for a base of 1 character, 1 + 8 + 4 = 13 is
  // too short. Which run it was is not checked, so leftovers of earlier runs match too.
  if (name.size() <= base.size() + prefix.size() + suffix.size()) return false;
  return name.substr(0, base.size()) == base && name.substr(base.size(), prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix;
}

std::string date_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
  return text;
}

// Only the form is checked, not whether the date exists. A bare stamp has N = 1.
std::optional<DatedName> parse_dated_name(std::string_view name, std::size_t max_digits) {
  constexpr std::string_view kPattern = "dddd-dd-dd_dd-dd-dd";
  if (name.size() < kPattern.size()) return std::nullopt;
  for (std::size_t i = 0; i < kPattern.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : name[i] != kPattern[i]) return std::nullopt;
  }
  DatedName parsed{std::string(name.substr(0, kPattern.size())), 1};
  std::string_view rest = name.substr(kPattern.size());
  if (rest.empty()) return parsed;
  // `max_digits` also bounds the number built below, and refusing a leading zero leaves each N one
  // spelling.
  if (rest.size() < 2 || rest.size() > max_digits + 1 || rest[0] != '-' || rest[1] == '0') return std::nullopt;
  parsed.n = 0;
  for (char c : rest.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    parsed.n = parsed.n * 10 + static_cast<unsigned long>(c - '0');
  }
  // "-1" is refused because the plain stamp already means 1; "-12" builds 1, then 12, and passes.
  return parsed.n >= 2 ? std::optional(parsed) : std::nullopt;
}

std::string dated_name_text(const DatedName& name) {
  return name.n == 1 ? name.stamp : name.stamp + "-" + std::to_string(name.n);
}

// A missing name is an answer, not a failure: `regular` is false and no errno is returned.
Failure look_for_regular_file(const std::string& path, bool& regular) {
  struct stat st {};
  regular = false;
  if (system_calls().lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Failure() : Failure(errno);
  regular = S_ISREG(st.st_mode);
  return std::nullopt;
}

bool is_regular_file(const std::string& path) {
  bool regular = false;
  look_for_regular_file(path, regular);
  return regular;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return system_calls().lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string hex(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

Failure copy_file(const std::string& from, const std::string& to) {
  Descriptor in(system_calls().open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
  if (in.fd < 0) return errno;
  Descriptor out(create_exclusive(to, mode_of(from)));
  // This return comes before the clean-up below, so a file that already had the name `to` is not
  // removed.
  if (out.fd < 0) return errno;
  std::unique_ptr<char[]> block(new char[1 << 16]);
  Failure failure;
  for (;;) {
    ssize_t n = system_calls().read(in.fd, block.get(), 1 << 16);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    failure = write_all(out.fd, std::string_view(block.get(), static_cast<std::size_t>(n)));
    if (failure) break;
  }
  // The copy keeps the time its bytes were written, as a link would: the history tells
  // by it when a version was saved.
  struct stat st {};
  // The times are set after the last write, which would change them again, and before the fsync,
  // so that it covers them. Failing to set them does not fail the copy.
  if (!failure && system_calls().fstat(in.fd, &st) == 0) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    system_calls().futimens(out.fd, times);
  }
  if (!failure && system_calls().fsync(out.fd) != 0) failure = errno;
  // close runs even after an earlier failure, but the first errno is the one kept.
  if (!out.close() && !failure) failure = errno;
  if (failure) remove_file(to);
  return failure;
}

std::optional<std::string> read_file(const std::string& path) { return read_regular(path, true, SIZE_MAX); }

// An empty identity can mean missing, not regular or unreadable; only the last sets `failure`.
// Size and hash come from one descriptor, so a rename over the path meanwhile cannot mix two
// files.
store::FileIdentity identify_file(const std::string& path, bool with_hash, int* failure) {
  Descriptor d;
  struct stat st {};
  int error = 0;
  if (failure != nullptr) *failure = 0;
  const Opened opened = open_for_reading(path, true, d, st, error);
  if (opened == Opened::unreadable && failure != nullptr) *failure = error;
  if (opened != Opened::regular) return store::FileIdentity{};
  store::FileIdentity id = store::identity_of(st);
  if (!with_hash) return id;
  const std::optional<std::uint64_t> hash = store::hash_of_reads(seam_reads(d.fd));
  if (!hash) {
    if (failure != nullptr) *failure = errno;
    return store::FileIdentity{};
  }
  id.hash = *hash;
  return id;
}

Kept keep_aside(const std::string& path) {
  const std::string stamp = path + "." + date_stamp();
  for (int n = 1; n < 1000; ++n) {
    std::string name = n == 1 ? stamp : stamp + "-" + std::to_string(n);
    // link itself refuses a taken name, so no separate check is needed that another process could
    // overtake. The names tried are the plain stamp, then "-2" up to "-999".
    if (system_calls().link(path.c_str(), name.c_str()) == 0) {
      if (Failure f = flush_directory(dir_of(path))) return Kept{"", *f};
      return Kept{name, 0};
    }
    if (errno == EEXIST) continue;
    // A file system without hard links: the bytes are copied instead.
    Failure f = copy_file(path, name);
    if (f && *f == EEXIST) continue;
    if (f) return Kept{"", *f};
    if (Failure d = flush_directory(dir_of(path))) return Kept{"", *d};
    return Kept{name, 0};
  }
  return Kept{"", EEXIST};
}

}  // namespace disk
