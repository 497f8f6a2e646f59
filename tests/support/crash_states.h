// The states a crash can leave on the disk, under a file system that keeps no more than was
// flushed: a file's bytes are on the disk once its fsync returned, a directory's entries
// once the directory's fsync returned, and any other change may or may not have reached
// the disk when the power went.
//
// A run is recorded through the seam (every call that changes the disk, with the inodes it
// touched), from a snapshot of the directory it starts in. A crash after the first k calls
// leaves the changes no later flush covered in any combination; the states taken are those
// with none of them, all of them, each one alone and all but each one (the bytes written
// to one file count as one change), which is where orderings break. A process killed
// after k calls is the state with all of them (what an ext4-like ordering keeps too).
// Each state, told apart by what it holds, is made in a directory of its own for the
// start-up to be tried on.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "disk/disk.h"
#include "disk/journal.h"
#include "store/store.h"
#include "store/datafile.h"

namespace crash_test {

namespace fs = std::filesystem;
using Inode = int;
constexpr Inode kRoot = 0;

// One change of the disk, by the inodes it touched.
struct Change {
  enum Kind { create, link, remove, rename, write, truncate, sync, mark } kind = mark;
  Inode dir = -1, dir2 = -1;  // the directory (a rename's from and to)
  std::string name{}, name2{};
  Inode inode = -1;
  bool is_dir = false;
  std::uint64_t offset = 0;  // a write's; a truncate's size
  std::string bytes{};
  std::size_t journal_changes = 0;  // a mark: the journal's changes made durable so far
};

struct Node {
  bool is_dir = false;
  std::string data;
  std::map<std::string, Inode> entries;
};
using Tree = std::map<Inode, Node>;

inline std::string base_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
inline std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Records the calls of the seam that change the disk, from the current directory. Calls
// made on several threads are recorded in the order they happen.
class Recorder {
 public:
  Recorder() {
    snapshot(".", kRoot);
    initial_ = tree_;
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // From now on the seam's calls are recorded; writes are cut at `write_limit` bytes a call.
  void install(std::size_t write_limit = SIZE_MAX) {
    disk::SystemCalls real = disk::system_calls();
    disk::SystemCalls& calls = disk::system_calls();
    calls.open = [=, this](const char* p, int flags, mode_t mode) {
      std::lock_guard lock(mutex_);
      struct stat st {};
      const bool existed = ::lstat(p, &st) == 0;
      const int fd = real.open(p, flags, mode);
      if (fd < 0) return fd;
      ::fstat(fd, &st);
      if (!existed && (flags & O_CREAT) != 0) {
        const Inode x = fresh(st, false);
        changes_.push_back(Change{Change::create, dir_of(p), -1, base_of(p), "", x, false});
        fds_[fd] = x;
      } else {
        fds_[fd] = known(st);
      }
      return fd;
    };
    calls.write = [=, this](int fd, const void* data, size_t n) -> ssize_t {
      std::lock_guard lock(mutex_);
      const off_t at = ::lseek(fd, 0, SEEK_CUR);
      const ssize_t written = real.write(fd, data, std::min(n, write_limit));
      if (written > 0 && fds_.count(fd) != 0) {
        Change c{Change::write};
        c.inode = fds_[fd];
        c.offset = static_cast<std::uint64_t>(at);
        c.bytes.assign(static_cast<const char*>(data), static_cast<std::size_t>(written));
        changes_.push_back(std::move(c));
      }
      return written;
    };
    calls.ftruncate = [=, this](int fd, off_t size) {
      std::lock_guard lock(mutex_);
      const int r = real.ftruncate(fd, size);
      if (r == 0 && fds_.count(fd) != 0) {
        Change c{Change::truncate};
        c.inode = fds_[fd];
        c.offset = static_cast<std::uint64_t>(size);
        changes_.push_back(std::move(c));
      }
      return r;
    };
    calls.fsync = [=, this](int fd) {
      std::lock_guard lock(mutex_);
      const int r = real.fsync(fd);
      if (r == 0 && fds_.count(fd) != 0) {
        Change c{Change::sync};
        c.inode = fds_[fd];
        changes_.push_back(std::move(c));
      }
      return r;
    };
    calls.rename = [=, this](const char* from, const char* to) {
      std::lock_guard lock(mutex_);
      const Inode x = inode_of(from), d1 = dir_of(from), d2 = dir_of(to);
      const int r = real.rename(from, to);
      if (r == 0) changes_.push_back(Change{Change::rename, d1, d2, base_of(from), base_of(to), x});
      return r;
    };
    calls.unlink = [=, this](const char* p) {
      std::lock_guard lock(mutex_);
      const Inode x = inode_of(p), d = dir_of(p);
      const int r = real.unlink(p);
      if (r == 0) changes_.push_back(Change{Change::remove, d, -1, base_of(p), "", x});
      return r;
    };
    calls.rmdir = [=, this](const char* p) {
      std::lock_guard lock(mutex_);
      const Inode x = inode_of(p), d = dir_of(p);
      const int r = real.rmdir(p);
      if (r == 0) changes_.push_back(Change{Change::remove, d, -1, base_of(p), "", x, true});
      return r;
    };
    calls.link = [=, this](const char* from, const char* to) {
      std::lock_guard lock(mutex_);
      const Inode x = inode_of(from);
      const int r = real.link(from, to);
      if (r == 0) changes_.push_back(Change{Change::link, dir_of(to), -1, base_of(to), "", x});
      return r;
    };
    calls.mkdir = [=, this](const char* p, mode_t mode) {
      std::lock_guard lock(mutex_);
      const int r = real.mkdir(p, mode);
      struct stat st {};
      if (r == 0 && ::lstat(p, &st) == 0) {
        changes_.push_back(Change{Change::create, dir_of(p), -1, base_of(p), "", fresh(st, true), true});
      }
      return r;
    };
  }

  // The journal's changes made durable so far: a key wait was reached.
  void mark(std::size_t journal_changes) {
    std::lock_guard lock(mutex_);
    Change c{Change::mark};
    c.journal_changes = journal_changes;
    changes_.push_back(std::move(c));
  }

  const Tree& initial() const { return initial_; }
  const std::vector<Change>& changes() const { return changes_; }

 private:
  Inode fresh(const struct stat& st, bool is_dir) {
    const Inode x = next_++;
    ids_[{st.st_dev, st.st_ino}] = x;
    tree_[x].is_dir = is_dir;
    return x;
  }
  Inode known(const struct stat& st) {
    auto it = ids_.find({st.st_dev, st.st_ino});
    return it != ids_.end() ? it->second : fresh(st, S_ISDIR(st.st_mode));
  }
  Inode inode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? known(st) : -1;
  }
  Inode dir_of(const std::string& path) { return inode_of(parent_of(path)); }

