// The history of saved versions: tarvel.history/ beside the data files, one directory a
// generation, named by the date and time of the save that kept it and holding the three
// files of the version it replaced (hard links, so nothing is copied) and a summary of
// their records. A generation is made under a staging name inside the save's unit and
// takes its name with the save's renames; a staging or half-removed generation is no
// generation and goes at the next start-up.

#include "disk/history.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <ctime>
#include <exception>
#include <map>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "store/datafile.h"
#include "store/datafile_parse.h"
#include "parallel/parallel.h"
#include "store/store.h"
#include "text/cp866.h"
#include "text/reasons.h"

using namespace text::literals;

namespace disk {
namespace {

constexpr const char* kSummary = kGenerationSummary;
constexpr std::string_view kSummaryHeader = "tarvel-generation 1\n";
// A file of an older generation kept as its differences from the next newer one's.
constexpr const char* kDifferencesSuffix = ".delta";

// ---- The count of the run's changes ----

// The hashes of the record lines appended and of those removed since the base, 8 bytes a
// change. Now and then, and before they are counted, the two are sorted and each append
// cancelled by a removal of the same line: what is left is each line's appends less its
// removals, as a multiset.
class NetChanges {
 public:
  void add(std::uint64_t line, bool appended) {
    (appended ? appended_ : removed_).push_back(line);
    if (appended_.size() + removed_.size() > 2 * tidied_ + kTidyingStep) tidy();
  }
  void clear() {
    std::vector<std::uint64_t>().swap(appended_);
    std::vector<std::uint64_t>().swap(removed_);
    tidied_ = 0;
  }
  // The lines appended and removed, net.
  std::uint64_t appended() {
    tidy();
    return appended_.size();
  }
  std::uint64_t removed() {
    tidy();
    return removed_.size();
  }

 private:
  static constexpr std::size_t kTidyingStep = 4096;
  void tidy() {
    std::sort(appended_.begin(), appended_.end());
    std::sort(removed_.begin(), removed_.end());
    std::size_t i = 0, j = 0, a = 0, r = 0;
    while (i < appended_.size() && j < removed_.size()) {
      if (appended_[i] < removed_[j]) {
        appended_[a++] = appended_[i++];
      } else if (removed_[j] < appended_[i]) {
        removed_[r++] = removed_[j++];
      } else {
        ++i;
        ++j;
      }
    }
    while (i < appended_.size()) appended_[a++] = appended_[i++];
    while (j < removed_.size()) removed_[r++] = removed_[j++];
    appended_.resize(a);
    removed_.resize(r);
    tidied_ = a + r;
  }
  std::vector<std::uint64_t> appended_, removed_;
  std::size_t tidied_ = 0;  // what was left at the last tidying
};

struct ChangeCount {
  bool counting = false;
  std::array<store::FileIdentity, 3> base;
  // Whether each file of the base is in the form a save writes, so that the records
  // loaded, written again unchanged, give its bytes: a file a save wrote (the newest
  // generation's written file), or none.
  std::array<bool, 3> canonical{};
  std::array<std::uint64_t, 3> base_records{};
  // Per register, the record lines appended and removed, by the lines' hashes.
  std::array<NetChanges, 3> net;
};
ChangeCount change_count;

std::uint64_t store_size(std::size_t file) {
  switch (file) {
    case 0: return store::supplier_store.size();
    case 1: return store::buyer_store.size();
    default: return store::network_store.size();
  }
}

void count(store::Register reg, const std::string& line, std::int64_t delta) {
  const auto file = static_cast<std::size_t>(reg);
  // The count of a file not in the form a save writes is never trusted (the save counts
  // from the files), until a save makes it so and the count starts afresh.
  if (!change_count.counting || !change_count.canonical[file]) return;
  change_count.net[file].add(store::ContentHash::of(line), delta > 0);
}

void count_removed_at(store::Register reg, std::size_t, const std::string& line) { count_removed(reg, line); }
void count_inserted_at(store::Register reg, std::size_t, const std::string& line, const store::RegisterHints&) {
  count_appended(reg, line);
}

// ---- Names ----

// A generation's name: "YYYY-MM-DD_HH-MM-SS" and "YYYY-MM-DD_HH-MM-SS-N".
using GenerationName = DatedName;

std::optional<GenerationName> parse_name(std::string_view name) { return parse_dated_name(name, 6); }

std::string name_text(const GenerationName& g) { return dated_name_text(g); }

std::string history_path(const std::string& name) { return std::string(kHistoryDirectory) + "/" + name; }

bool is_history_directory() { return is_directory(kHistoryDirectory); }

std::vector<std::string> entries_of(const std::string& dir) { return read_entries(dir).names; }

// The generations' names, newest first, of the listing `entries` of the history; the
// errno when one of them cannot be looked at (a listing without it would misplace the
// generations around it).
std::vector<GenerationName> generation_names(const std::vector<std::string>& entries, Failure& failure) {
  std::vector<GenerationName> names;
  for (const std::string& entry : entries) {
    auto name = parse_name(entry);
    if (!name || name_text(*name) != entry) continue;
    struct stat st {};
    if (system_calls().lstat(history_path(entry).c_str(), &st) != 0) {
      if (errno != ENOENT) failure = errno;
      continue;
    }
    if (S_ISDIR(st.st_mode)) names.push_back(*name);
  }
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return b < a; });
  return names;
}

// The generations' names, newest first; none when the history cannot be listed whole,
// as when it cannot be opened (then `failure`, when given, gets the errno).
std::vector<GenerationName> generation_names(int* failure = nullptr) {
  // A look at it that fails is no history that is not there.
  struct stat st {};
  if (system_calls().lstat(kHistoryDirectory, &st) != 0) {
    if (errno != ENOENT && failure != nullptr) *failure = errno;
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return {};
  Entries listing = read_entries(kHistoryDirectory);
  std::vector<GenerationName> names;
  if (!listing.failure) names = generation_names(listing.names, listing.failure);
  if (!listing.failure) return names;
  if (failure != nullptr) *failure = *listing.failure;
  return {};
}

bool is_leftover(std::string_view name) {
  return name.find(".tarvel-") != std::string_view::npos && name.size() > 4 &&
         name.substr(name.size() - 4) == ".tmp";
}

// Removes a generation's directory and what it holds (no directory is inside one).
void remove_tree(const std::string& dir) {
  for (const std::string& entry : entries_of(dir)) remove_file(dir + "/" + entry);
  system_calls().rmdir(dir.c_str());
}

}  // namespace

