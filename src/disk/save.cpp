// The save as one unit, in the order of durable steps that disk.h gives: save_version
// calls one function a step (the numbers in their comments are those steps). The data
// files are compared with what was loaded while the temporaries are written, every call
// through the seam. A failure is told for its own file, the first in file order when
// several fail.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "disk/files.h"
#include "disk/history.h"
#include "disk/journal.h"
#include "store/datafile.h"
#include "store/datafile_parse.h"
#include "parallel/parallel.h"
#include "store/store.h"
#include "text/cp866.h"
#include "text/reasons.h"

using namespace text::literals;

namespace disk {
namespace {

// ---- The commit record ----

constexpr std::string_view kCommitHeader = "tarvel-commit 1\n";

// A path with its length, so that no byte of it can break the record.
std::string counted(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

std::string commit_text(const CommitRecord& record) {
  std::string text(kCommitHeader);
  for (const CommitEntry& f : record.files) {
    text += "file " + std::to_string(f.size) + " " + hex(f.hash) + " " + counted(f.temporary) +
            " " + counted(f.target) + "\n";
  }
  if (!record.journal.empty()) text += "journal " + counted(record.journal) + "\n";
  if (!record.generation.empty()) {
    text += "generation " + counted(record.generation_staging) + " " + counted(record.generation) + "\n";
  }
  return text + "end " + hex(store::ContentHash::of(text)) + "\n";
}

// Reads the record back; nothing when it is torn or not one of ours.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text) : text_(text) {}
  bool word(std::string_view w) {
    if (text_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }
  bool number(std::uint64_t& out, int base) {
    std::size_t start = pos_;
    out = 0;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      int digit = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) break;
      out = out * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
      ++pos_;
    }
    return pos_ > start && pos_ - start <= 20;
  }
  bool counted_text(std::string& out) {
    std::uint64_t length = 0;
    if (!number(length, 10) || !word(":") || length > text_.size() - pos_) return false;
    out = std::string(text_.substr(pos_, length));
    pos_ += length;
    return true;
  }
  // Passes over the rest of the line; false when there is no line end.
  bool skip_line() {
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) return false;
    pos_ = end + 1;
    return true;
  }
  bool ahead(std::string_view w) const { return text_.substr(pos_, w.size()) == w; }
  std::size_t pos() const { return pos_; }
  bool at_end() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<CommitRecord> parse_commit(std::string_view text, UnknownLines unknown) {
  RecordReader r(text);
  CommitRecord record;
  if (!r.word(kCommitHeader)) return std::nullopt;
  for (;;) {
    if (r.word("file ")) {
      CommitEntry f;
      if (!(r.number(f.size, 10) && r.word(" ") && r.number(f.hash, 16) && r.word(" ") &&
            r.counted_text(f.temporary) && r.word(" ") && r.counted_text(f.target) &&
            r.word("\n"))) {
        return std::nullopt;
      }
      record.files.push_back(std::move(f));
    } else if (r.word("journal ")) {
      if (!(r.counted_text(record.journal) && r.word("\n"))) return std::nullopt;
    } else if (r.word("generation ")) {
      if (!(r.counted_text(record.generation_staging) && r.word(" ") &&
            r.counted_text(record.generation) && r.word("\n"))) {
        return std::nullopt;
      }
    } else if (unknown == UnknownLines::pass_over && !r.ahead("end ") && r.skip_line()) {
      continue;
    } else {
      break;
    }
  }
  std::size_t body = r.pos();
  std::uint64_t check = 0;
  if (!(r.word("end ") && r.number(check, 16) && r.word("\n") && r.at_end())) return std::nullopt;
  if (store::ContentHash::of(text.substr(0, body)) != check) return std::nullopt;
  return record;
}

namespace {

// The commit record as it stands; nothing when there is none.
std::optional<std::string> read_commit_record() { return read_regular_file(kCommitRecord, kCommitRecordLimit); }

// Flushes every directory in `dirs`; the first failure.
Failure flush_directories(const std::set<std::string>& dirs) {
  Failure first;
  for (const auto& dir : dirs) {
    Failure f = flush_directory(dir);
    if (f && !first) first = f;
  }
  return first;
}

// The data files a save replaces, held open across their renames and let go side by side
// once all are renamed: letting a large file's pages go takes as long as its rename would
// take otherwise, one after the other. Everything is let go before the save returns.
class Replaced {
 public:
  Replaced() = default;
  Replaced(const Replaced&) = delete;
  Replaced& operator=(const Replaced&) = delete;
  ~Replaced() { wait(); }
  // A file that cannot be opened is simply not held.
  void hold(const std::string& path) {
    const int fd = system_calls().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0);
    if (fd >= 0) held_.push_back(fd);
  }
  void let_go() {
    for (const int fd : held_) closing_.run([fd] { system_calls().close(fd); });
    held_.clear();
  }
  void wait() {
    let_go();
    closing_.wait();
  }