  void snapshot(const std::string& dir, Inode id) {
    struct stat st {};
    ::lstat(dir.c_str(), &st);
    ids_[{st.st_dev, st.st_ino}] = id;
    next_ = std::max(next_, id + 1);
    tree_[id].is_dir = true;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string path = dir + "/" + e.path().filename().string();
      struct stat est {};
      ::lstat(path.c_str(), &est);
      Inode child;
      if (S_ISDIR(est.st_mode)) {
        child = next_++;
        snapshot(path, child);
      } else {
        auto it = ids_.find({est.st_dev, est.st_ino});
        if (it != ids_.end()) {
          child = it->second;  // a hard link to a file seen already
        } else {
          child = fresh(est, false);
          std::ifstream in(path, std::ios::binary);
          tree_[child].data.assign(std::istreambuf_iterator<char>(in), {});
        }
      }
      tree_[id].entries[e.path().filename().string()] = child;
    }
  }

  std::mutex mutex_;
  std::map<std::pair<dev_t, ino_t>, Inode> ids_;
  std::map<int, Inode> fds_;
  Inode next_ = 1;
  Tree tree_, initial_;
  std::vector<Change> changes_;
};

// The tree after the changes `kept` (indexes into `changes`, in order).
inline Tree apply(Tree tree, const std::vector<Change>& changes, const std::vector<std::size_t>& kept) {
  for (std::size_t i : kept) {
    const Change& c = changes[i];
    switch (c.kind) {
      case Change::create:
        tree[c.inode].is_dir = c.is_dir;
        tree[c.dir].entries[c.name] = c.inode;
        break;
      case Change::link: tree[c.dir].entries[c.name] = c.inode; break;
      case Change::remove: {
        auto& entries = tree[c.dir].entries;
        if (auto it = entries.find(c.name); it != entries.end() && it->second == c.inode) entries.erase(it);
        break;
      }
      case Change::rename: {
        auto& from = tree[c.dir].entries;
        if (auto it = from.find(c.name); it != from.end() && it->second == c.inode) from.erase(it);
        tree[c.dir2].entries[c.name2] = c.inode;
        break;
      }
      case Change::write: {
        std::string& data = tree[c.inode].data;
        if (data.size() < c.offset + c.bytes.size()) data.resize(c.offset + c.bytes.size(), '\0');
        data.replace(c.offset, c.bytes.size(), c.bytes);
        break;
      }
      case Change::truncate: tree[c.inode].data.resize(c.offset, '\0'); break;
      case Change::sync:
      case Change::mark: break;
    }
  }
  return tree;
}

