// Reading one save's files without the lock, while a working program may save beside.
//
// A save replaces the three files by renames, between its commit record's appearance and
// its removal, so a reader that opens them one after the other may find some new and
// some old. Each attempt therefore looks before and after, as a seqlock does:
//
//  - A whole commit record: the save is decided. Each file is read from the temporary
//    the record names when that still holds the record's bytes, and otherwise from the
//    data file. The set is one save's when every file read has the record's hash; a set
//    that does not (the record left by a run that crashed) stands when the record and
//    the data files read are still the same afterwards: it is what the start-up of the
//    working program will complete.
//  - No whole record (none, or one being written): the data files are read, each kept
//    open. The set is one save's when afterwards no whole record stands and every name
//    still is the file read. Being held open, none of the files read can have been
//    removed and its inode given to a newer file meanwhile.
//
// Otherwise the files are read again, after a pause that grows, until the patience runs
// out. Nothing is ever written, renamed or removed, and the journal is not read.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "disk/disk.h"
#include "disk/files.h"
#include "parallel/parallel.h"
#include "store/datafile.h"
#include "store/store.h"
#include "text/cp866.h"

using namespace text::literals;

namespace disk {
namespace {

using Clock = std::chrono::steady_clock;

// What the names of the register set are at one moment: the commit record's text and
// the file each data file's name leads to (present false when there is none).
struct Observation {
  std::optional<std::string> record;
  std::array<store::FileIdentity, 3> files;
  bool operator==(const Observation&) const = default;
};

store::FileIdentity identity_at(const char* path) {
  struct stat st {};
  if (system_calls().stat(path, &st) != 0) return store::FileIdentity{};
  return store::identity_of(st);
}

// Two identities of the same file, whatever their hashes.
bool same_file(store::FileIdentity a, store::FileIdentity b) {
  a.hash = 0;
  b.hash = 0;
  return a == b;
}

// A regular file opened for reading through the seam, never blocking on a FIFO: its
// descriptor stays open (and its inode taken) as long as this lives.
struct OpenFile {
  Descriptor d;
  enum class State { opened, missing, unreadable, not_regular } state = State::missing;
  int error = 0;
  store::FileIdentity id;  // from fstat; for a file that cannot be opened, from stat