 private:
  std::vector<int> held_;
  parallel::Beside closing_;
};

// Step 5: the generation takes its name (once a data file is new, the version it
// replaced is kept), the temporaries are renamed over the data files, and their
// directories flushed. A temporary already renamed is gone. The save that has just
// written the temporaries holds the files they replace open across the renames. The
// history never fails the data files: a generation that cannot take its name is dropped,
// and `history_problem` says why.
Failure place_files(const CommitRecord& record, bool hold_replaced, std::string& history_problem) {
  if (!record.generation.empty()) {
    if (auto problem = place_generation(record.generation_staging, record.generation)) {
      history_problem = *problem;
    }
  }
  std::set<std::string> dirs{"."};
  Failure first;
  Replaced replaced;
  if (hold_replaced) {
    for (const CommitEntry& f : record.files) replaced.hold(f.target);
  }
  for (const CommitEntry& f : record.files) {
    dirs.insert(dir_of(f.target));
    // A temporary that is gone was renamed already; one that cannot be looked at is not
    // taken for gone.
    bool there = false;
    if (Failure look = look_for_regular_file(f.temporary, there)) {
      if (!first) first = look;
      continue;
    }
    if (!there) continue;
    if (system_calls().rename(f.temporary.c_str(), f.target.c_str()) != 0 && !first) first = errno;
  }
  replaced.let_go();
  if (first) return first;
  if (Failure f = flush_directories(dirs)) return f;
  // The generation's new name: where the history cannot be flushed, the generation stands
  // all the same, and a crash before a later flush leaves it under its staging name, which
  // the next start-up drops: the history may lose a version, the data files never wait.
  if (!record.generation.empty()) flush_directory(kHistoryDirectory);
  return std::nullopt;
}

// The files are new and on the disk. What follows only tidies up: a crash before it is
// done leaves a record whose temporaries are gone, which the next start-up completes.

// Step 6: the journal's removal is on the disk before the record's: a journal without its
// record would be taken for one of the new files' and called foreign.
void remove_saved_journal(const CommitRecord& record) {
  if (record.journal.empty()) return;
  remove_file(record.journal);
  flush_directory(dir_of(record.journal));
}

// Step 7.
void remove_commit_record() {
  remove_file(kCommitRecord);
  flush_directory(".");
}

// Steps 5 to 7 of a decided save; a start-up has checked the files first
// (interrupted_save).
Failure complete_commit(const CommitRecord& record, bool hold_replaced, std::string& history_problem) {
  if (Failure f = place_files(record, hold_replaced, history_problem)) return f;
  remove_saved_journal(record);
  remove_commit_record();
  return std::nullopt;
}

// How a start-up finds a file a decided save names: still under its temporary's name with
// the bytes the record names, already renamed over its target (the target has them), or
// neither; or it cannot tell, a file there failing to be looked at or read (`error`). A
// file it cannot tell is neither found nor missing: some of the others may be renamed
// already, and a roll back would leave the files mixed.
enum class Written { temporary, in_place, missing, untold };
Written find_written(const CommitEntry& f, int& error) {
  auto has_record_bytes = [&](const store::FileIdentity& id) {
    return id.present && id.size == f.size && id.hash == f.hash;
  };
  bool temporary = false;
  if (Failure look = look_for_regular_file(f.temporary, temporary)) {
    error = *look;
    return Written::untold;
  }
  store::FileIdentity id = identify_file(temporary ? f.temporary : f.target, true, &error);
  if (error != 0) return Written::untold;
  if (!has_record_bytes(id)) return Written::missing;
  return temporary ? Written::temporary : Written::in_place;
}

// Undoes a decided save one of whose files is missing: the temporaries and the generation
// it made go, then the record. The journal of the run stays: its changes are not in the
// files. (Every temporary's name is on the disk before the record, and no rename comes
// before every file is found: a save rolled back has renamed nothing. A file found in place
// is one whose bytes the save did not change.)
void roll_back(const CommitRecord& record) {
  std::set<std::string> dirs{"."};
  for (const CommitEntry& f : record.files) {
    dirs.insert(dir_of(f.temporary));
    if (is_regular_file(f.temporary)) remove_file(f.temporary);
  }
  if (!record.generation.empty()) {
    // Under its own name only when its rename happened: the name was free before the save.
    if (is_directory(record.generation_staging)) {
      remove_generation(record.generation_staging);
    } else {
      remove_generation(record.generation);
    }
    flush_directory(kHistoryDirectory);
  }
  flush_directories(dirs);
  remove_file(kCommitRecord);
  flush_directory(".");
}

// A decided save found at start-up (or left by a save of this run whose renames failed):
// completed when every file it names is there, rolled back when one is missing.
Failure finish_interrupted(const CommitRecord& record, std::string& history_problem, bool& completed) {
  completed = false;
  bool missing = false;
  for (const CommitEntry& f : record.files) {
    int error = 0;
    switch (find_written(f, error)) {
      case Written::untold: return error;  // everything stays for the next attempt
      case Written::missing: missing = true; break;
      case Written::temporary:
      case Written::in_place: break;
    }
  }
  if (missing) {
    roll_back(record);
    return std::nullopt;
  }
  Failure f = complete_commit(record, false, history_problem);
  completed = !f;
  return f;
}

// The data files are those of the record now: a later save compares with them.
void note_saved(const CommitRecord& record) {
  for (std::size_t i = 0; i < record.files.size() && i < store::loaded_files.size(); ++i) {
    store::FileIdentity now = identify_file(record.files[i].target, false);
    if (!now.present) {
      // It cannot be looked at now, but it is the file written: its bytes are known.
      now.present = true;
      now.size = record.files[i].size;
    }
    now.hash = record.files[i].hash;
    // Its bytes are taken for those written, not read: a later save reads them.
    now.settled = false;
    store::loaded_files[i] = now;
  }
}

// Removes every temporary a save of this program left beside the data files.
void remove_stray_temporaries() {
  for (const char* file : store::kDataFiles) {
    Target t = resolve_target(file);
    // What part of a listing that fails shows is tidied; the rest waits for the next start.
    bool removed = false;
    for (const std::string& name : read_entries(t.dir).names) {
      std::string path = t.dir + "/" + name;
      if (is_temporary_of(name, t.base) && is_regular_file(path)) {
        remove_file(path);
        removed = true;
      }
    }
    if (removed) flush_directory(t.dir);
  }
}

// ---- Writing ----

// What a save writes: the three persistent stores, or the files of a generation brought
// back.
struct Source {
  const Generation* generation = nullptr;
  // The generation's files as they were brought back, for the count of what the save adds
  // and removes (each file's own thread fills its own).
  std::array<std::string, 3>* brought_back = nullptr;
};

// Lines put together one after the other in room that is never filled beforehand: a
// line costs its own bytes and nothing more.
class LineBuffer {
 public:
  template <class R>
  void add(const R& r) {
    const std::size_t room = store::line_room(r);
    if (capacity_ - size_ < room) grow(size_ + room);
    size_ = static_cast<std::size_t>(store::write_line(bytes_.get() + size_, r) - bytes_.get());
  }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  std::string_view text() const { return {bytes_.get(), size_}; }