// What a tree holds as seen from its root, the same text for the same state.
inline std::string describe(const Tree& tree) {
  std::string out;
  std::map<Inode, int> seen;
  std::function<void(Inode, const std::string&)> walk = [&](Inode id, const std::string& path) {
    const Node& node = tree.at(id);
    for (const auto& [name, child] : node.entries) {
      const std::string p = path + "/" + name;
      auto [it, first] = seen.emplace(child, static_cast<int>(seen.size()));
      out += p + " #" + std::to_string(it->second);
      const Node& c = tree.at(child);
      if (c.is_dir) {
        out += "/\n";
        if (first) walk(child, p);
      } else {
        out += " " + std::to_string(c.data.size()) + ":" + (first ? c.data : std::string()) + "\n";
      }
    }
  };
  walk(kRoot, "");
  return out;
}

// Makes the tree in the empty directory `dir`: files with their bytes, hard links where an
// inode has several names.
inline void materialize(const Tree& tree, const fs::path& dir) {
  std::map<Inode, fs::path> made;
  std::function<void(Inode, const fs::path&)> walk = [&](Inode id, const fs::path& path) {
    for (const auto& [name, child] : tree.at(id).entries) {
      const fs::path p = path / name;
      const Node& c = tree.at(child);
      if (auto it = made.find(child); it != made.end()) {
        if (!c.is_dir) fs::create_hard_link(it->second, p);
        continue;
      }
      made[child] = p;
      if (c.is_dir) {
        fs::create_directory(p);
        walk(child, p);
      } else {
        std::ofstream(p, std::ios::binary) << c.data;
      }
    }
  };
  walk(kRoot, dir);
}

// Which changes a flush covers: for each change, the index of the first later flush that
// puts it on the disk (changes.size() when none does).
inline std::vector<std::size_t> covering_flushes(const std::vector<Change>& changes) {
  std::vector<std::size_t> cover(changes.size(), changes.size());
  std::map<Inode, std::size_t> next_sync;
  auto next = [&](Inode x) {
    auto it = next_sync.find(x);
    return it == next_sync.end() ? changes.size() : it->second;
  };
  for (std::size_t i = changes.size(); i-- > 0;) {
    const Change& c = changes[i];
    switch (c.kind) {
      case Change::sync: next_sync[c.inode] = i; break;
      case Change::mark: break;
      case Change::write:
      case Change::truncate: cover[i] = next(c.inode); break;
      case Change::rename: cover[i] = std::max(next(c.dir), next(c.dir2)); break;
      default: cover[i] = next(c.dir); break;
    }
  }
  return cover;
}