// ---- The summary ----

std::string summary_text(const Version& kept, const Version& written,
                         const std::array<std::uint64_t, 3>& added,
                         const std::array<std::uint64_t, 3>& removed,
                         const std::array<Generation::Stamp, 3>& stamps) {
  std::string text(kSummaryHeader);
  for (std::size_t i = 0; i < 3; ++i) {
    const VersionFile& k = kept[i];
    const VersionFile& w = written[i];
    text += "kept " + std::to_string(i) + " " + (k.present ? "1 " : "0 ") + std::to_string(k.size) + " " +
            hex(k.hash) + " " + std::to_string(k.records) + "\n";
    text += "written " + std::to_string(i) + " " + (w.present ? "1 " : "0 ") + std::to_string(w.size) + " " +
            hex(w.hash) + " " + std::to_string(w.records) + " " + std::to_string(added[i]) + " " +
            std::to_string(removed[i]) + "\n";
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const Generation::Stamp& st = stamps[i];
    if (!st.known) continue;
    text += "stamp " + std::to_string(i) + " " + std::to_string(st.device) + " " + std::to_string(st.inode) + " " +
            std::to_string(st.mtime_ns) + "\n";
  }
  return text + "end " + hex(store::ContentHash::of(text)) + "\n";
}

std::optional<Generation> parse_summary(const std::string& name, std::string_view text) {
  if (text.substr(0, kSummaryHeader.size()) != kSummaryHeader) return std::nullopt;
  std::size_t end = text.rfind("end ");
  if (end == std::string_view::npos) return std::nullopt;
  std::uint64_t check = 0;
  if (std::sscanf(std::string(text.substr(end)).c_str(), "end %16" SCNx64 "\n", &check) != 1 ||
      store::ContentHash::of(text.substr(0, end)) != check) {
    return std::nullopt;
  }
  Generation g;
  g.name = name;
  std::istringstream in(std::string(text.substr(kSummaryHeader.size(), end - kSummaryHeader.size())));
  std::string word;
  int seen = 0;
  while (in >> word) {
    if (word == "stamp") {
      // A line a summary of this program may lack: the files written, as a look tells them.
      std::size_t i = 0;
      Generation::Stamp st;
      if (!(in >> i >> st.device >> st.inode >> st.mtime_ns) || i > 2) return std::nullopt;
      st.known = true;
      g.written_stamp[i] = st;
      continue;
    }
    std::size_t i = 0;
    int present = 0;
    std::string hash;
    if (!(in >> i) || i > 2) return std::nullopt;
    VersionFile& f = word == "kept" ? g.kept[i] : g.written[i];
    if (word != "kept" && word != "written") return std::nullopt;
    if (!(in >> present >> f.size >> hash >> f.records)) return std::nullopt;
    f.present = present == 1;
    f.hash = std::strtoull(hash.c_str(), nullptr, 16);
    if (word == "written" && !(in >> g.added[i] >> g.removed[i])) return std::nullopt;
    ++seen;
  }
  if (seen != 6) return std::nullopt;
  return g;
}

namespace {

std::optional<Generation> read_generation(const std::string& name) {
  auto text = read_regular_file(history_path(name) + "/" + kSummary, 1u << 16);
  if (!text) return std::nullopt;
  return parse_summary(name, *text);
}

// The permissions of the history's directories: the data files', with search where
// they have read.
mode_t directory_mode() {
  mode_t mode = data_mode() & 0777;
  return mode | ((mode & 0444) >> 2);
}

// Sets exactly `mode` on a directory that is no link (the umask may have taken some).
void set_directory_mode(const std::string& dir, mode_t mode) {
  Descriptor d(system_calls().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
  if (d.fd >= 0) system_calls().fchmod(d.fd, mode);
}

// The history directory, made when missing; the errno when it cannot be used.
Failure prepare_history_directory() {
  const mode_t mode = directory_mode();
  struct stat st {};
  if (system_calls().lstat(kHistoryDirectory, &st) != 0) {
    if (errno != ENOENT) return errno;
    if (system_calls().mkdir(kHistoryDirectory, mode) != 0) return errno;
    set_directory_mode(kHistoryDirectory, mode);
    return std::nullopt;
  }
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  // Never wider than the data files, also when they were narrowed since.
  if ((st.st_mode & 0777 & ~mode) != 0) set_directory_mode(kHistoryDirectory, st.st_mode & mode & 0777);
  return std::nullopt;
}

}  // namespace

std::string history_reason(int error) {
  return std::string(kHistoryDirectory) + ": "_cp + text::to_cp866(text::system_reason(error));
}

// ---- The count ----

void count_appended(store::Register reg, const std::string& line) { count(reg, line, 1); }
void count_removed(store::Register reg, const std::string& line) { count(reg, line, -1); }

void count_changes() {
  change_count.counting = true;
  change_count.base = store::loaded_files;
  std::optional<Generation> newest;
  if (std::vector<GenerationName> names = generation_names(); !names.empty()) {
    newest = read_generation(name_text(names.front()));
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const store::FileIdentity& f = change_count.base[i];
    change_count.canonical[i] =
        !f.present || (newest && newest->written[i].same_bytes(VersionFile{true, f.size, f.hash, 0}));
    change_count.base_records[i] = store_size(i);
    change_count.net[i].clear();
  }
  store::set_change_hooks(store::Observer::history, {count_appended, count_removed_at, count_inserted_at});
}

std::optional<Counted> counted_changes(std::size_t file, const store::FileIdentity& on_disk) {
  // Only a count that heard every change since its base, of the very files on disk.
  if (!change_count.counting || store::detail::hooks_of(store::Observer::history).removed == nullptr) {
    return std::nullopt;
  }
  if (!change_count.canonical[file] || !(on_disk == change_count.base[file])) return std::nullopt;
  Counted c;
  c.records_before = change_count.base_records[file];
  c.added = change_count.net[file].appended();
  c.removed = change_count.net[file].removed();
  // A count that does not add up to the store (changes made while it was not told) is
  // not trusted.
  if (c.records_before + c.added < c.removed || c.records_before + c.added - c.removed != store_size(file)) {
    return std::nullopt;
  }
  return c;
}

void count_from_saved(const std::array<store::FileIdentity, 3>& written,
                      const std::array<std::uint64_t, 3>& records) {
  if (!change_count.counting) return;
  change_count.base = written;
  change_count.canonical = {true, true, true};
  change_count.base_records = records;
  for (auto& net : change_count.net) net.clear();
}

// ---- Making a generation ----

namespace {

std::optional<Generation> newest_generation() {
  std::vector<GenerationName> names = generation_names();
  if (names.empty()) return std::nullopt;
  return read_generation(name_text(names.front()));
}

bool needs_no_generation(const Version& version, const Version& written,
                         const std::optional<Generation>& newest) {
  if (std::none_of(version.begin(), version.end(), [](const VersionFile& f) { return f.present; })) return true;
  // Written again unchanged: the data files go on holding it.
  bool rewritten = true;
  for (std::size_t i = 0; i < 3; ++i) {
    rewritten = rewritten && (version[i].present ? version[i].same_bytes(written[i]) : written[i].size == 0);
  }
  if (rewritten) return true;
  if (!newest) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!version[i].same_bytes(newest->kept[i])) return false;
  }
  return true;
}

}  // namespace

