// What the parts of the register set on disk share: checked writes, flushed directories,
// and the names of the files beside the data files.
// Only src/disk includes this header.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/datafile.h"

namespace disk {

inline constexpr const char* kCommitRecord = "tarvel.commit";
// No commit record is this long.
inline constexpr std::size_t kCommitRecordLimit = 1u << 20;

// What a commit record decides: each temporary, renamed over its target, holds the bytes
// of this size and hash (in the order of the data files).
struct CommitEntry {
  std::string temporary;
  std::string target;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
};

struct CommitRecord {
  std::vector<CommitEntry> files;
  std::string journal;  // empty when the run kept none
  // The generation keeping the version replaced, under its staging name and the name it
  // takes; empty when the save keeps none.
  std::string generation_staging;
  std::string generation;
};

// The record read back from its text; nothing when it is torn or not one of ours. A
// record may hold lines of what else a save does (those a later version writes): a save
// completed here refuses such a record, a reader passes over them, since all it needs is
// the record's decision about the data files (the whole record is checked either way).
enum class UnknownLines { refuse, pass_over };
std::optional<CommitRecord> parse_commit(std::string_view text,
                                         UnknownLines unknown = UnknownLines::refuse);

// Closes a descriptor (through the seam) when it goes out of scope.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
  // Closes now; false when the close reports a failed write.
  bool close();
};

// The outcome of a step: nothing, or the errno it failed with.
using Failure = std::optional<int>;

// Writes all of `bytes`, retrying short writes.
Failure write_all(int fd, std::string_view bytes);
// Flushes the directory, so that the entries renamed or removed in it are on the disk.
Failure flush_directory(const std::string& dir);
// Creates a new file exclusively, never through a symbolic link, with exactly `mode`.
// The descriptor, or -1 with errno set (and then no file is left).
int create_exclusive(const std::string& path, mode_t mode);
// Opens a file for reading without ever blocking on a FIFO, symbolic links followed or
// not; `st` is what its fstat tells, `error` why it could not be opened or looked at.
enum class Opened { regular, missing, unreadable, not_regular };
Opened open_for_reading(const std::string& path, bool follow_links, Descriptor& d, struct stat& st,
                        int& error);
// The reads of an open descriptor through the seam, for the store's loading and checking.
store::ReadBytes seam_reads(int fd);
// Whether the open file looks like UTF-8, its bytes read again from their start through
// the seam (for a file with faults of its lines).
store::LooksUtf8 look_again(int fd);
// The names in a directory but "." and ".."; the errno when it cannot be listed (whole).
struct Entries {
  std::vector<std::string> names;
  std::optional<int> failure;
};
Entries read_entries(const std::string& dir);
// The bytes of a regular file that is no symbolic link; nothing when there is none, it
// cannot be read, or it is longer than `limit`.
std::optional<std::string> read_regular_file(const std::string& path, std::size_t limit);
// The bytes of a regular file, symbolic links followed; nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);
// A copy of `from` under the new name `to` (created exclusively, with the permissions of
// `from`), flushed; the errno when it fails, and then nothing of `to` is left.
Failure copy_file(const std::string& from, const std::string& to);
// Removes a file through the seam, ignoring a name that is already gone.
void remove_file(const std::string& path);

// The directory of a path ("." for a bare name).
std::string dir_of(const std::string& path);

// Where a data file's bytes really live: a data file that is a symbolic link is written
// through it, its target replaced in the target's directory.
struct Target {
  std::string path;  // the file to replace
  std::string dir;   // its directory
  std::string base;  // its name in that directory
};
Target resolve_target(const std::string& file);

// The permissions of the files beside the data files: those every existing data file
// has (never wider than any of them); 0666 less the umask when none exists.
mode_t data_mode();
// The permissions of one existing file, or data_mode() when it does not exist.
mode_t mode_of(const std::string& path);

// A name unique to this run, for temporaries.
const std::string& run_id();
// A temporary of the target: "<base>.tarvel-<run>.tmp" beside it.
std::string temporary_of(const Target& t);
// True for a name a save of this program gives a temporary of `base`.
bool is_temporary_of(std::string_view name, std::string_view base);

// The date and time for the names of files kept aside: "YYYY-MM-DD_HH-MM-SS".
std::string date_stamp();
// A name of that form, "-N" after it (N from 2) when the plain one was taken: a
// generation's, the dated part of a kept journal's. Ordered by the stamp, then N.
struct DatedName {
  std::string stamp;
  unsigned long n = 1;
  bool operator<(const DatedName& o) const { return stamp != o.stamp ? stamp < o.stamp : n < o.n; }
};
// The stamp and N of `name`, N of at most `max_digits` digits; nothing for any other name.
std::optional<DatedName> parse_dated_name(std::string_view name, std::size_t max_digits);
std::string dated_name_text(const DatedName& name);
// A regular file, or a directory, under `path` itself (no symbolic link followed).
bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);
// is_regular_file, told apart from a look that failed: that look's errno, or nothing and
// `regular` says.
Failure look_for_regular_file(const std::string& path, bool& regular);
// The 16 hex digits of a hash, as the commit record and a generation's summary hold it.
std::string hex(std::uint64_t v);
// Keeps the file at `path` under a new name "<path>.<date>" (or "<path>.<date>-N" when
// taken) without changing it: a hard link, or a copy where links cannot be made. The
// name, or the errno.
struct Kept {
  std::string name;
  int error = 0;
};
Kept keep_aside(const std::string& path);

}  // namespace disk