// Calls `check(tree, journal_changes)` once for every distinct state a crash can leave
// after any prefix of the recorded changes; `journal_changes` is how many changes of the
// journal had been made durable by then (the last mark). Gives the number of states.
inline std::size_t for_each_crash_state(const Tree& initial, const std::vector<Change>& changes,
                                        const std::function<void(const Tree&, std::size_t)>& check) {
  const std::vector<std::size_t> cover = covering_flushes(changes);
  std::set<std::string> seen;
  std::size_t journal_changes = 0;
  auto try_state = [&](const std::vector<std::size_t>& kept) {
    Tree tree = apply(initial, changes, kept);
    if (seen.insert(describe(tree)).second) check(tree, journal_changes);
  };
  for (std::size_t k = 0; k <= changes.size(); ++k) {
    if (k > 0 && changes[k - 1].kind == Change::mark) journal_changes = changes[k - 1].journal_changes;
    // The changes of the prefix on the disk for sure, and those that may be.
    std::vector<std::size_t> durable;
    std::vector<std::vector<std::size_t>> maybe;  // units: one change, or one file's writes
    std::map<Inode, std::size_t> writes_of;
    for (std::size_t i = 0; i < k; ++i) {
      const Change& c = changes[i];
      if (c.kind == Change::sync || c.kind == Change::mark) continue;
      if (cover[i] < k) {
        durable.push_back(i);
      } else if (c.kind == Change::write) {
        auto [it, first] = writes_of.emplace(c.inode, maybe.size());
        if (first) maybe.emplace_back();
        maybe[it->second].push_back(i);
      } else {
        maybe.push_back({i});
      }
    }
    auto with = [&](auto keep_unit) {
      std::vector<std::size_t> kept = durable;
      for (std::size_t u = 0; u < maybe.size(); ++u) {
        if (keep_unit(u)) kept.insert(kept.end(), maybe[u].begin(), maybe[u].end());
      }
      std::sort(kept.begin(), kept.end());
      try_state(kept);
    };
    with([](std::size_t) { return false; });
    with([](std::size_t) { return true; });
    for (std::size_t only = 0; only < maybe.size(); ++only) {
      with([&](std::size_t u) { return u == only; });
      with([&](std::size_t u) { return u != only; });
    }
  }
  return seen.size();
}

// ---- What a start-up must make of every crash state ----

using DataFiles = std::array<std::optional<std::string>, 3>;  // nothing for a missing file

