// The history from the shell: the generations listed, two versions compared record by
// record, a generation brought back, the oldest pruned.

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "exchange/exchange.h"
#include "exchange/records.h"
#include "store/datafile.h"
#include "parallel/parallel.h"
#include "text/cp866.h"
#include "text/reasons.h"

namespace exchange {
namespace {

std::string utf8(std::string_view cp866) { return text::to_utf8(cp866); }

std::string what_exists(std::size_t count) {
  if (count == 0) return std::string("история пуста (") + disk::kHistoryDirectory + ")";
  if (count == 1) return "в истории одно поколение, 1";
  return "в истории поколения от 1 (новейшее) до " + std::to_string(count);
}

// The generation `text` names among `count` (from 1); nothing, with the message, when it
// names none.
std::optional<std::size_t> generation_number(const std::string& text, std::size_t count, ToolResult& result) {
  auto n = whole_number(text);
  if (n && *n >= 1 && *n <= count) return *n - 1;
  say(result, "нет поколения «" + text + "»: " + what_exists(count));
  result.outcome = Outcome::bad_argument;
  return std::nullopt;
}

// The generations, newest first; nothing, with the message, when the history is there but
// cannot be listed whole: it is not told empty then.
std::optional<std::vector<disk::Generation>> listed_generations(ToolResult& result) {
  int failure = 0;
  std::vector<disk::Generation> generations = disk::list_generations(&failure);
  if (failure == 0) return generations;
  say(result, std::string("не удалось прочитать историю ") + disk::kHistoryDirectory + ": " +
                  text::system_reason(failure));
  result.outcome = Outcome::fault;
  return std::nullopt;
}

std::string describe(const disk::Generation& g, std::size_t index) {
  return "поколение " + std::to_string(index + 1) + " (" + disk::generation_time(g) + ")";
}

// The data files a generation's directory holds, for the words about a damaged one.
std::string held_files(const disk::Generation& g) {
  std::string names;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!g.held[i].present) continue;
    names += (names.empty() ? "" : ", ") + std::string(store::kDataFiles[i]);
  }
  return names.empty() ? "файлов данных в нём нет" : "в нём " + names;
}

// What is wrong with a generation, when something is: its summary cannot be read, or a
// file it names is missing or changed (`read_files`: by its bytes; else by a look at it).
std::optional<std::string> damage_of(const disk::Generation& g, bool read_files) {
  switch (g.summary) {
    case disk::Summary::missing:
      return std::string("нет сводки ") + disk::kGenerationSummary + "; " + held_files(g);
    case disk::Summary::unreadable:
      return std::string("сводка ") + disk::kGenerationSummary + " повреждена; " + held_files(g);
    case disk::Summary::whole: break;
  }
  if (auto file = disk::damaged_file(g, read_files)) return "файл " + *file + " отсутствует или изменён после сохранения";
  return std::nullopt;
}

// A damaged generation is named with what is wrong, and nothing is done with it. By a
// look only (`read_files` false), for a caller that reads the files anyway: their hashes are
// checked as they are brought back, and a failure told with is_whole then.
bool is_whole(const disk::Generation& g, std::size_t index, ToolResult& result, bool read_files = true) {
  auto damage = damage_of(g, read_files);
  if (!damage) return true;
  say(result, describe(g, index) + ": " + *damage);
  result.outcome = Outcome::fault;
  return false;
}

// The current data files as one save left them (also while a program saves there);
// false, with the message, when they cannot be read or kept changing.
bool read_current_files(disk::SetRead& current, ToolResult& result) {
  current = disk::read_register_bytes();
  if (!current.settled) {
    say(result, utf8(disk::unsettled_reason()) + " Реестры не прочитаны.");
    result.outcome = Outcome::fault;
    return false;
  }
  for (const store::StoreLoad& load : current.loads) {
    if (load.fault) {
      say(result, utf8(store::describe_fault(*load.fault)));
      result.outcome = Outcome::fault;
      return false;
    }
  }
  return true;
}

disk::VersionFile current_file(const disk::SetRead& current, std::size_t i) {
  const store::FileIdentity& id = current.loads[i].id;
  return disk::VersionFile{id.present, id.size, id.hash, 0};
}

// ---- Two versions of a data file, record by record ----

// The lines point into the bytes, which therefore stay where they are when the lines
// are moved (a short string moved would take its bytes along to a new place).
struct FileLines {
  std::unique_ptr<const std::string> bytes = std::make_unique<const std::string>();
  std::vector<std::string_view> lines;  // without their line ends
};