  OpenFile(const std::string& path, bool follow_links) {
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
    d.fd = system_calls().open(path.c_str(), flags, 0);
    if (d.fd < 0) {
      error = errno;
      struct stat any {};
      if (system_calls().stat(path.c_str(), &any) != 0) return;
      state = State::unreadable;
      id = store::identity_of(any);
      return;
    }
    struct stat st {};
    if (system_calls().fstat(d.fd, &st) != 0) {
      error = errno;
      state = State::unreadable;
      return;
    }
    state = S_ISREG(st.st_mode) ? State::opened : State::not_regular;
    id = store::identity_of(st);
  }
};

// The whole text of the commit record through the seam; nothing when there is none (or
// it cannot be read: then no save can be completed from it either).
std::optional<std::string> commit_record_text() {
  OpenFile f(kCommitRecord, false);
  if (f.state != OpenFile::State::opened || f.id.size > kCommitRecordLimit) return std::nullopt;
  std::string text(static_cast<std::size_t>(f.id.size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = system_calls().read(f.d.fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

Observation observe() {
  Observation o;
  o.record = commit_record_text();
  for (std::size_t i = 0; i < o.files.size(); ++i) o.files[i] = identity_at(store::kDataFiles[i]);
  return o;
}

// What becomes of one file's bytes: loaded into its store, or checked. `reset` undoes a
// load before the file is read again.
class Work {
 public:
  virtual ~Work() = default;
  // Reads the open file; its identity, hash included, or the fault.
  virtual store::StoreLoad take(std::size_t i, const OpenFile& f) = 0;
  // A file that is not there, or cannot be opened.
  virtual store::StoreLoad take_unopened(std::size_t i, const OpenFile& f) {
    store::StoreLoad load;
    const char* file = store::kDataFiles[i];
    if (f.state == OpenFile::State::unreadable) load.fault = store::unreadable_file(file, f.error);
    if (f.state == OpenFile::State::not_regular) load.fault = store::irregular_file(file);
    return load;
  }
  virtual void reset(std::size_t i) = 0;
};

class LoadWork : public Work {
 public:
  store::StoreLoad take(std::size_t i, const OpenFile& f) override {
    const char* file = store::kDataFiles[i];
    switch (i) {
      case 0: return store::load_store(file, f.id, seam_reads(f.d.fd), store::supplier_store, look_again(f.d.fd));
      case 1: return store::load_store(file, f.id, seam_reads(f.d.fd), store::buyer_store, look_again(f.d.fd));
      default: return store::load_store(file, f.id, seam_reads(f.d.fd), store::network_store, look_again(f.d.fd));
    }
  }
  void reset(std::size_t i) override {
    switch (i) {
      case 0: store::remove_all_records(store::supplier_store); break;
      case 1: store::remove_all_records(store::buyer_store); break;
      default: store::remove_all_records(store::network_store); break;
    }
  }
};

class CheckWork : public Work {
 public:
  explicit CheckWork(std::array<store::FileCheck, 3>& checks) : checks_(checks) {}
  store::StoreLoad take(std::size_t i, const OpenFile& f) override {
    checks_[i] = store::check_open_file(store::kDataFiles[i], f.id, seam_reads(f.d.fd),
                                        static_cast<store::Register>(i), look_again(f.d.fd));
    return store::StoreLoad{checks_[i].id, checks_[i].unreadable};
  }
  store::StoreLoad take_unopened(std::size_t i, const OpenFile& f) override {
    store::StoreLoad load = Work::take_unopened(i, f);
    checks_[i] = store::FileCheck{};
    checks_[i].present = load.fault.has_value();
    checks_[i].unreadable = load.fault;
    return load;
  }
  void reset(std::size_t i) override { checks_[i] = store::FileCheck{}; }

 private:
  std::array<store::FileCheck, 3>& checks_;
};

class BytesWork : public Work {
 public:
  explicit BytesWork(std::array<std::string, 3>& bytes) : bytes_(bytes) {}
  store::StoreLoad take(std::size_t i, const OpenFile& f) override {
    store::StoreLoad load;
    load.id = f.id;
    std::string& bytes = bytes_[i];
    try {
      bytes.resize(static_cast<std::size_t>(f.id.size));
      std::size_t got = 0;
      for (;;) {
        if (got == bytes.size()) bytes.resize(bytes.size() + (1 << 16));
        ssize_t n = system_calls().read(f.d.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          load.fault = store::unreadable_file(store::kDataFiles[i], errno);
          break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
      }
      bytes.resize(got);
    } catch (const std::bad_alloc&) {
      load.fault = store::FileFault{store::kDataFiles[i], 0, 0, 1030, "не хватило памяти"_cp};
    }
    if (load.fault) bytes.clear();
    load.id.hash = store::ContentHash::of(bytes);
    return load;
  }
  void reset(std::size_t i) override { bytes_[i].clear(); }

 private:
  std::array<std::string, 3>& bytes_;
};

// One file as an attempt read it: where from, kept open until the attempt is judged.
struct FileRead {
  std::unique_ptr<OpenFile> open;
  bool from_temporary = false;
  store::StoreLoad load;
};

// Reads file i: from the temporary of `entry` when it still holds the bytes the record
// names, from the data file otherwise.
FileRead read_file(std::size_t i, const CommitEntry* entry, Work& work) {
  FileRead r;
  if (entry != nullptr) {
    auto temporary = std::make_unique<OpenFile>(entry->temporary, false);
    if (temporary->state == OpenFile::State::opened && temporary->id.size == entry->size) {
      work.reset(i);
      r.load = work.take(i, *temporary);
      if (!r.load.fault && r.load.id.hash == entry->hash) {
        r.open = std::move(temporary);
        r.from_temporary = true;
        return r;
      }
    }
  }
  r.open = std::make_unique<OpenFile>(store::kDataFiles[i], true);
  work.reset(i);
  r.load = r.open->state == OpenFile::State::opened ? work.take(i, *r.open)
                                                    : work.take_unopened(i, *r.open);
  return r;
}

// What a whole commit record decides about the data files; whatever else it names (a
// later version's lines) is not the reader's business.
std::optional<CommitRecord> decided_by(std::string_view text) {
  return parse_commit(text, UnknownLines::pass_over);
}

// What the last read that stood found, for the read-only program's look for a newer save.
Observation last_read;

// One attempt over the wanted files; true when what it read is one save's set.
bool read_once(const std::array<bool, 3>& wanted, Work& work, std::array<store::StoreLoad, 3>& loads) {
  std::optional<std::string> text = commit_record_text();
  std::optional<CommitRecord> record = text ? decided_by(*text) : std::nullopt;
  auto entry_of = [&](std::size_t i) -> const CommitEntry* {
    return record && i < record->files.size() ? &record->files[i] : nullptr;
  };

  std::array<FileRead, 3> reads;
  std::vector<std::size_t> files;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (wanted[i]) files.push_back(i);
  }
  // The files at once, each on a thread of its own.
  parallel::run_jobs(files.size(), files.size(), [&](std::size_t k) {
    const std::size_t i = files[k];
    reads[i] = read_file(i, entry_of(i), work);
  });

  Observation after = observe();
  bool stands = true;
  if (record) {
    bool all_of_record = true;
    bool unchanged = after.record == text;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      if (!wanted[i]) continue;
      const CommitEntry* entry = entry_of(i);
      const FileRead& r = reads[i];
      if (entry == nullptr || r.load.fault || r.load.id.hash != entry->hash) all_of_record = false;
      if (!r.from_temporary && !same_file(after.files[i], r.open->id)) unchanged = false;
    }
    stands = all_of_record || unchanged;
  } else {
    if (after.record && decided_by(*after.record)) stands = false;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      if (wanted[i] && !same_file(after.files[i], reads[i].open->id)) stands = false;
    }
  }
  if (!stands) return false;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (wanted[i]) loads[i] = std::move(reads[i].load);
  }
  last_read = after;
  return true;
}

// Attempts until one stands or the patience runs out; the pauses between them grow from
// a millisecond, so that a save in progress has the disk to itself.
bool read_until_settled(const std::array<bool, 3>& wanted, Work& work,
                        std::array<store::StoreLoad, 3>& loads, std::chrono::milliseconds patience) {
  const Clock::time_point give_up = Clock::now() + patience;
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (read_once(wanted, work, loads)) return true;
    const Clock::time_point now = Clock::now();
    if (now >= give_up) break;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, give_up - now));
    pause = std::min(pause * 2, std::chrono::milliseconds{64});
  }
  for (std::size_t i = 0; i < loads.size(); ++i) {
    if (wanted[i]) work.reset(i);
  }
  return false;
}

}  // namespace