GenerationPlan plan_generation(const Version& kept, const Version& written, std::string& reason) {
  if (needs_no_generation(kept, written, newest_generation())) return GenerationPlan::none;
  if (Failure f = prepare_history_directory()) {
    reason = history_reason(*f);
    return GenerationPlan::unusable;
  }
  return GenerationPlan::make;
}

std::optional<std::string> make_generation(const std::array<std::string, 3>& paths,
                                           const Version& kept, const Version& written,
                                           const std::array<std::uint64_t, 3>& added,
                                           const std::array<std::uint64_t, 3>& removed,
                                           const std::array<Generation::Stamp, 3>& stamps,
                                           NewGeneration& made) {
  // A history whose listing cannot be read could hold the name chosen: no generation then.
  Entries listing = read_entries(kHistoryDirectory);
  if (listing.failure) return history_reason(*listing.failure);
  const std::vector<GenerationName> names = generation_names(listing.names, listing.failure);
  if (listing.failure) return history_reason(*listing.failure);
  std::optional<Generation> newest;
  if (!names.empty()) newest = read_generation(name_text(names.front()));

  // A name after the newest one's, also when the clock went back, and one no entry of the
  // history has: the staged generation's rename must never meet a directory in its way.
  GenerationName name{date_stamp(), 1};
  if (!names.empty() && !(names.front() < name)) name = GenerationName{names.front().stamp, names.front().n + 1};
  auto taken = [&](const GenerationName& n) {
    const std::string text = name_text(n);
    return std::any_of(listing.names.begin(), listing.names.end(),
                       [&](const std::string& e) { return e == text || e.starts_with(text + ".tarvel-"); });
  };
  while (taken(name)) ++name.n;
  made.final = history_path(name_text(name));
  made.staging = made.final + ".tarvel-" + run_id() + ".tmp";

  const mode_t mode = directory_mode();
  if (system_calls().mkdir(made.staging.c_str(), mode) != 0) return history_reason(errno);
  set_directory_mode(made.staging, mode);
  auto fail = [&](int error) {
    remove_tree(made.staging);
    return history_reason(error);
  };
  for (std::size_t i = 0; i < 3; ++i) {
    if (!kept[i].present) continue;
    std::string copy = made.staging + "/" + store::kDataFiles[i];
    // A file with the bytes the newest generation holds already (a save rewrites all
    // three files) shares that generation's copy: an unchanged file costs nothing more.
    // Not when that copy's permissions are wider than the data file's now.
    if (newest && newest->kept[i].same_bytes(kept[i])) {
      const std::string shared = generation_file(*newest, i);
      struct stat st {};
      if (system_calls().lstat(shared.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          (st.st_mode & 07777 & ~mode_of(paths[i])) == 0 &&
          system_calls().link(shared.c_str(), copy.c_str()) == 0) {
        continue;
      }
    }
    if (system_calls().link(paths[i].c_str(), copy.c_str()) == 0) continue;
    // Where no link can be made (another file system), the bytes are copied.
    if (Failure f = copy_file(paths[i], copy)) return fail(*f);
  }
  {
    Descriptor d(create_exclusive(made.staging + "/" + kSummary, data_mode()));
    if (d.fd < 0) return fail(errno);
    Failure f = write_all(d.fd, summary_text(kept, written, added, removed, stamps));
    if (!f && system_calls().fsync(d.fd) != 0) f = errno;
    if (!d.close() && !f) f = errno;
    if (f) return fail(*f);
  }
  if (Failure f = flush_directory(made.staging)) return fail(*f);
  if (Failure f = flush_directory(kHistoryDirectory)) return fail(*f);
  return std::nullopt;
}

std::optional<std::string> place_generation(const std::string& staging, const std::string& final) {
  struct stat st {};
  if (system_calls().lstat(staging.c_str(), &st) != 0 && errno != ENOENT) {
    // It cannot be told whether it is there: it is dropped, as one that cannot be placed.
    const int error = errno;
    remove_tree(staging);
    return history_reason(error);
  }
  if (!S_ISDIR(st.st_mode)) {
    // Not on the disk (or already renamed): nothing to place.
    if (system_calls().lstat(final.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    return history_reason(ENOENT);
  }
  // A name in the way is never replaced: it may be another generation (also one that
  // cannot be looked at).
  struct stat in_way {};
  if (system_calls().lstat(final.c_str(), &in_way) == 0 || errno != ENOENT) {
    const int error = in_way.st_mode != 0 ? EEXIST : errno;
    remove_tree(staging);
    return history_reason(error);
  }
  if (system_calls().rename(staging.c_str(), final.c_str()) == 0) return std::nullopt;
  const int error = errno;
  remove_tree(staging);
  return history_reason(error);
}

void remove_generation(const std::string& dir) {
  if (is_directory(dir)) remove_tree(dir);
}

void remove_history_leftovers() {
  if (!is_history_directory()) return;
  bool removed = false;
  for (const std::string& entry : entries_of(kHistoryDirectory)) {
    std::string path = history_path(entry);
    if (is_leftover(entry) && is_directory(path)) {
      remove_tree(path);
      removed = true;
    } else if (parse_name(entry)) {
      // Differences a compaction was writing when it stopped: the whole file stays.
      bool inside = false;
      for (const std::string& file : entries_of(path)) {
        if (!is_leftover(file)) continue;
        remove_file(path + "/" + file);
        inside = true;
      }
      if (inside) flush_directory(path);
    }
  }
  if (removed) flush_directory(kHistoryDirectory);
}

// ---- Reading the history ----

std::vector<Generation> list_generations(int* failure) {
  std::vector<Generation> out;
  if (failure != nullptr) *failure = 0;
  for (const GenerationName& name : generation_names(failure)) {
    const std::string text = name_text(name);
    // One whose summary cannot be read keeps its place: it is counted, pruned and shown
    // as what it is, never passed over.
    Generation g;
    if (auto read = read_generation(text)) {
      g = std::move(*read);
    } else {
      struct stat st {};
      g.name = text;
      g.summary = system_calls().lstat((history_path(text) + "/" + kSummary).c_str(), &st) != 0 && errno == ENOENT
                      ? Summary::missing
                      : Summary::unreadable;
    }
    for (std::size_t i = 0; i < 3; ++i) {
      struct stat st {};
      auto when = [&] { return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; };
      if (system_calls().lstat(generation_file(g, i).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        g.held[i] = HeldFile{true, false, static_cast<std::uint64_t>(st.st_size), when()};
      } else if (system_calls().lstat(generation_differences(g, i).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // Its differences keep the time of the file they stand for; its size is the
        // version's, which they bring back.
        const std::uint64_t size = g.summary == Summary::whole ? g.kept[i].size : static_cast<std::uint64_t>(st.st_size);
        g.held[i] = HeldFile{true, true, size, when()};
      }
    }
    out.push_back(std::move(g));
  }
  return out;
}

std::string generation_file(const Generation& g, std::size_t file) {
  return history_path(g.name) + "/" + store::kDataFiles[file];
}

std::string generation_differences(const Generation& g, std::size_t file) {
  return generation_file(g, file) + kDifferencesSuffix;
}

std::string generation_time(const Generation& g) {
  // "YYYY-MM-DD_HH-MM-SS" as "YYYY-MM-DD HH:MM:SS".
  std::string t = g.name.substr(0, 19);
  t[10] = ' ';
  t[13] = ':';
  t[16] = ':';
  return t;
}

std::string saved_time(const Generation& g) {
  std::int64_t newest = 0;
  bool any = false;
  for (const HeldFile& f : g.held) {
    if (f.present && (!any || f.mtime_ns > newest)) newest = f.mtime_ns;
    any = any || f.present;
  }
  if (!any) return "";
  std::time_t seconds = static_cast<std::time_t>(newest / 1000000000);
  if (newest < 0 && newest % 1000000000 != 0) --seconds;
  std::tm local {};
  ::localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::optional<std::string> damaged_file(const Generation& g, bool read_files) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (!g.kept[i].present) continue;
    if (!read_files) {
      if (!g.held[i].present || g.held[i].size != g.kept[i].size) return store::kDataFiles[i];
      continue;
    }
    if (g.held[i].as_differences) {
      if (!generation_bytes(g, i)) return store::kDataFiles[i];
      continue;
    }
    store::FileIdentity id = identify_file(generation_file(g, i), true);
    if (!id.present || id.size != g.kept[i].size || id.hash != g.kept[i].hash) return store::kDataFiles[i];
  }
  return std::nullopt;
}

std::string_view record_text(std::string_view line, std::string& room) {
  // Read as loading reads it: a CR inside a line is a blank.
  std::string blanked;
  std::string_view read = line;
  if (line.find('\r') != std::string_view::npos) {
    blanked.assign(line);
    std::replace(blanked.begin(), blanked.end(), '\r', ' ');
    read = blanked;
  }
  // The keyword tells the record at its first bytes: the other parsers stop there.
  room.clear();
  if (store::Supplier s; !store::parse_line(read, s)) {
    store::append_line(room, s);
  } else if (store::Buyer b; !store::parse_line(read, b)) {
    store::append_line(room, b);
  } else if (store::sup n; !store::parse_line(read, n)) {
    store::append_line(room, n);
  } else {
    return line;
  }
  room.resize(room.size() - 2);  // its CR LF
  return room == line ? line : std::string_view(room);
}

namespace {

// A line of a version (without its line end): the hash of its bytes and where it begins,
// 16 bytes a line whether the version is at hand or read from its file.
struct HashedLine {
  std::uint64_t hash;
  std::uint64_t at;
  bool operator<(const HashedLine& o) const { return hash < o.hash; }
};

// Sorted by their hashes: put into buckets by the top bits of the hashes in one pass,
// then each bucket (a few lines) sorted, far quicker than sorting them all.
std::vector<HashedLine> sorted_by_hash(std::vector<HashedLine> lines) {
  constexpr unsigned kBucketBits = 16;
  std::vector<std::uint32_t> start((std::size_t{1} << kBucketBits) + 1, 0);
  for (const HashedLine& l : lines) ++start[(l.hash >> (64 - kBucketBits)) + 1];
  for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  std::vector<HashedLine> sorted(lines.size());
  std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
  for (const HashedLine& l : lines) sorted[next[l.hash >> (64 - kBucketBits)]++] = l;
  for (std::size_t b = 0; b + 1 < start.size(); ++b) {
    if (start[b + 1] - start[b] > 1) std::sort(sorted.begin() + start[b], sorted.begin() + start[b + 1]);
  }
  return sorted;
}

std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Every line of bytes at hand, with where it begins; a last line without its line end is
// a line, an empty end after the last line end is none.
template <class Take>
void for_each_line(std::string_view bytes, const Take& take) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\n', at);
    const std::size_t stop = end == std::string_view::npos ? bytes.size() : end;
    take(without_cr(bytes.substr(at, stop - at)), at);
    at = stop + 1;
  }
}

// The same for a file read a block at a time through the seam, the whole lines of each
// block at once; `sized` is told the file's size first. A missing file holds no line;
// false when the file cannot be read.
template <class Take, class Sized>
bool for_each_line_of(const std::string& path, const Take& take, const Sized& sized) {
  Descriptor d;
  struct stat st {};
  int error = 0;
  switch (open_for_reading(path, true, d, st, error)) {
    case Opened::regular: break;
    case Opened::missing: return true;
    case Opened::unreadable:
    case Opened::not_regular: return false;
  }
  sized(static_cast<std::uint64_t>(st.st_size));
  constexpr std::size_t kBlock = 1 << 18;
  std::string block;
  std::size_t held = 0;    // the bytes of a line begun in the blocks before
  std::uint64_t base = 0;  // where the block's first byte lies in the file
  for (;;) {
    block.resize(held + kBlock);
    const ssize_t n = system_calls().read(d.fd, block.data() + held, kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    const std::string_view rest(block.data(), held + static_cast<std::size_t>(n));
    // At the end, the last line without its end too.
    const std::size_t whole = n == 0 ? rest.size() : rest.rfind('\n') + 1;
    for_each_line(rest.substr(0, whole), [&](std::string_view line, std::uint64_t at) { take(line, base + at); });
    if (n == 0) return true;
    base += whole;
    held = rest.size() - whole;
    std::memmove(block.data(), rest.data() + whole, held);
  }
}
template <class Take>
bool for_each_line_of(const std::string& path, const Take& take) {
  return for_each_line_of(path, take, [](std::uint64_t) {});
}

std::vector<HashedLine> hashed_lines(std::string_view bytes) {
  std::vector<HashedLine> lines;
  lines.reserve(bytes.size() / 48);
  for_each_line(bytes, [&](std::string_view line, std::uint64_t at) {
    lines.push_back(HashedLine{store::ContentHash::of(line), at});
  });
  return sorted_by_hash(std::move(lines));
}

std::optional<std::vector<HashedLine>> hashed_lines_of(const std::string& path) {
  std::vector<HashedLine> lines;
  const bool read = for_each_line_of(
      path,
      [&](std::string_view line, std::uint64_t at) {
        lines.push_back(HashedLine{store::ContentHash::of(line), at});
      },
      [&](std::uint64_t size) { lines.reserve(static_cast<std::size_t>(size / 48)); });
  if (!read) return std::nullopt;
  return sorted_by_hash(std::move(lines));
}

// The lines of each side that no line of the same bytes on the other side matches. Lines
// of the same bytes are the same record.
struct Unmatched {
  std::vector<HashedLine> older, newer;
};
Unmatched unmatched_lines(const std::vector<HashedLine>& a, const std::vector<HashedLine>& b) {
  Unmatched u;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].hash < b[j].hash)) {
      u.older.push_back(a[i++]);
    } else if (i == a.size() || b[j].hash < a[i].hash) {
      u.newer.push_back(b[j++]);
    } else {
      ++i;
      ++j;
    }
  }
  return u;
}