// The lines of a file's bytes.
FileLines lines_of(std::string bytes) {
  FileLines f;
  f.bytes = std::make_unique<const std::string>(std::move(bytes));
  std::string_view rest = *f.bytes;
  f.lines.reserve(rest.size() / 48 + 1);
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f.lines.push_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return f;
}

// A line's hash and its number in its file; ordered by hash, then number.
struct Keyed {
  std::uint64_t hash;
  std::uint32_t index;
  bool operator<(const Keyed& o) const { return hash != o.hash ? hash < o.hash : index < o.index; }
};

// The lines of `f` keyed and in that order: put into buckets by the top bits of their
// hashes in one pass that keeps file order, then each bucket (a few lines) sorted.
std::vector<Keyed> keyed(const FileLines& f) {
  constexpr unsigned kBucketBits = 16;
  const std::size_t n = f.lines.size();
  std::vector<std::uint64_t> hashes(n);
  for (std::size_t i = 0; i < n; ++i) hashes[i] = store::ContentHash::of(f.lines[i]);
  std::vector<std::uint32_t> start((std::size_t{1} << kBucketBits) + 1, 0);
  for (std::uint64_t h : hashes) ++start[(h >> (64 - kBucketBits)) + 1];
  for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  std::vector<Keyed> k(n);
  std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    k[next[hashes[i] >> (64 - kBucketBits)]++] = Keyed{hashes[i], static_cast<std::uint32_t>(i)};
  }
  for (std::size_t b = 0; b + 1 < start.size(); ++b) {
    if (start[b + 1] - start[b] > 1) std::sort(k.begin() + start[b], k.begin() + start[b + 1]);
  }
  return k;
}

// The lines of a file not matched yet, by their record texts (disk::record_text), in the
// order of their hashes; `made` only where the text is not the line itself.
struct Unmatched {
  std::uint64_t hash;
  std::uint32_t index;
  std::string made;
  std::string_view text(const FileLines& f) const { return made.empty() ? f.lines[index] : std::string_view(made); }
};
std::vector<Unmatched> unmatched(const FileLines& f, const std::vector<bool>& marked) {
  std::vector<Unmatched> left;
  std::string room;
  for (std::size_t i = 0; i < marked.size(); ++i) {
    if (!marked[i]) continue;
    std::string_view text = disk::record_text(f.lines[i], room);
    Unmatched u{store::ContentHash::of(text), static_cast<std::uint32_t>(i), {}};
    if (text.data() != f.lines[i].data()) u.made.assign(text);
    left.push_back(std::move(u));
  }
  std::sort(left.begin(), left.end(),
            [](const Unmatched& x, const Unmatched& y) { return x.hash != y.hash ? x.hash < y.hash : x.index < y.index; });
  return left;
}