 private:
  void grow(std::size_t at_least) {
    const std::size_t capacity = std::max(at_least, 2 * capacity_);
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    capacity_ = capacity;
  }
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0, capacity_ = 0;
};

// Large stores are put into text in batches of this many records, this many batches
// formatted ahead of the one being written.
constexpr std::size_t kBatch = 1 << 13, kBatchesInFlight = 3;
bool formatted_in_batches(std::size_t records) { return records > kBatch / 4; }

// The cores that format one large store's lines. Each large store is written on a thread
// of its own, side by side: only where there are more cores than such stores do the
// others help format each one (on two cores, the two large registers formatted each on
// its own thread are saved in about a sixth less time than with helpers on both).
std::size_t formatting_cores() {
  const std::size_t cores = parallel::usable_cores();
  std::size_t large = 0;
  for (std::size_t records : {store::supplier_store.size(), store::buyer_store.size(), store::network_store.size()}) {
    if (formatted_in_batches(records)) ++large;
  }
  return cores > large ? cores : 1;
}

// A slice of a batch: its records taken in store order, then their lines. On a cache line
// of its own: the slices are formatted side by side, and a text's size changes with every
// line.
template <class R>
struct alignas(64) Slice {
  std::vector<const R*> records;
  LineBuffer lines;
};

// The store's lines in a new temporary beside the target, not yet flushed: its
// descriptor goes to `d`, its size and hash into `entry`, its records into `records`.
// Large stores are put into text in batches of records, each batch in as many slices as
// formatting_cores(), formatted side by side, a few batches ahead of the one being written;
// the slices are written in order, every write from this file's thread through the seam.
template <class R>
Failure write_temporary(const Target& target, store::RecordStore<R>& s, CommitEntry& entry,
                        Descriptor& d, std::uint64_t& records) {
  entry.temporary = temporary_of(target);
  entry.target = target.path;
  records = s.size();
  d.fd = create_exclusive(entry.temporary, mode_of(target.path));
  if (d.fd < 0) return errno;
  store::ContentHash hash;
  Failure failure;
  auto put = [&](std::string_view text) {
    if (failure || text.empty()) return;
    failure = write_all(d.fd, text);
    hash.update(text);
    entry.size += text.size();
  };
  store::StoreWalk<R> walk(s);
  const std::size_t cores = formatting_cores();
  if (cores > 1 && formatted_in_batches(s.size())) {
    // While one slice is written, the next ones are formatted; a failed write ends the
    // making of slices.
    const std::size_t slice = (kBatch + cores - 1) / cores;
    parallel::run_in_order<Slice<R>>(
        cores, kBatchesInFlight * cores,
        [&](Slice<R>& b) {
          b.records.clear();
          while (b.records.size() < slice) {
            const R* r = walk.next();
            if (r == nullptr) break;
            b.records.push_back(r);
          }
          return !b.records.empty();
        },
        [](Slice<R>& b) {
          b.lines.clear();
          for (const R* r : b.records) b.lines.add(*r);
        },
        [&](Slice<R>& b) {
          put(b.lines.text());
          return !failure;
        });
  } else {
    constexpr std::size_t kBlock = 1 << 16;
    LineBuffer block;
    while (!failure) {
      const R* r = walk.next();
      if (r != nullptr) block.add(*r);
      if (block.size() >= kBlock || r == nullptr) {
        put(block.text());
        block.clear();
      }
      if (r == nullptr) break;
    }
  }
  entry.hash = hash.digest();
  return failure;
}

// A generation's file, byte for byte, in a new temporary (empty for a file it lacks).
Failure copy_temporary(const Target& target, const Generation& g, std::size_t i, CommitEntry& entry,
                       Descriptor& d, std::string& brought_back) {
  entry.temporary = temporary_of(target);
  entry.target = target.path;
  d.fd = create_exclusive(entry.temporary, mode_of(target.path));
  if (d.fd < 0) return errno;
  // Brought back from its copy or its differences, checked against its summary.
  std::optional<std::string> read = generation_bytes(g, i);
  if (!read) return EIO;
  brought_back = std::move(*read);
  entry.size = brought_back.size();
  entry.hash = store::ContentHash::of(brought_back);
  return write_all(d.fd, brought_back);
}

Failure write_temporary(std::size_t i, const Source& source, const Target& target, CommitEntry& entry,
                        Descriptor& d, std::uint64_t& records) {
  if (source.generation != nullptr) {
    const Generation& g = *source.generation;
    records = g.kept[i].records;
    return copy_temporary(target, g, i, entry, d, (*source.brought_back)[i]);
  }
  switch (i) {
    case 0: return write_temporary(target, store::supplier_store, entry, d, records);
    case 1: return write_temporary(target, store::buyer_store, entry, d, records);
    default: return write_temporary(target, store::network_store, entry, d, records);
  }
}

// Flushes a temporary and closes it: the failure of either.
Failure flush_and_close(Descriptor& d) {
  Failure f;
  if (system_calls().fsync(d.fd) != 0) f = errno;
  if (!d.close() && !f) f = errno;
  return f;
}

// The flushes of the temporaries, each with its close, on threads of their own (or on
// this one where a thread cannot be started). Once wait() has returned, failures[i] is
// the failure of file i's temporary: its flush's, or the one its writing put there.
class Flushes {
 public:
  Flushes() = default;
  Flushes(const Flushes&) = delete;
  Flushes& operator=(const Flushes&) = delete;
  ~Flushes() { wait(); }