SetRead read_register_set(std::array<bool, 3> wanted, std::chrono::milliseconds patience) {
  SetRead result;
  LoadWork work;
  result.settled = read_until_settled(wanted, work, result.loads, patience);
  return result;
}

SetRead check_register_set(std::chrono::milliseconds patience) {
  SetRead result;
  CheckWork work(result.checks);
  result.settled = read_until_settled({true, true, true}, work, result.loads, patience);
  return result;
}

SetRead read_register_bytes(std::chrono::milliseconds patience) {
  SetRead result;
  BytesWork work(result.bytes);
  result.settled = read_until_settled({true, true, true}, work, result.loads, patience);
  return result;
}

std::string unsettled_reason() {
  return "Файлы данных всё время меняются: другая программа сохраняет их снова и снова."_cp;
}

void load_all_stores(Access access) {
  SetRead read = read_register_set();
  if (!read.settled) console::fatal_fault(2002, unsettled_reason());
  if (access == Access::view_only) {
    store::show_loaded(read.loads, text::to_cp866(store::kViewingOnlyLine), 20);
  } else {
    store::show_loaded(read.loads, text::to_cp866(store::kLoadedLine), 30);
  }
}

bool saved_since_read() { return observe() != last_read; }

bool reload_register_set() {
  const std::array<store::FileIdentity, 3> shown = store::loaded_files;
  SetRead read = read_register_set();
  if (!read.settled) console::fatal_fault(2002, unsettled_reason());
  bool differs = false;
  for (std::size_t i = 0; i < read.loads.size(); ++i) {
    store::loaded_files[i] = store::identity_or_fault(read.loads[i]);
    if (store::loaded_files[i].present != shown[i].present ||
        store::loaded_files[i].hash != shown[i].hash) {
      differs = true;
    }
  }
  return differs;
}

}  // namespace disk