// Which lines of `a` are removed and which of `b` added, the lines compared by their
// record texts as a multiset: a record in both as many times matches, wherever it stands
// and however its numbers were written; of one in one more often than in the other, its
// first ones match. Lines of the same bytes are the same record: they are matched first,
// by their bytes, and only the few left are read as records.
void mark_differences(const FileLines& a, const FileLines& b, std::vector<bool>& removed,
                      std::vector<bool>& added) {
  removed.assign(a.lines.size(), true);
  added.assign(b.lines.size(), true);
  // The two versions are keyed side by side.
  std::vector<Keyed> ka, kb;
  parallel::run_jobs(2, parallel::usable_cores(), [&](std::size_t side) {
    (side == 0 ? ka : kb) = keyed(side == 0 ? a : b);
  });
  // A hash that one line has on each side (nearly every line) pairs them; their texts
  // are compared afterwards in file order, which reads both files nearly straight
  // through. Lines of a hash that several have are matched by their text at once.
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> partner(a.lines.size(), kNone);
  std::size_t i = 0, j = 0;
  while (i < ka.size() && j < kb.size()) {
    if (ka[i].hash < kb[j].hash) {
      ++i;
    } else if (kb[j].hash < ka[i].hash) {
      ++j;
    } else {
      std::size_t ie = i, je = j;
      while (ie < ka.size() && ka[ie].hash == ka[i].hash) ++ie;
      while (je < kb.size() && kb[je].hash == kb[j].hash) ++je;
      if (ie - i == 1 && je - j == 1) {
        partner[ka[i].index] = kb[j].index;
      } else {
        for (std::size_t x = i; x < ie; ++x) {
          for (std::size_t y = j; y < je; ++y) {
            if (added[kb[y].index] && a.lines[ka[x].index] == b.lines[kb[y].index]) {
              removed[ka[x].index] = false;
              added[kb[y].index] = false;
              break;
            }
          }
        }
      }
      i = ie;
      j = je;
    }
  }
  for (std::size_t x = 0; x < partner.size(); ++x) {
    const std::uint32_t y = partner[x];
    if (y != kNone && a.lines[x] == b.lines[y]) {
      removed[x] = false;
      added[y] = false;
    }
  }
  // What is left, by the records the lines hold.
  std::vector<Unmatched> ua, ub;
  parallel::run_jobs(2, parallel::usable_cores(), [&](std::size_t side) {
    (side == 0 ? ua : ub) = unmatched(side == 0 ? a : b, side == 0 ? removed : added);
  });
  i = 0;
  j = 0;
  while (i < ua.size() && j < ub.size()) {
    if (ua[i].hash < ub[j].hash) {
      ++i;
    } else if (ub[j].hash < ua[i].hash) {
      ++j;
    } else {
      std::size_t ie = i, je = j;
      while (ie < ua.size() && ua[ie].hash == ua[i].hash) ++ie;
      while (je < ub.size() && ub[je].hash == ub[j].hash) ++je;
      for (std::size_t x = i; x < ie; ++x) {
        for (std::size_t y = j; y < je; ++y) {
          if (added[ub[y].index] && ua[x].text(a) == ub[y].text(b)) {
            removed[ua[x].index] = false;
            added[ub[y].index] = false;
            break;
          }
        }
      }
      i = ie;
      j = je;
    }
  }
}

// The differences of one data file, as mark_differences marked them, as diff -u names
// files: "--- OLD", "+++ NEW", then each removed line after "-" and each added one after
// "+", in their files' order.
bool write_differences(const FileLines& a, const FileLines& b, const std::vector<bool>& removed,
                       const std::vector<bool>& added, const std::string& a_name,
                       const std::string& b_name, const Output& out) {
  bool any = std::find(removed.begin(), removed.end(), true) != removed.end() ||
             std::find(added.begin(), added.end(), true) != added.end();
  if (!any) return false;
  std::string block = "--- " + a_name + "\n+++ " + b_name + "\n";
  auto put = [&](char sign, std::string_view line) {
    block += sign;
    block += text::to_utf8_interchange(line);
    block += '\n';
    if (block.size() >= (1 << 16)) {
      out(block);
      block.clear();
    }
  };
  for (std::size_t i = 0; i < a.lines.size(); ++i) {
    if (removed[i]) put('-', a.lines[i]);
  }
  for (std::size_t i = 0; i < b.lines.size(); ++i) {
    if (added[i]) put('+', b.lines[i]);
  }
  out(block);
  return true;
}

}  // namespace