  void start(std::size_t i, Descriptor& d) {
    const int fd = d.fd;
    d.fd = -1;  // the flush closes it
    flushing_.run([this, i, fd] {
      Descriptor closing(fd);
      failures[i] = flush_and_close(closing);
    });
  }
  void wait() { flushing_.wait(); }

  std::array<Failure, 3> failures;

 private:
  parallel::Beside flushing_;
};

Failure write_commit_record(const CommitRecord& record) {
  Descriptor d(create_exclusive(kCommitRecord, data_mode()));
  if (d.fd < 0) return errno;
  Failure failure = write_all(d.fd, commit_text(record));
  if (!failure && system_calls().fsync(d.fd) != 0) failure = errno;
  if (!d.close() && !failure) failure = errno;
  if (!failure) failure = flush_directory(".");
  return failure;
}

// Whether the target may be replaced: a file the user may not write is not replaced
// behind that permission (root included). The reason when not.
Failure refusal_to_replace(const Target& t) {
  struct stat st {};
  if (system_calls().stat(t.path.c_str(), &st) != 0) return errno == ENOENT ? std::nullopt : Failure(errno);
  if (system_calls().access(t.path.c_str(), W_OK) != 0) return errno;
  if ((st.st_mode & 0222) == 0) return EACCES;
  return std::nullopt;
}

// The data file on disk when it is no longer the one loaded (its identity, hash
// included); nothing when it is, or when it is gone. Sizes first; where they agree, the
// hash of the bytes decides.
std::optional<store::FileIdentity> changed_since_loaded(const store::FileIdentity& now,
                                                        const store::FileIdentity& loaded) {
  if (!now.present) return std::nullopt;  // gone: nothing of it to keep
  if (loaded.present && now.size == loaded.size && now.hash == loaded.hash) return std::nullopt;
  return now;
}

// The data file as it is on disk now, its hash included, to be compared with `loaded`. A
// file loaded when its change time had settled, found again as the same file with the same
// size, modification and change time, has not been written since (every write moves the
// change time on), so its bytes are those loaded; any other is read and hashed. `failure`
// gets the errno of a file that is there but cannot be read (0 otherwise).
store::FileIdentity on_disk_now(const std::string& path, const store::FileIdentity& loaded, int& failure) {
  failure = 0;
  if (loaded.present && loaded.settled) {
    struct stat st {};
    if (system_calls().stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      store::FileIdentity now = store::identity_of(st);
      if (now.device == loaded.device && now.inode == loaded.inode && now.size == loaded.size &&
          now.mtime_ns == loaded.mtime_ns && now.ctime_ns == loaded.ctime_ns) {
        now.hash = loaded.hash;
        return now;
      }
    }
  }
  return identify_file(path, true, &failure);
}

VersionFile version_file(const store::FileIdentity& id, std::uint64_t records) {
  return VersionFile{id.present, id.present ? id.size : 0, id.present ? id.hash : 0, records};
}

// A version kept aside earlier in this run (a save that failed later) is not kept again.
std::array<store::FileIdentity, 3> kept_versions;

}  // namespace