std::uint64_t text_hash(std::string_view line, std::string& room) {
  return store::ContentHash::of(record_text(line, room));
}

// The unmatched lines' hashes made those of their record texts, from the bytes at hand.
void hash_record_texts(std::vector<HashedLine>& lines, std::string_view bytes) {
  std::string room;
  for (HashedLine& l : lines) {
    std::string_view line = bytes.substr(l.at);
    line = without_cr(line.substr(0, line.find('\n')));
    l.hash = text_hash(line, room);
  }
}

// The same from the file, read again in one pass for the lines it has to: none when the
// bytes matched every line.
bool hash_record_texts_of(std::vector<HashedLine>& lines, const std::string& path) {
  if (lines.empty()) return true;
  std::sort(lines.begin(), lines.end(), [](const HashedLine& x, const HashedLine& y) { return x.at < y.at; });
  std::size_t next = 0;
  std::string room;
  return for_each_line_of(path, [&](std::string_view line, std::uint64_t at) {
    if (next < lines.size() && lines[next].at == at) lines[next++].hash = text_hash(line, room);
  }) && next == lines.size();
}

// The records added and removed: the lines left unmatched by their bytes, compared by
// their record texts as a multiset, which gives the count a match by record texts alone
// gives.
Differences differences_of(std::size_t records_older, std::size_t records_newer, Unmatched u) {
  auto by_hash = [](const HashedLine& x, const HashedLine& y) { return x.hash < y.hash; };
  std::sort(u.older.begin(), u.older.end(), by_hash);
  std::sort(u.newer.begin(), u.newer.end(), by_hash);
  Differences d;
  d.records_older = records_older;
  d.records_newer = records_newer;
  const std::vector<HashedLine>& a = u.older;
  const std::vector<HashedLine>& b = u.newer;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].hash < b[j].hash)) {
      ++d.removed;
      ++i;
    } else if (i == a.size() || b[j].hash < a[i].hash) {
      ++d.added;
      ++j;
    } else {
      ++i;
      ++j;
    }
  }
  return d;
}