ToolResult list_history(const Output& out) {
  ToolResult result;
  auto listed = listed_generations(result);
  if (!listed) return result;
  std::vector<disk::Generation> generations = std::move(*listed);
  if (generations.empty()) {
    say(result, what_exists(0));
    return result;
  }
  // The version of each data file a generation's counts go to: the next newer version,
  // as its summary tells it, or as its files are where it has no summary; nothing when
  // that cannot be told (a file missing from a generation without a summary).
  std::array<disk::VersionFile, 3> current{};
  bool current_known = false;
  disk::SetRead files;  // the current files' bytes, where they had to be read
  // The files the newest generation's save wrote, when a look tells they are still those:
  // then only the summaries are read.
  if (auto written = disk::written_by_look(generations.front())) {
    current = *written;
    current_known = true;
  }
  auto newer_version = [&](std::size_t k, std::size_t i) -> std::optional<disk::VersionFile> {
    if (k == 0) {
      if (!current_known) {
        if (!read_current_files(files, result)) return std::nullopt;
        for (std::size_t f = 0; f < 3; ++f) current[f] = current_file(files, f);
        current_known = true;
      }
      return current[i];
    }
    const disk::Generation& newer = generations[k - 1];
    if (newer.summary == disk::Summary::whole) return newer.kept[i];
    if (!newer.held[i].present) return std::nullopt;
    store::FileIdentity id = disk::identify_file(disk::generation_file(newer, i), true);
    if (!id.present) return std::nullopt;
    return disk::VersionFile{true, id.size, id.hash, 0};
  };
  // The times are those of the version: when it was saved, and when a save replaced it.
  std::string text = "  №  сохранена            заменена             "
                     "записей в файле, добавлено (+) и удалено (-) к следующей версии\n";
  for (std::size_t k = 0; k < generations.size(); ++k) {
    const disk::Generation& g = generations[k];
    char number[32];
    std::snprintf(number, sizeof number, "%3zu  ", k + 1);
    std::string saved = disk::saved_time(g);
    if (saved.empty()) saved = "—                  ";  // as wide as a time
    text += number + saved + "  " + disk::generation_time(g);
    if (auto damage = damage_of(g, false)) {
      text += "  повреждено: " + *damage + "\n";
      continue;
    }
    for (std::size_t i = 0; i < 3; ++i) {
      // Against the next newer version: the summary tells it where that version is the
      // one the save wrote; otherwise (files changed by hand since) it is counted.
      std::optional<disk::VersionFile> newer = newer_version(k, i);
      if (k == 0 && !current_known) return result;  // the current files cannot be read
      std::string counts = " +? -?";
      if (newer) {
        std::uint64_t added = g.added[i], removed = g.removed[i];
        if (!g.written[i].same_bytes(*newer) && !(!newer->present && g.written[i].size == 0)) {
          std::optional<std::string> older_bytes = disk::generation_bytes(g, i, &generations);
          std::optional<std::string> newer_bytes =
              k > 0 ? disk::generation_bytes(generations[k - 1], i, &generations) : std::optional(files.bytes[i]);
          if (older_bytes && newer_bytes) {
            disk::Differences d = disk::count_differences_of(*older_bytes, *newer_bytes);
            added = d.added;
            removed = d.removed;
          }
        }
        counts = " +" + std::to_string(added) + " -" + std::to_string(removed);
      }
      text += std::string("  ") + store::kDataFiles[i];
      if (g.kept[i].present) {
        text += " " + std::to_string(g.kept[i].records);
      } else {
        text += " нет";
      }
      text += counts;
    }
    text += "\n";
    if (text.size() >= (1 << 16)) {
      out(text);
      text.clear();
    }
  }
  out(text);
  return result;
}

ToolResult diff_versions(const std::vector<std::string>& numbers, const Output& out) {
  ToolResult result;
  auto listed = listed_generations(result);
  if (!listed) return result;
  const std::vector<disk::Generation> generations = std::move(*listed);
  auto older = generation_number(numbers.empty() ? "1" : numbers[0], generations.size(), result);
  if (!older) return result;
  std::optional<std::size_t> newer;
  if (numbers.size() > 1) {
    newer = generation_number(numbers[1], generations.size(), result);
    if (!newer) return result;
  }
  const disk::Generation& a = generations[*older];
  // Each version is read once: what a look cannot tell, bringing it back does.
  if (!is_whole(a, *older, result, false)) return result;
  if (newer && !is_whole(generations[*newer], *newer, result, false)) return result;
  disk::SetRead current;
  if (!newer && !read_current_files(current, result)) return result;
  // The three files are compared side by side, each on a thread of its own; their
  // differences are written in file order, up to the first file that cannot be read.
  struct Compared {
    std::string a_path, b_path;
    std::optional<FileLines> a_lines, b_lines;
    std::vector<bool> removed, added;
  };
  std::array<Compared, 3> files;
  parallel::run_jobs(files.size(), parallel::usable_cores(), [&](std::size_t i) {
    Compared& c = files[i];
    c.a_path = disk::generation_file(a, i);
    c.b_path = newer ? disk::generation_file(generations[*newer], i) : store::kDataFiles[i];
    // A generation's version is brought back from its copy or its differences.
    auto version = [&](std::size_t k) -> std::optional<FileLines> {
      std::optional<std::string> bytes = disk::generation_bytes(generations[k], i, &generations);
      if (!bytes) return std::nullopt;
      return lines_of(std::move(*bytes));
    };
    c.a_lines = version(*older);
    c.b_lines = newer ? version(*newer) : std::optional(lines_of(std::move(current.bytes[i])));
    if (c.a_lines && c.b_lines) mark_differences(*c.a_lines, *c.b_lines, c.removed, c.added);
  });
  // A generation whose bytes are not those its summary names is damaged: so told, and
  // nothing of the comparison written.
  for (const Compared& c : files) {
    if (!c.a_lines && !is_whole(a, *older, result)) return result;
    if (!c.b_lines && newer && !is_whole(generations[*newer], *newer, result)) return result;
  }
  bool differs = false;
  for (Compared& c : files) {
    if (!c.a_lines || !c.b_lines) {
      say(result, "не удалось прочитать " + (c.a_lines ? c.b_path : c.a_path));
      result.outcome = Outcome::fault;
      return result;
    }
    differs = write_differences(*c.a_lines, *c.b_lines, c.removed, c.added, c.a_path, c.b_path, out) || differs;
    c = Compared{};  // its memory goes as soon as it is written
  }
  if (differs) result.outcome = Outcome::differs;
  return result;
}

