// The journals kept aside beside the data files (tarvel.journal.DATE), listed, pruned and
// applied as one save.
//
// A journal's removals are positions in the stores it was written for. To apply it onto
// files changed since, the version it was written for is loaded (file by file: the data
// file when it is that version still, else the copy a generation of the history keeps)
// and the journal replayed onto it; what the replay removed and added, compared with the
// version as a multiset of record lines, is the patch. Every record it removed must be in
// the current file (the first such in store order goes), and every record it added is
// appended in the order the replay left it.

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <unordered_map>

#include "disk/disk.h"
#include "disk/files.h"
#include "disk/journal.h"
#include "store/datafile.h"
#include "store/datafile_parse.h"
#include "store/store.h"

namespace disk {
namespace {

constexpr std::string_view kKeptPrefix = "tarvel.journal.";

// The date stamp and the number of a kept journal's name (keep_aside numbers up to 999);
// nothing for any other name.
using KeptName = DatedName;
std::optional<KeptName> parse_kept_name(std::string_view name) {
  if (name.substr(0, kKeptPrefix.size()) != kKeptPrefix) return std::nullopt;
  return parse_dated_name(name.substr(kKeptPrefix.size()), 3);
}

bool same_version(const store::FileIdentity& bound, const VersionFile& v) {
  return bound.present == v.present && (!bound.present || (bound.size == v.size && bound.hash == v.hash));
}

bool same_version(const store::FileIdentity& bound, const store::FileIdentity& now) {
  return same_version(bound, VersionFile{now.present, now.size, now.hash, 0});
}

// Where the version `bound` of data file `file` is to be read: the data file itself when
// it is that version (`unchanged`), "" for a file that was missing, else the copy of a
// generation that keeps it whole, or its bytes brought back from a generation's
// differences; nothing when it is nowhere.
struct VersionSource {
  std::string path;
  std::optional<std::string> bytes;  // read already
};
std::optional<VersionSource> version_source(std::size_t file, const store::FileIdentity& bound,
                                            const store::FileIdentity& now,
                                            const std::vector<Generation>& generations, bool& unchanged) {
  unchanged = same_version(bound, now);
  if (unchanged) return VersionSource{store::kDataFiles[file], std::nullopt};
  if (!bound.present) return VersionSource{};
  for (const Generation& g : generations) {
    if (!same_version(bound, g.kept[file])) continue;
    const std::string copy = generation_file(g, file);
    if (g.held[file].as_differences) {
      if (auto bytes = generation_bytes(g, file, &generations)) return VersionSource{copy, std::move(bytes)};
      continue;
    }
    store::FileIdentity id = identify_file(copy, true);
    if (same_version(bound, id)) return VersionSource{copy, std::nullopt};
  }
  return std::nullopt;
}

// Loads a store from the file at `path` through the seam; a missing file gives it nothing.
template <class R>
store::StoreLoad load_file(const std::string& path, store::RecordStore<R>& s) {
  Descriptor d;
  struct stat st {};
  int error = 0;
  switch (open_for_reading(path, true, d, st, error)) {
    case Opened::regular: break;
    case Opened::missing: return store::StoreLoad{};
    case Opened::unreadable: return store::StoreLoad{{}, store::unreadable_file(path, error)};
    case Opened::not_regular: return store::StoreLoad{{}, store::irregular_file(path)};
  }
  return store::load_store(path, store::identity_of(st), seam_reads(d.fd), s, look_again(d.fd));
}

// Loads a store from its source.
template <class R>
std::optional<store::FileFault> load_source(const VersionSource& source, store::RecordStore<R>& s) {
  if (!source.bytes) return load_file(source.path, s).fault;
  store::FileIdentity id;
  id.present = true;
  id.size = source.bytes->size();
  std::size_t at = 0;
  const std::string& bytes = *source.bytes;
  auto read = [&](char* into, std::size_t size) -> long {
    const std::size_t n = std::min(size, bytes.size() - at);
    std::memcpy(into, bytes.data() + at, n);
    at += n;
    return static_cast<long>(n);
  };
  auto looks_utf8 = [&] {
    store::Utf8Look look;
    look.feed(bytes);
    return look.looks_utf8();
  };
  return store::load_store(source.path, id, read, s, looks_utf8).fault;
}

template <class R>
std::vector<std::string> lines_of(store::RecordStore<R>& s) {
  std::vector<std::string> lines;
  lines.reserve(s.size());
  store::StoreWalk<R> walk(s);
  while (const R* r = walk.next()) lines.push_back(store::detail::line_of(*r));
  return lines;
}

// One register's part of the application, once the journal is replayed onto its version:
// the store holds the replay. `base` are the version's lines. For a file changed since,
// the store is made the current file with the patch applied.
template <class R>
bool apply_to_register(store::RecordStore<R>& s, std::size_t file, const std::vector<std::string>& base,
                       bool unchanged, JournalApplication& app) {
  // Each line's records in the version less those after the replay.
  std::unordered_map<std::string, long> balance;
  for (const std::string& line : base) ++balance[line];
  std::vector<R> replayed;
  replayed.reserve(s.size());
  {
    store::StoreWalk<R> walk(s);
    while (const R* r = walk.next()) {
      --balance[store::detail::line_of(*r)];
      if (!unchanged) replayed.push_back(*r);
    }
  }
  for (const auto& [line, n] : balance) {
    if (n > 0) app.removed[file] += static_cast<std::uint64_t>(n);
    if (n < 0) app.added[file] += static_cast<std::uint64_t>(-n);
  }
  if (unchanged) return true;  // the replay is the result

  // The records added: of a line there more often than in the version, its last ones.
  std::vector<R> added;
  {
    std::unordered_map<std::string, long> extra = balance;
    for (auto r = replayed.rbegin(); r != replayed.rend(); ++r) {
      long& n = extra[store::detail::line_of(*r)];
      if (n < 0) {
        ++n;
        added.push_back(std::move(*r));
      }
    }
    std::reverse(added.begin(), added.end());
  }
  replayed.clear();

  // The current file, the records removed taken out of it.
  s.remove_all();
  store::StoreLoad load = load_file(store::kDataFiles[file], s);
  if (load.fault) {
    app.fit = JournalFit::files_unusable;
    app.reason = store::describe_fault(*load.fault);
    return false;
  }
  std::unordered_map<std::string, long> wanted;
  for (const auto& [line, n] : balance) {
    if (n > 0) wanted[line] = n;
  }
  if (!wanted.empty()) {
    store::StoreWalk<R> walk(s);
    while (const R* r = walk.next()) {
      auto it = wanted.find(store::detail::line_of(*r));
      if (it == wanted.end() || it->second == 0) continue;
      --it->second;
      s.remove(*r);
    }
  }
  // The conflicts in the order of the version's lines.
  for (const std::string& line : base) {
    auto it = wanted.find(line);
    if (it == wanted.end() || it->second == 0) continue;
    --it->second;
    app.conflicts.push_back({store::kDataFiles[file], line});
  }
  if (!app.conflicts.empty()) return true;
  for (R& r : added) s.append(std::move(r));
  return true;
}

void empty_persistent_stores() {
  store::supplier_store.remove_all();
  store::buyer_store.remove_all();
  store::network_store.remove_all();
}

}  // namespace

std::vector<KeptJournal> list_kept_journals() {
  std::vector<std::pair<KeptName, std::string>> found;
  // None when the directory cannot be listed whole: a prune never goes by part of it.
  Entries listing = read_entries(".");
  if (listing.failure) return {};
  for (std::string& name : listing.names) {
    if (auto parsed = parse_kept_name(name); parsed && is_regular_file(name)) found.emplace_back(*parsed, std::move(name));
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
  std::vector<KeptJournal> out;
  for (auto& [parsed, name] : found) out.push_back(KeptJournal{std::move(name)});
  return out;
}

std::string kept_journal_time(const KeptJournal& j) {
  // "YYYY-MM-DD_HH-MM-SS" as "YYYY-MM-DD HH:MM:SS".
  std::string t = j.name.substr(kKeptPrefix.size(), 19);
  t[10] = ' ';
  t[13] = ':';
  t[16] = ':';
  return t;
}

std::size_t prune_kept_journals(std::size_t keep) {
  std::vector<KeptJournal> journals = list_kept_journals();
  std::size_t removed = 0;
  for (std::size_t i = keep; i < journals.size(); ++i) {
    remove_file(journals[i].name);
    ++removed;
  }
  if (removed > 0) flush_directory(".");
  return removed;
}

JournalApplication prepare_kept_journal(const KeptJournal& j) {
  JournalApplication app;
  std::optional<std::string> bytes = read_regular_file(j.name, SIZE_MAX);
  std::optional<JournalOutline> outline;
  if (bytes) outline = outline_journal(*bytes);
  if (!outline) return app;
  app.changes = outline->changes;

  // The files as they are now (one save's, also while a program saves meanwhile).
  SetRead now = read_register_set();
  if (!now.settled) {
    app.fit = JournalFit::files_unusable;
    app.reason = unsettled_reason();
    return app;
  }
  std::array<store::FileIdentity, 3> current;
  for (std::size_t i = 0; i < 3; ++i) {
    if (now.loads[i].fault) {
      app.fit = JournalFit::files_unusable;
      app.reason = store::describe_fault(*now.loads[i].fault);
      return app;
    }
    current[i] = now.loads[i].id;
  }

  // The version it was written for, file by file.
  const std::vector<Generation> generations = list_generations();
  std::array<VersionSource, 3> sources;
  std::array<bool, 3> unchanged{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (outline->changes_of[i] == 0) {
      // A register it does not change keeps its current file, whatever version it had.
      unchanged[i] = true;
      sources[i].path = current[i].present ? store::kDataFiles[i] : "";
      continue;
    }
    auto source = version_source(i, outline->bound[i], current[i], generations, unchanged[i]);
    if (!source) {
      app.fit = JournalFit::version_lost;
      app.file = store::kDataFiles[i];
      return app;
    }
    sources[i] = std::move(*source);
  }
  empty_persistent_stores();
  std::array<std::optional<store::FileFault>, 3> faults;
  if (!sources[0].path.empty()) faults[0] = load_source(sources[0], store::supplier_store);
  if (!sources[1].path.empty()) faults[1] = load_source(sources[1], store::buyer_store);
  if (!sources[2].path.empty()) faults[2] = load_source(sources[2], store::network_store);
  for (const auto& fault : faults) {
    if (fault) {
      app.fit = JournalFit::files_unusable;
      app.reason = store::describe_fault(*fault);
      return app;
    }
  }
  const std::array<std::vector<std::string>, 3> base = {lines_of(store::supplier_store), lines_of(store::buyer_store),
                                                        lines_of(store::network_store)};

  // Replayed as the start-up replays it: the journal is read against the version.
  const std::array<store::FileIdentity, 3> as_read = store::loaded_files;
  for (std::size_t i = 0; i < 3; ++i) {
    store::loaded_files[i] = store::FileIdentity{};
    store::loaded_files[i].present = outline->bound[i].present;
    store::loaded_files[i].size = outline->bound[i].size;
    store::loaded_files[i].hash = outline->bound[i].hash;
  }
  // A register it does not change has the size of its current file: no change of it is
  // checked against that size.
  JournalRead read = read_journal(*bytes);
  store::loaded_files = as_read;
  if (read.verdict != JournalVerdict::changes) return app;
  apply_journal(read.changes);

  bool whole = apply_to_register(store::supplier_store, 0, base[0], unchanged[0], app) &&
               apply_to_register(store::buyer_store, 1, base[1], unchanged[1], app) &&
               apply_to_register(store::network_store, 2, base[2], unchanged[2], app);
  if (!whole) return app;
  // The save compares the files with those read now.
  store::loaded_files = current;
  if (!app.conflicts.empty()) {
    app.fit = JournalFit::conflict;
  } else {
    app.fit = std::all_of(unchanged.begin(), unchanged.end(), [](bool u) { return u; }) ? JournalFit::exactly
                                                                                       : JournalFit::as_patch;
  }
  return app;
}

SaveResult save_kept_journal(const KeptJournal& j) {
  remove_journal_with_save(j.name);
  SaveResult result = save_register_set();
  remove_journal_with_save("");
  return result;
}

}  // namespace disk