// The two sides worked side by side where there is a core for each; memory running out
// on either is told here, once both are done.
template <class Work>
void both_sides(const Work& work) {
  if (parallel::usable_cores() < 2) {
    work(0);
    work(1);
    return;
  }
  parallel::Beside other;
  other.run([&] { work(0); });
  work(1);
  other.wait();
}

}  // namespace

Differences count_differences_of(std::string_view older, std::string_view newer) {
  std::array<std::vector<HashedLine>, 2> lines;
  both_sides([&](std::size_t side) { lines[side] = hashed_lines(side == 0 ? older : newer); });
  Unmatched u = unmatched_lines(lines[0], lines[1]);
  both_sides([&](std::size_t side) { hash_record_texts(side == 0 ? u.older : u.newer, side == 0 ? older : newer); });
  return differences_of(lines[0].size(), lines[1].size(), std::move(u));
}

std::optional<Differences> count_differences(const std::string& older, const std::string& newer,
                                             LinesOf newer_lines) {
  std::array<std::optional<std::vector<HashedLine>>, 2> lines;
  both_sides([&](std::size_t side) { lines[side] = hashed_lines_of(side == 0 ? older : newer); });
  if (!lines[0] || !lines[1]) return std::nullopt;
  Unmatched u = unmatched_lines(*lines[0], *lines[1]);
  const std::size_t records_older = lines[0]->size(), records_newer = lines[1]->size();
  lines = {};
  // A file this program wrote holds each record's text already.
  std::array<bool, 2> read{true, true};
  both_sides([&](std::size_t side) {
    if (side == 1 && newer_lines == LinesOf::this_program) return;
    read[side] = hash_record_texts_of(side == 0 ? u.older : u.newer, side == 0 ? older : newer);
  });
  if (!read[0] || !read[1]) return std::nullopt;
  return differences_of(records_older, records_newer, std::move(u));
}