ToolResult restore_version(const std::string& number) {
  ToolResult result;
  auto listed = listed_generations(result);
  if (!listed) return result;
  auto index = generation_number(number, listed->size(), result);
  if (!index) return result;
  if (!ready_to_replace_files(result)) return failed(result);
  // What an earlier run's roll-back changed is read afresh.
  listed = listed_generations(result);
  if (!listed) return result;
  const std::vector<disk::Generation> generations = std::move(*listed);
  if (*index >= generations.size()) {
    generation_number(number, generations.size(), result);
    return result;
  }
  const disk::Generation g = generations[*index];
  // By a look first: the restore brings each file back checked against the summary, and
  // fails, changing nothing, where one is not what it names.
  if (!is_whole(g, *index, result, false)) return result;
  disk::SaveResult saved = disk::restore_generation(g);
  if (!saved.saved && saved.kept_aside.empty() && !is_whole(g, *index, result)) return result;
  for (const disk::KeptAside& kept : saved.kept_aside) {
    say(result, "файл " + kept.file + " изменился на диске; прежний сохранён как " + utf8(kept.aside));
  }
  if (!saved.saved) {
    say(result, "не удалось восстановить " + describe(g, *index) + ": " + utf8(saved.file) + ": " +
                    utf8(saved.reason) + files_after_failed_save(saved));
    return failed(result);
  }
  if (!saved.history_failure.empty()) {
    say(result, "прежняя версия файлов данных не сохранена в истории: " + utf8(saved.history_failure));
  }
  std::string told = "файлы данных восстановлены из поколения " + std::to_string(*index + 1) + " (" +
                     disk::generation_time(g) + ")";
  if (!saved.generation.empty()) {
    told += "; прежние сохранены в истории как поколение 1 (вернуть их: tarvel --restore 1)";
  }
  say(result, told);
  return result;
}

ToolResult prune_history(const std::string& number, bool beside_working_program) {
  ToolResult result;
  auto keep = whole_number(number);
  if (!keep) {
    say(result, "«" + number + "» — не число поколений: нужно целое число от 0");
    result.outcome = Outcome::bad_argument;
    return result;
  }
  // Beside a working program, its unfinished save is its own: only the history's lock is
  // taken, by the prune itself, which a save holds while it places a generation.
  if (!beside_working_program) {
    std::string history_problem;
    if (auto problem = disk::recover_interrupted_save(&history_problem)) {
      say(result, utf8(*problem));
      return failed(result);
    }
    if (!history_problem.empty()) say(result, history_recovery_message(history_problem));
  }
  // The generations beyond the newest N of the listing go, damaged ones as the others;
  // each is named as the listing numbered it before (a save beside may add one meanwhile:
  // then the newest N at the prune's moment stay).
  const std::vector<disk::Generation> before = disk::list_generations();
  const std::size_t removed = disk::prune_history(*keep);
  // What is kept is kept as differences where it can be: the prune costs the operator's
  // time already.
  disk::compact_history();
  std::vector<disk::Generation> after = disk::list_generations();
  std::vector<std::string> left;
  for (const disk::Generation& g : after) left.push_back(g.name);
  std::sort(left.begin(), left.end());
  for (std::size_t k = *keep; k < before.size(); ++k) {
    if (std::binary_search(left.begin(), left.end(), before[k].name)) {
      say(result, "не удалось удалить " + describe(before[k], k));
      result.outcome = Outcome::fault;
    } else {
      say(result, "удалено " + describe(before[k], k));
    }
  }
  say(result, "удалено поколений: " + std::to_string(removed) + ", осталось: " + std::to_string(after.size()));
  return result;
}

}  // namespace exchange
