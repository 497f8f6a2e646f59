// The journals kept aside from the shell: listed with whether they still apply, one
// applied as a save, the oldest pruned.

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "exchange/exchange.h"
#include "exchange/records.h"
#include "text/cp866.h"

namespace exchange {
namespace {

// Lists the change journals kept aside, applies one of them to the data files, and prunes the
// older ones. A journal is known to the operator only by its position in the list from the disk
// layer, 1 being the newest, and each operation reads that list anew. Listing and applying both
// ask the disk layer how a journal fits the present files; applying goes on to the save only when
// the fit is exact or as a patch. Messages and the outcome gather in a ToolResult, and CP866 text
// from the disk layer passes through utf8() before it is shown.
std::string utf8(std::string_view cp866) { return text::to_utf8(cp866); }

// Serves both the empty listing and the refusal of a bad number, so it states the range that would
// be accepted: for a count of 3, from 1 to 3.
std::string what_is_kept(std::size_t count) {
  if (count == 0) return "отложенных журналов изменений нет (tarvel.journal.*)";
  if (count == 1) return "отложен один журнал изменений, 1";
  return "отложены журналы изменений от 1 (новейший) до " + std::to_string(count);
}

std::string describe(const disk::KeptJournal& j) {
  return j.name + " (" + disk::kept_journal_time(j) + ")";
}

// The records it adds and removes, file by file.
std::string counts_of(const disk::JournalApplication& app) {
  // Index i must mean the same file in kDataFiles, added and removed. With added 2, 0, 1 and
  // removed 0, 0, 3 the names are followed by "+2 -0", "+0 -0" and "+1 -3".
  std::string text;
  for (std::size_t i = 0; i < 3; ++i) {
    text += std::string(i == 0 ? "" : ", ") + store::kDataFiles[i] + " +" + std::to_string(app.added[i]) + " -" +
            std::to_string(app.removed[i]);
  }
  return text;
}

// Whether it applies, for the listing.
std::string fit_text(const disk::JournalApplication& app) {
  switch (app.fit) {
    case disk::JournalFit::exactly: return "применим точно: файлы, которые он меняет, те же, для которых он записан";
    case disk::JournalFit::as_patch: return "применим как правка записей: файлы изменены с тех пор";
    case disk::JournalFit::conflict:
      return "не применим: удалённых им записей нет в файлах: " + std::to_string(app.conflicts.size());
    case disk::JournalFit::version_lost:
      return "не применим: версия " + app.file + ", для которой он записан, не найдена ни в файлах, ни в истории";
    case disk::JournalFit::unreadable: return "не читается";
    // Leaves the switch for the return below, which gives the reason; the listing stops at this
    // fit before it asks for the text.
    case disk::JournalFit::files_unusable: break;
  }
  return "не проверен: " + utf8(app.reason);
}

}  // namespace

ToolResult list_kept_journals(const Output& out) {
  ToolResult result;
  const std::vector<disk::KeptJournal> journals = disk::list_kept_journals();
  if (journals.empty()) {
    say(result, what_is_kept(0));
    return result;
  }
  std::string text;
  for (std::size_t k = 0; k < journals.size(); ++k) {
    const disk::JournalApplication app = disk::prepare_kept_journal(journals[k]);
    // Unusable data files end the listing as a failure, since no journal can be checked against
    // them. The rows gathered so far are put out first.
    if (app.fit == disk::JournalFit::files_unusable) {
      out(text);
      say(result, utf8(app.reason) + "; журналы не проверены");
      return failed(result);
    }
    char number[32];
    // The number shown is the index plus one, the same that recover_kept_journal() takes.
    std::snprintf(number, sizeof number, "%3zu  ", k + 1);
    text += number + disk::kept_journal_time(journals[k]);
    // An unreadable journal gets no count of changes.
    if (app.fit != disk::JournalFit::unreadable) text += "  изменений " + std::to_string(app.changes);
    text += "  " + fit_text(app) + "\n";
  }
  out(text);
  return result;
}

ToolResult recover_kept_journal(const std::string& number) {
  ToolResult result;
  std::vector<disk::KeptJournal> journals = disk::list_kept_journals();
  auto n = whole_number(number);
  // The lower bound must be tested before 1 is subtracted below: with three journals "3" picks
  // index 2, while "0" and "4" are refused as a bad argument, before anything is asked about the
  // files.
  if (!n || *n < 1 || *n > journals.size()) {
    say(result, "нет отложенного журнала «" + number + "»: " + what_is_kept(journals.size()));
    result.outcome = Outcome::bad_argument;
    return result;
  }
  const disk::KeptJournal j = journals[*n - 1];
  if (!ready_to_replace_files(result)) return failed(result);
  const disk::JournalApplication app = disk::prepare_kept_journal(j);
  // Every case but the first two returns, so the save below is reached only with a journal that
  // fits.
  switch (app.fit) {
    case disk::JournalFit::exactly:
    case disk::JournalFit::as_patch: break;
    case disk::JournalFit::conflict:
      for (const disk::JournalApplication::Conflict& c : app.conflicts) {
        print(result, c.file + ": нет записи, которую удалили изменения: " + out_text(c.line));
      }
      say(result, "изменения журнала " + describe(j) + " не применены: удалённых ими записей нет в файлах: " +
                      std::to_string(app.conflicts.size()) + "; файлы данных не изменены");
      return failed(result);
    case disk::JournalFit::version_lost:
      say(result, "изменения журнала " + describe(j) + " не применены: версия " + app.file +
                      ", для которой он записан, не найдена ни в файлах, ни в истории; файлы данных не изменены");
      return failed(result);
    case disk::JournalFit::unreadable:
      say(result, "журнал " + describe(j) + " не читается; файлы данных не изменены");
      return failed(result);
    case disk::JournalFit::files_unusable:
      say(result, utf8(app.reason) + "; файлы данных не изменены");
      return failed(result);
  }
  // The save takes the journal itself; the application prepared above serves the messages,
  // including the counts of records.
  disk::SaveResult saved = disk::save_kept_journal(j);
  for (const disk::KeptAside& kept : saved.kept_aside) {
    say(result, "файл " + kept.file + " изменился на диске; прежний сохранён как " + utf8(kept.aside));
  }
  if (!saved.saved) {
    say(result, "не удалось применить журнал " + describe(j) + ": " + utf8(saved.file) + ": " + utf8(saved.reason) +
                    files_after_failed_save(saved));
    return failed(result);
  }
  // A failure to keep the history is only reported: the save has succeeded and the result stays a
  // success.
  if (!saved.history_failure.empty()) {
    say(result, "прежняя версия файлов данных не сохранена в истории: " + utf8(saved.history_failure));
  }
  std::string told = "изменения журнала " + describe(j) +
                     (app.fit == disk::JournalFit::exactly ? " применены точно" : " применены как правка записей") +
                     " (" + counts_of(app) + ")";
  // The hint to restore is given only when the save names a generation.
  if (!saved.generation.empty()) {
    told += "; прежние файлы сохранены в истории как поколение 1 (вернуть их: tarvel --restore 1)";
  }
  say(result, told);
  return result;
}

void prune_kept_journals(const std::string& number, ToolResult& result) {
  auto keep = whole_number(number);
  // A number that does not parse, or a pruning that removes nothing, leaves the result untouched
  // and says nothing.
  if (!keep) return;
  const std::size_t removed = disk::prune_kept_journals(*keep);
  if (removed == 0) return;
  // The list is read again after the removal, so the count is of what is left.
  say(result, "удалено отложенных журналов изменений: " + std::to_string(removed) +
                  ", осталось: " + std::to_string(disk::list_kept_journals().size()));
}

}  // namespace exchange