inline DataFiles data_files() {
  DataFiles files;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(store::kDataFiles[i], std::ios::binary);
    if (in) files[i].emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

inline std::set<std::string> generation_names() {
  std::set<std::string> names;
  for (const disk::Generation& g : disk::list_generations()) names.insert(g.name);
  return names;
}

// The register set before the run and after it.
struct Versions {
  DataFiles old_files, new_files;
  std::set<std::string> generations_before, generations_after;
};

// The start-up on the directory as it stands: what is wrong with what it leaves ("" when
// nothing is). After it, the data files are all old or all new; the history holds whole
// generations only, those of the files' version (with the old files those there were,
// with the new ones at least those the run left and none it never made); nothing is left
// beside the data files but the history and a journal; the journal is one of the files
// loaded, and with the old files it holds at least the `journal_changes` made durable.
inline std::string check_start_up(const Versions& v, std::size_t journal_changes) {
  std::string history_problem;
  if (auto problem = disk::recover_interrupted_save(&history_problem)) return "fatal: " + *problem;
  if (!history_problem.empty()) return "history: " + history_problem;
  const DataFiles files = data_files();
  const bool old_files = files == v.old_files, new_files = files == v.new_files;
  if (!old_files && !new_files) return "the data files are mixed";

  std::size_t entries = 0;
  if (fs::exists(disk::kHistoryDirectory)) {
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(disk::kHistoryDirectory)) ++entries;
  }
  const std::vector<disk::Generation> listed = disk::list_generations();
  if (entries != listed.size()) return "the history holds what is no whole generation";
  for (const disk::Generation& g : listed) {
    if (g.summary != disk::Summary::whole) return "generation " + g.name + " without its whole summary";
    if (auto file = disk::damaged_file(g)) return "generation " + g.name + " lacks " + *file;
    // Its files, whole or as their differences, and its summary: nothing half written.
    for (const auto& e : fs::directory_iterator(fs::path(disk::kHistoryDirectory) / g.name)) {
      const std::string name = e.path().filename().string();
      bool known = name == disk::kGenerationSummary;
      for (const char* f : store::kDataFiles) known = known || name == f || name == std::string(f) + ".delta";
      if (!known) return "left inside generation " + g.name + ": " + name;
    }
  }
  const std::set<std::string> names = generation_names();
  if (old_files && names != v.generations_before) return "the history is not that of the old files";
  if (!old_files) {
    std::set<std::string> either = v.generations_before;
    either.insert(v.generations_after.begin(), v.generations_after.end());
    if (!std::includes(names.begin(), names.end(), v.generations_after.begin(), v.generations_after.end()) ||
        !std::includes(either.begin(), either.end(), names.begin(), names.end())) {
      return "the history is not that of the new files";
    }
  }
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (name != "kurs1.dat" && name != "kurs2.dat" && name != "web.dat" && name != disk::kHistoryDirectory &&
        name != disk::kJournal) {
      return "left beside the data files: " + name;
    }
  }

  // The journal as the start-up finds it, for the files it loads.
  store::remove_all_records(store::supplier_store);
  store::remove_all_records(store::buyer_store);
  store::remove_all_records(store::network_store);
  store::loaded_files = {};
  const disk::SetRead read = disk::read_register_set();
  if (!read.settled) return "the files are not one save's";
  for (std::size_t i = 0; i < store::kDataFiles.size(); ++i) store::loaded_files[i] = read.loads[i].id;
  const disk::FoundJournal found = disk::find_journal();
  disk::discard_journal();
  if (found == disk::FoundJournal::foreign) return "the journal is called foreign";
  if (found == disk::FoundJournal::unreadable) return "the journal cannot be read";
  std::size_t kept = 0;
  if (found == disk::FoundJournal::changes) {
    std::ifstream in(disk::kJournal, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    kept = disk::read_journal(bytes).changes.size();
  }
  if (old_files && !new_files && kept < journal_changes) {
    return "the journal holds " + std::to_string(kept) + " of " + std::to_string(journal_changes) + " changes";
  }
  return "";
}

// The names a tree holds, with the size of each file, for a message.
inline std::string names_of(const Tree& tree) {
  std::string out;
  std::set<Inode> seen;
  std::function<void(Inode, const std::string&)> walk = [&](Inode id, const std::string& path) {
    for (const auto& [name, child] : tree.at(id).entries) {
      const Node& c = tree.at(child);
      out += "  " + path + name + (c.is_dir ? "/" : " (" + std::to_string(c.data.size()) + " bytes)") + "\n";
      if (c.is_dir && seen.insert(child).second) walk(child, path + name + "/");
    }
  };
  walk(kRoot, "");
  return out;
}

// Tries the start-up on every crash state of the recorded run, each made in a directory of
// its own under `scratch`; the problems found, the first ones with their states.
struct Tried {
  std::size_t states = 0, failed = 0;
  std::string first_failures;
};
inline Tried try_every_crash_state(const Recorder& recorded, const Versions& v, const fs::path& scratch) {
  Tried tried;
  const fs::path back = fs::current_path();
  tried.states = for_each_crash_state(recorded.initial(), recorded.changes(), [&](const Tree& tree, std::size_t journal) {
    const fs::path dir = scratch / ("crash-state-" + std::to_string(tried.states++));
    fs::create_directories(dir);
    materialize(tree, dir);
    fs::current_path(dir);
    const std::string problem = check_start_up(v, journal);
    fs::current_path(back);
    fs::remove_all(dir);
    if (problem.empty()) return;
    if (++tried.failed <= 3) tried.first_failures += problem + " in the state\n" + names_of(tree) + "\n";
  });
  return tried;
}

}  // namespace crash_test