std::optional<std::string> recover_interrupted_save(std::string* history_problem) {
  std::string history;
  if (auto text = read_commit_record()) {
    if (auto record = parse_commit(*text)) {
      bool completed = false;
      if (Failure f = finish_interrupted(*record, history, completed)) {
        return "Не удалось завершить прерванное сохранение: "_cp + text::to_cp866(text::system_reason(*f));
      }
    } else {
      // Torn: the save stopped before it was decided.
      remove_file(kCommitRecord);
      flush_directory(".");
    }
  }
  remove_stray_temporaries();
  remove_history_leftovers();
  if (history_problem != nullptr) *history_problem = history;
  return std::nullopt;
}

namespace {

// Step 1: the temporaries written beside the data files and flushed, their entries in the
// record and their records counted; whether all were written (else `flushes` holds the
// failures, once waited for). With more than one core the files are written side by side,
// each written and flushed on a thread of its own (the last on this one), so that the two
// large registers take as long as one; on one core one after the other, each flushed on a
// thread of its own while the next one is written.
bool write_temporaries(const Source& source, const std::array<Target, 3>& targets, CommitRecord& record,
                       std::array<std::uint64_t, 3>& records, Flushes& flushes) {
  bool written = true;
  if (parallel::usable_cores() > 1) {
    record.files.resize(targets.size());
    auto write_and_flush = [&](std::size_t i) {
      Descriptor d;
      try {
        flushes.failures[i] = write_temporary(i, source, targets[i], record.files[i], d, records[i]);
      } catch (const std::bad_alloc&) {
        flushes.failures[i] = ENOMEM;
      }
      if (!flushes.failures[i]) flushes.failures[i] = flush_and_close(d);
    };
    parallel::run_jobs(targets.size(), targets.size(), write_and_flush);
    for (const Failure& f : flushes.failures) written = written && !f;
  } else {
    for (std::size_t i = 0; written && i < targets.size(); ++i) {
      record.files.emplace_back();
      Descriptor d;
      flushes.failures[i] = write_temporary(i, source, targets[i], record.files.back(), d, records[i]);
      written = !flushes.failures[i];
      if (written) flushes.start(i, d);
    }
  }
  return written;
}

// Step 2's generation: the version on disk, `kept`, made a generation of the history under
// its staging name and named in the record; the reason (CP866) when it cannot be, and then
// the save goes on without it. The records of the version kept, and what the save adds and
// removes, are counted during the run where that can be trusted, else from the files.
std::string stage_generation(const Source& source, const std::array<Target, 3>& targets,
                             const std::array<store::FileIdentity, 3>& on_disk, Version kept,
                             const Version& wrote, CommitRecord& record) {
  std::array<std::uint64_t, 3> added{}, removed{};
  std::array<std::string, 3> paths;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    paths[i] = targets[i].path;
    std::optional<Counted> counted;
    if (source.generation == nullptr) counted = counted_changes(i, on_disk[i]);
    if (counted) {
      kept[i].records = counted->records_before;
      added[i] = counted->added;
      removed[i] = counted->removed;
    } else if (source.generation != nullptr) {
      // The version brought back is at hand: only the file on disk is read.
      if (auto older = on_disk[i].present ? read_file(targets[i].path) : std::optional(std::string())) {
        Differences d = count_differences_of(*older, (*source.brought_back)[i]);
        kept[i].records = on_disk[i].present ? d.records_older : 0;
        added[i] = d.added;
        removed[i] = d.removed;
      }
    } else if (auto d = count_differences(targets[i].path, record.files[i].temporary, LinesOf::this_program)) {
      kept[i].records = on_disk[i].present ? d->records_older : 0;
      added[i] = d->added;
      removed[i] = d->removed;
    }
  }
  // The files written as a look tells them, so that a listing knows them unchanged
  // without reading them.
  std::array<Generation::Stamp, 3> stamps{};
  for (std::size_t i = 0; i < targets.size(); ++i) {
    struct stat st {};
    if (system_calls().lstat(record.files[i].temporary.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      stamps[i] = Generation::Stamp{true, static_cast<std::uint64_t>(st.st_dev),
                                    static_cast<std::uint64_t>(st.st_ino),
                                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                                        st.st_mtim.tv_nsec};
    }
  }
  NewGeneration generation;
  if (auto failure = make_generation(paths, kept, wrote, added, removed, stamps, generation)) return *failure;
  record.generation_staging = generation.staging;
  record.generation = generation.final;
  return "";
}

// Where a save stopped: the file at fault and the system's error.
struct Fault {
  std::string file;
  int error = 0;
};
using StepFault = std::optional<Fault>;

// One save as it goes through its steps.
struct Save {
  explicit Save(const Source& s) : source(s) {}
  const Source& source;
  std::array<Target, 3> targets;
  CommitRecord record;
  std::array<std::uint64_t, 3> records{};      // the records of each file written
  std::array<store::FileIdentity, 3> on_disk;  // the data files as found beside step 1
  std::array<int, 3> unreadable{};             // the error of one that could not be read
  Version kept, wrote;
  // Held from the generation's making to its placing: a prune beside waits meanwhile.
  std::optional<HistoryLock> history_lock;
  SaveResult result;
};

// Before step 1: a save of this run whose renames failed is completed first; and the
// data files that may not be replaced refuse the save.
StepFault complete_earlier_save_and_resolve(Save& save) {
  if (auto text = read_commit_record()) {
    auto record = parse_commit(*text);
    if (!record) return Fault{kCommitRecord, EEXIST};
    std::string history_problem;
    bool completed = false;
    if (Failure f = finish_interrupted(*record, history_problem, completed)) return Fault{kCommitRecord, *f};
    if (completed) note_saved(*record);
  }
  for (std::size_t i = 0; i < save.targets.size(); ++i) {
    save.targets[i] = resolve_target(store::kDataFiles[i]);
    if (Failure f = refusal_to_replace(save.targets[i])) return Fault{store::kDataFiles[i], *f};
  }
  return std::nullopt;
}

// Step 1 begun: the temporaries written, their flushes running in `flushes`, while the
// files on disk are looked at (one that must be read and hashed takes as long as writing
// it); whether all were written.
bool start_temporaries(Save& save, Flushes& flushes) {
  parallel::Beside comparing;
  comparing.run([&] {
    for (std::size_t i = 0; i < save.targets.size(); ++i) {
      save.on_disk[i] = on_disk_now(save.targets[i].path, store::loaded_files[i], save.unreadable[i]);
    }
  });
  const bool written = write_temporaries(save.source, save.targets, save.record, save.records, flushes);
  comparing.wait();
  for (std::size_t i = 0; written && i < save.targets.size(); ++i) {
    save.kept[i] = version_file(save.on_disk[i], 0);
    save.wrote[i] = VersionFile{true, save.record.files[i].size, save.record.files[i].hash, save.records[i]};
  }
  return written;
}

// Step 1 ended: the first failure of a temporary, in file order.
StepFault end_temporaries(Flushes& flushes) {
  flushes.wait();
  for (std::size_t i = 0; i < flushes.failures.size(); ++i) {
    if (flushes.failures[i]) return Fault{store::kDataFiles[i], *flushes.failures[i]};
  }
  return std::nullopt;
}

// Step 2, while the flushes run: each data file changed since it was loaded kept aside,
// then the version on disk staged as a generation (the save goes on without one it cannot
// make, and says why).
StepFault keep_replaced_version(Save& save) {
  // A file on disk that cannot be read can be told neither unchanged nor kept: it stays.
  for (std::size_t i = 0; i < save.targets.size(); ++i) {
    if (save.unreadable[i] != 0) return Fault{store::kDataFiles[i], save.unreadable[i]};
  }
  for (std::size_t i = 0; i < save.targets.size(); ++i) {
    auto now = changed_since_loaded(save.on_disk[i], store::loaded_files[i]);
    if (!now || *now == kept_versions[i]) continue;
    Kept kept_aside = keep_aside(save.targets[i].path);
    if (kept_aside.name.empty()) return Fault{store::kDataFiles[i], kept_aside.error};
    kept_versions[i] = *now;
    save.result.kept_aside.push_back(KeptAside{store::kDataFiles[i], kept_aside.name});
  }
  std::string why;
  if (plan_generation(save.kept, save.wrote, why) == GenerationPlan::make) {
    save.history_lock.emplace();
    why = stage_generation(save.source, save.targets, save.on_disk, save.kept, save.wrote, save.record);
  }
  save.result.history_failure = why;
  return std::nullopt;
}

// Step 3: every name the commit record relies on is on the disk before it: the
// temporaries' and the kept-aside files' beside the data files, and the history's own (the
// staged generation's was flushed with the history).
StepFault flush_names(const Save& save) {
  std::set<std::string> dirs{"."};
  for (const Target& t : save.targets) dirs.insert(t.dir);
  if (Failure f = flush_directories(dirs)) return Fault{kCommitRecord, *f};
  return std::nullopt;
}

// Step 4: the commit record on the disk; from here the save is decided.
StepFault decide(const Save& save) {
  if (Failure f = write_commit_record(save.record)) {
    remove_file(kCommitRecord);
    return Fault{kCommitRecord, *f};
  }
  return std::nullopt;
}

// A save that stopped before it was decided leaves nothing behind.
void abandon(const Save& save) {
  for (const CommitEntry& f : save.record.files) remove_file(f.temporary);
  if (!save.record.generation_staging.empty()) remove_history_leftovers();
}

// After step 7: what the run knows of the files saved.
void note_save_done(Save& save) {
  journal_saved();
  note_saved(save.record);
  count_from_saved(store::loaded_files, save.records);
  if (!save.record.generation.empty()) {
    save.result.generation = save.record.generation.substr(std::string(kHistoryDirectory).size() + 1);
  }
}

// Step 8: the oldest generations beyond those kept go once the save stands, and the
// journals kept aside are kept as the history is: the newest few.
void prune_beyond_kept() {
  prune_history(kGenerationsKept);
  prune_kept_journals(kJournalsKept);
}

// A save that did not happen, told by the file at fault and the system's reason.
SaveResult failed_save(SaveResult result, const Fault& fault) {
  result.saved = false;
  result.file = fault.file;
  result.reason = text::to_cp866(text::system_reason(fault.error));
  result.no_room = fault.error == ENOSPC || fault.error == EDQUOT;
  return result;
}

SaveResult save_version(const Source& source) {
  Save save(source);
  auto fail = [&](const Fault& fault) { return failed_save(save.result, fault); };
  if (StepFault f = complete_earlier_save_and_resolve(save)) return fail(*f);
  save.record.journal = journal_path();
  {
    Flushes flushes;
    // 1 is begun, 2 runs while its flushes do, then 1 ends; 3; 4.
    const bool written = start_temporaries(save, flushes);
    StepFault f = written ? keep_replaced_version(save) : std::nullopt;
    if (StepFault g = end_temporaries(flushes); g && !f) f = g;
    if (!f) f = flush_names(save);
    if (!f) f = decide(save);
    if (f) {
      abandon(save);
      return fail(*f);
    }
  }
  // Decided: from here a crash is completed by the next start-up (5 to 7).
  std::string history_problem;
  if (Failure f = complete_commit(save.record, true, history_problem)) {
    SaveResult failed = fail(Fault{kCommitRecord, *f});
    failed.decided = true;
    return failed;
  }
  if (!history_problem.empty()) {
    // The version replaced could not be kept after all; the files are saved.
    save.record.generation.clear();
    save.result.history_failure = history_problem;
  }
  note_save_done(save);
  save.history_lock.reset();
  prune_beyond_kept();
  save.result.saved = true;
  return save.result;
}

}  // namespace

SaveResult save_register_set() { return save_version(Source{}); }

SaveResult restore_generation(const Generation& g) {
  // The files as they are now are those replaced: nothing of them is "changed since
  // loaded", and the save keeps them in the history. One that cannot be read now can be
  // told neither the version replaced nor one changed since: nothing is replaced.
  for (std::size_t i = 0; i < store::kDataFiles.size(); ++i) {
    int failure = 0;
    store::loaded_files[i] = identify_file(resolve_target(store::kDataFiles[i]).path, true, &failure);
    if (failure != 0) return failed_save(SaveResult{}, Fault{store::kDataFiles[i], failure});
  }
  std::array<std::string, 3> brought_back;
  return save_version(Source{&g, &brought_back});
}

}  // namespace disk