std::uint64_t history_room() {
  // Each file of the history by its inode: its room is freed only when every name it has
  // lies in the history.
  struct Held {
    nlink_t names_here = 0, names = 0;
    std::uint64_t bytes = 0;
  };
  std::map<std::pair<dev_t, ino_t>, Held> files;
  std::uint64_t room = 0;
  for (const GenerationName& name : generation_names()) {
    const std::string dir = history_path(name_text(name));
    struct stat st {};
    if (system_calls().lstat(dir.c_str(), &st) == 0) room += static_cast<std::uint64_t>(st.st_blocks) * 512;
    for (const std::string& entry : entries_of(dir)) {
      if (system_calls().lstat((dir + "/" + entry).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      Held& held = files[{st.st_dev, st.st_ino}];
      ++held.names_here;
      held.names = st.st_nlink;
      held.bytes = static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
  }
  for (const auto& [id, held] : files) {
    if (held.names_here >= held.names) room += held.bytes;
  }
  return room;
}

HistoryLock::HistoryLock() {
  fd_ = system_calls().open(kHistoryDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd_ < 0) return;
  while (system_calls().flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

HistoryLock::~HistoryLock() {
  if (fd_ >= 0) system_calls().close(fd_);  // the lock goes with the descriptor
}

bool remove_oldest_generation() {
  const std::size_t generations = generation_names().size();
  return generations > 0 && prune_history(generations - 1) == 1;
}

std::size_t prune_history(std::size_t keep) {
  HistoryLock lock;
  std::vector<GenerationName> names = generation_names();
  std::size_t removed = 0;
  for (std::size_t i = keep; i < names.size(); ++i) {
    // Out of the history by one rename first: a prune stopped half-way leaves no part of
    // a generation under a generation's name.
    std::string path = history_path(name_text(names[i]));
    std::string going = path + ".tarvel-" + run_id() + ".tmp";
    if (system_calls().rename(path.c_str(), going.c_str()) != 0) continue;
    // The rename is on the disk before anything of it goes: otherwise a crash could leave
    // the generation under its own name without some of its files.
    // (Where it cannot be flushed, what was renamed out stays until the next start-up.)
    if (!flush_directory(kHistoryDirectory)) remove_tree(going);
    ++removed;
  }
  if (removed > 0) flush_directory(kHistoryDirectory);
  return removed;
}

// ---- Older generations as differences ----
//
// A file of a generation but the newest may be kept as its differences from the next newer
// generation's version of it (NAME.delta): runs of whole lines that version has, by their
// place in it, and the lines it lacks, as they are. A version is brought back from the
// nearest newer generation that keeps the file whole, through the differences of every
// generation between: as pieces of the bytes at hand, so that the oldest of a long history
// costs about what its newest costs, and checked against its summary's hash at the end.
//
//   tarvel-delta 1
//   base SIZE HASH      the newer version they apply to
//   target SIZE HASH    the version they bring back
//   c OFFSET LENGTH     bytes of the newer version
//   l LENGTH            LENGTH bytes that follow
//   end HASH            of all before

namespace {

constexpr std::string_view kDeltaHeader = "tarvel-delta 1\n";

struct Delta {
  std::uint64_t base_size = 0, base_hash = 0, target_size = 0, target_hash = 0;
  struct Step {
    bool copy = false;           // from the base, else from the text
    std::uint64_t offset = 0, length = 0;
  };
  std::vector<Step> steps;
  std::string text;  // the literal bytes point into it
};

// A version as pieces of bytes held elsewhere.
struct Pieces {
  std::vector<std::string_view> pieces;
  std::vector<std::uint64_t> starts;  // where each piece begins in the version
  std::uint64_t size = 0;
  void add(std::string_view p) {
    if (p.empty()) return;
    pieces.push_back(p);
    starts.push_back(size);
    size += p.size();
  }
  std::string bytes() const {
    std::string out;
    out.reserve(size);
    for (std::string_view p : pieces) out += p;
    return out;
  }
};

// The pieces of the version `d` brings back from `base`, its lines taken from `text` (its
// text where it stays while the pieces are used); nothing when it does not fit the base.
std::optional<Pieces> apply_delta(const Pieces& base, const Delta& d, std::string_view text) {
  if (base.size != d.base_size) return std::nullopt;
  Pieces out;
  for (const Delta::Step& step : d.steps) {
    if (!step.copy) {
      out.add(text.substr(step.offset, step.length));
      continue;
    }
    if (step.offset > base.size || step.length > base.size - step.offset) return std::nullopt;
    std::uint64_t at = step.offset, left = step.length;
    std::size_t k = static_cast<std::size_t>(
        std::upper_bound(base.starts.begin(), base.starts.end(), at) - base.starts.begin() - 1);
    while (left > 0) {
      const std::uint64_t inside = at - base.starts[k];
      const std::uint64_t take = std::min<std::uint64_t>(left, base.pieces[k].size() - inside);
      out.add(base.pieces[k].substr(inside, take));
      at += take;
      left -= take;
      ++k;
    }
  }
  if (out.size != d.target_size) return std::nullopt;
  return out;
}

// Reads "WORD N N...\n" numbers at `at`.
bool read_numbers(std::string_view text, std::size_t& at, std::string_view word, std::uint64_t* numbers,
                  std::size_t count, bool hex_last = false) {
  if (text.substr(at, word.size()) != word) return false;
  at += word.size();
  for (std::size_t n = 0; n < count; ++n) {
    if (at >= text.size() || text[at] != ' ') return false;
    ++at;
    const int base = hex_last && n + 1 == count ? 16 : 10;
    auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), numbers[n], base);
    if (error != std::errc() || end == text.data() + at) return false;
    at = static_cast<std::size_t>(end - text.data());
  }
  if (at >= text.size() || text[at] != '\n') return false;
  ++at;
  return true;
}

std::optional<Delta> parse_delta(std::string text) {
  if (!text.starts_with(kDeltaHeader)) return std::nullopt;
  const std::size_t end = text.rfind("end ");
  if (end == std::string::npos) return std::nullopt;
  std::size_t at = end;
  std::uint64_t check = 0;
  if (!read_numbers(text, at, "end", &check, 1, true) || at != text.size() ||
      store::ContentHash::of(std::string_view(text).substr(0, end)) != check) {
    return std::nullopt;
  }
  Delta d;
  at = kDeltaHeader.size();
  std::uint64_t base[2], target[2];
  if (!read_numbers(text, at, "base", base, 2, true) || !read_numbers(text, at, "target", target, 2, true)) {
    return std::nullopt;
  }
  d.base_size = base[0];
  d.base_hash = base[1];
  d.target_size = target[0];
  d.target_hash = target[1];
  while (at < end) {
    std::uint64_t n[2];
    if (read_numbers(text, at, "c", n, 2)) {
      d.steps.push_back({true, n[0], n[1]});
    } else if (read_numbers(text, at, "l", n, 1)) {
      if (n[0] > end - at) return std::nullopt;
      d.steps.push_back({false, at, n[0]});
      at += n[0];
    } else {
      return std::nullopt;
    }
  }
  d.text = std::move(text);
  return d;
}

// The differences that bring `target` back from `base`, line by line: each line of the
// target found in the base is taken from there, runs of them as one step.
std::string make_delta(std::string_view target, std::string_view base) {
  std::string text(kDeltaHeader);
  text += "base " + std::to_string(base.size()) + " " + hex(store::ContentHash::of(base)) + "\n";
  text += "target " + std::to_string(target.size()) + " " + hex(store::ContentHash::of(target)) + "\n";
  if (target == base) {
    // A file the save wrote again unchanged: the whole newer version.
    if (!base.empty()) text += "c 0 " + std::to_string(base.size()) + "\n";
    return text + "end " + hex(store::ContentHash::of(text)) + "\n";
  }
  auto lines = [](std::string_view bytes) {
    std::vector<std::uint64_t> starts;  // each line's start, and the end
    starts.reserve(bytes.size() / 48 + 2);
    for (std::size_t at = 0; at < bytes.size();) {
      starts.push_back(at);
      std::size_t end = bytes.find('\n', at);
      at = end == std::string_view::npos ? bytes.size() : end + 1;
    }
    starts.push_back(bytes.size());
    return starts;
  };
  const std::vector<std::uint64_t> b = lines(base), t = lines(target);
  auto line = [](std::string_view bytes, const std::vector<std::uint64_t>& starts, std::size_t k) {
    return bytes.substr(starts[k], starts[k + 1] - starts[k]);
  };
  // Each line of the base by its bytes: the first of several alike.
  std::unordered_map<std::string_view, std::uint32_t> where;
  where.reserve(b.size());
  for (std::size_t k = b.size() - 1; k-- > 0;) where[line(base, b, k)] = static_cast<std::uint32_t>(k);

  std::uint64_t copy_at = 0, copy_length = 0, literal_at = 0, literal_length = 0;
  auto flush = [&] {
    if (copy_length > 0) text += "c " + std::to_string(copy_at) + " " + std::to_string(copy_length) + "\n";
    if (literal_length > 0) {
      text += "l " + std::to_string(literal_length) + "\n";
      text += target.substr(literal_at, literal_length);
    }
    copy_length = literal_length = 0;
  };
  std::size_t next = SIZE_MAX;  // the base's line after the last one taken
  for (std::size_t k = 0; k + 1 < t.size(); ++k) {
    std::string_view l = line(target, t, k);
    std::size_t found = SIZE_MAX;
    if (next != SIZE_MAX && next + 1 < b.size() && line(base, b, next) == l) {
      found = next;
    } else if (auto it = where.find(l); it != where.end()) {
      found = it->second;
    }
    if (found == SIZE_MAX) {
      if (copy_length > 0) flush();
      if (literal_length == 0) literal_at = t[k];
      literal_length += l.size();
      next = SIZE_MAX;
      continue;
    }
    if (literal_length > 0 || (copy_length > 0 && copy_at + copy_length != b[found])) flush();
    if (copy_length == 0) copy_at = b[found];
    copy_length += l.size();
    next = found + 1;
  }
  flush();
  return text + "end " + hex(store::ContentHash::of(text)) + "\n";
}

bool holds_whole(const Generation& g, std::size_t file) { return is_regular_file(generation_file(g, file)); }

// The version of file `file` of generation `k` of `listing`, as pieces of `room` (which
// holds the bytes read, each where it was put: the pieces point into them); nothing when it
// cannot be brought back.
std::optional<Pieces> version_pieces(const std::vector<Generation>& listing, std::size_t k, std::size_t file,
                                     std::deque<std::string>& room) {
  // The nearest generation from k towards the newest that keeps the file whole.
  std::size_t whole = k;
  for (;; --whole) {
    const Generation& g = listing[whole];
    if (g.summary != Summary::whole || !g.kept[file].present) return std::nullopt;
    if (holds_whole(g, file)) break;
    if (whole == 0) return std::nullopt;  // the newest keeps its files whole
  }
  auto read = read_file(generation_file(listing[whole], file));
  if (!read) return std::nullopt;
  room.push_back(std::move(*read));
  Pieces version;
  version.add(room.back());
  if (version.size != listing[whole].kept[file].size) return std::nullopt;
  if (whole == k && store::ContentHash::of(room.back()) != listing[k].kept[file].hash) return std::nullopt;
  for (std::size_t g = whole + 1; g <= k; ++g) {
    auto text = read_file(generation_differences(listing[g], file));
    if (!text) return std::nullopt;
    std::optional<Delta> d = parse_delta(std::move(*text));
    if (!d || d->target_size != listing[g].kept[file].size || d->target_hash != listing[g].kept[file].hash ||
        d->base_hash != listing[g - 1].kept[file].hash) {
      return std::nullopt;
    }
    room.push_back(std::move(d->text));
    std::optional<Pieces> older = apply_delta(version, *d, room.back());
    if (!older) return std::nullopt;
    version = std::move(*older);
  }
  return version;
}

std::optional<std::string> version_bytes_once(const std::vector<Generation>& listing, std::size_t k,
                                              std::size_t file) {
  if (!listing[k].kept[file].present) return std::string();
  std::deque<std::string> room;
  std::optional<Pieces> pieces = version_pieces(listing, k, file, room);
  if (!pieces) return std::nullopt;
  if (pieces->pieces.size() == 1 && room.size() == 1) {
    // Whole and checked already.
    return std::move(room.front());
  }
  // Put together and hashed in one pass.
  std::string bytes;
  bytes.reserve(pieces->size);
  store::ContentHash hash;
  for (std::string_view p : pieces->pieces) {
    bytes += p;
    hash.update(p);
  }
  if (hash.digest() != listing[k].kept[file].hash) return std::nullopt;
  return bytes;
}

std::optional<std::string> version_bytes(const std::vector<Generation>& listing, std::size_t k, std::size_t file) {
  if (listing[k].summary != Summary::whole) return std::nullopt;
  if (auto bytes = version_bytes_once(listing, k, file)) return bytes;
  // A compaction beside may have just replaced a whole file by its differences: once more.
  return version_bytes_once(listing, k, file);
}

// Whether two names are one file (not when either is missing); nothing when either cannot
// be looked at.
std::optional<bool> same_inode(const std::string& a, const std::string& b) {
  struct stat x {}, y {};
  for (auto [path, st] : {std::pair{&a, &x}, std::pair{&b, &y}}) {
    if (system_calls().lstat(path->c_str(), st) != 0) return errno == ENOENT ? std::optional(false) : std::nullopt;
  }
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Keeps generation `k`'s whole file `file` as its differences from `newer` (the bytes of
// generation k-1's version): written and flushed under a temporary name, renamed, the
// directory flushed, and only then the whole file removed. False when it was not done.
bool compact_file(const std::vector<Generation>& listing, std::size_t k, std::size_t file,
                  std::string_view target, std::string_view newer) {
  const Generation& g = listing[k];
  const std::string whole = generation_file(g, file), differences = generation_differences(g, file);
  const std::string text = make_delta(target, newer);
  if (text.size() >= target.size()) return false;  // nothing gained
  // What is written must bring the version back before the whole file goes.
  {
    std::optional<Delta> d = parse_delta(text);
    Pieces base;
    base.add(newer);
    std::optional<Pieces> back = d ? apply_delta(base, *d, d->text) : std::nullopt;
    if (!back || back->bytes() != target) return false;
  }
  struct stat st {};
  if (system_calls().lstat(whole.c_str(), &st) != 0) return false;
  const std::string temporary = differences + ".tarvel-" + run_id() + ".tmp";
  {
    Descriptor d(create_exclusive(temporary, st.st_mode & 07777));
    if (d.fd < 0) return false;
    Failure f = write_all(d.fd, text);
    // The differences keep the time the version was saved, which the listing shows.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!f && system_calls().futimens(d.fd, times) != 0) f = errno;
    if (!f && system_calls().fsync(d.fd) != 0) f = errno;
    if (!d.close() && !f) f = errno;
    if (f) {
      remove_file(temporary);
      return false;
    }
  }
  const std::string dir = history_path(g.name);
  if (system_calls().rename(temporary.c_str(), differences.c_str()) != 0) {
    remove_file(temporary);
    return false;
  }
  // The differences are on the disk under their name before the whole file goes.
  if (flush_directory(dir)) return false;
  if (system_calls().unlink(whole.c_str()) != 0) return false;
  flush_directory(dir);
  return true;
}

constexpr std::chrono::milliseconds kCompactingAtExit{1000};
bool compacting_due = false;
struct stat compacting_where {};

void compact_as_exiting() {
  if (!compacting_due) return;
  compacting_due = false;
  // Only in the data directory whose save made the generation.
  struct stat here {};
  if (system_calls().stat(".", &here) != 0 || here.st_dev != compacting_where.st_dev || here.st_ino != compacting_where.st_ino) {
    return;
  }
  try {
    // A history written before its older generations were kept as differences is
    // compacted a second's work at a time, at this exit and the next ones.
    compact_history(kCompactingAtExit);
  } catch (const std::bad_alloc&) {
    // The history stays as it is: whole files cost room, nothing else.
  }
}

}  // namespace

std::optional<std::string> generation_bytes(const Generation& g, std::size_t file,
                                            const std::vector<Generation>* listing) {
  std::vector<Generation> read;
  if (listing == nullptr) {
    read = list_generations();
    listing = &read;
  }
  for (std::size_t k = 0; k < listing->size(); ++k) {
    if ((*listing)[k].name == g.name) return version_bytes(*listing, k, file);
  }
  return std::nullopt;
}

std::optional<Version> written_by_look(const Generation& newest) {
  if (newest.summary != Summary::whole) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    const Generation::Stamp& stamp = newest.written_stamp[i];
    struct stat st {};
    if (!stamp.known || system_calls().stat(store::kDataFiles[i], &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (st.st_dev != stamp.device || st.st_ino != stamp.inode || mtime != stamp.mtime_ns ||
        static_cast<std::uint64_t>(st.st_size) != newest.written[i].size) {
      return std::nullopt;
    }
  }
  return newest.written;
}

std::size_t compact_history(std::optional<std::chrono::milliseconds> budget) {
  const auto began = std::chrono::steady_clock::now();
  auto spent = [&] { return budget && std::chrono::steady_clock::now() - began >= *budget; };
  if (!is_history_directory()) return 0;
  // An unfinished save may yet drop the generation it placed: nothing leans on it then.
  struct stat st {};
  if (system_calls().lstat(kCommitRecord, &st) == 0 || errno != ENOENT) return 0;
  HistoryLock lock;
  const std::vector<Generation> listing = list_generations();
  std::size_t compacted = 0;
  for (std::size_t file = 0; file < 3; ++file) {
    // The bytes of the newer generation's version, carried from one generation to the next.
    std::optional<std::string> newer;
    for (std::size_t k = 1; k < listing.size(); ++k) {
      const Generation& g = listing[k];
      const Generation& n = listing[k - 1];
      std::optional<std::string> carried = std::move(newer);
      newer.reset();
      if (g.summary != Summary::whole || n.summary != Summary::whole || !g.kept[file].present ||
          !n.kept[file].present || !holds_whole(g, file)) {
        continue;
      }
      // A file shared with the newer generation costs nothing more (and is its version).
      const std::optional<bool> shared = same_inode(generation_file(g, file), generation_file(n, file));
      if (!shared) continue;  // it cannot be told: the file stays as it is
      if (*shared) {
        newer = std::move(carried);
        continue;
      }
      if (spent()) return compacted;
      auto target = read_file(generation_file(g, file));
      if (!target || target->size() != g.kept[file].size || store::ContentHash::of(*target) != g.kept[file].hash) {
        continue;  // a damaged copy stays as it is
      }
      if (!carried) carried = version_bytes(listing, k - 1, file);
      if (carried && compact_file(listing, k, file, *target, *carried)) ++compacted;
      newer = std::move(target);
    }
  }
  return compacted;
}

void compact_history_at_exit() {
  static bool registered = false;
  if (system_calls().stat(".", &compacting_where) != 0) return;
  compacting_due = true;
  if (!registered) registered = std::atexit(compact_as_exiting) == 0;
}

}  // namespace disk
