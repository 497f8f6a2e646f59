// The work of the shell tools: the registers checked, reported, exported and imported
// without the screen, and the history of saved versions listed, compared, brought back
// and pruned. Each tool is one function. What it produces for standard output is
// handed to `out` as it is made (UTF-8); it gives back its outcome and its messages for
// standard error (UTF-8). The tools run in the data directory; those that change the files
// (import, restore, prune, recover) only under its lock, which the caller holds. The
// journals kept aside when a run ended without saving are listed and applied here too.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "text/csv.h"

namespace exchange {

enum class Outcome {
  done,          // the work is done (warnings alone); for the diff: nothing differs
  differs,       // the diff: something differs
  fault,         // a fault of a data file (for the check also a missing one), of the CSV file,
                 // of a generation, of a kept journal or of the save; a kept journal in
                 // conflict with the files; a refusal while a journal waits
  bad_argument,  // a generation or journal number that is not one, or no such one
};

struct Message {
  std::string text;   // UTF-8, one line without its line end
  bool named = true;  // said by the program; false for a line "FILE:LINE: ..." of its own
};

struct ToolResult {
  Outcome outcome = Outcome::done;
  std::vector<Message> messages;
};

// Takes the next piece of what goes to standard output.
using Output = std::function<void(std::string_view bytes)>;

// --check: every fault and warning of the three data files, and their record counts.
ToolResult check_data_files(const Output& out);
// --report: the batch conclusion as CSV (--csv=spreadsheet: in the spreadsheet's dialect).
ToolResult report_contracts(const Output& out, const text::CsvDialect& dialect = text::kStandardCsv);
// --export KIND: one register as CSV.
ToolResult export_register(store::Register which, const Output& out,
                           const text::CsvDialect& dialect = text::kStandardCsv);

// How --export network writes the classifying network besides CSV.
enum class NetworkForm {
  dot,   // a Graphviz graph: a node per region and per producer, an edge per link
  tree,  // an indented tree drawn with box characters, each region with its counts
};
// --export network --format=dot|tree.
ToolResult export_network(NetworkForm form, const Output& out);
// --import KIND FILE: the rows of a CSV file appended to one register, and the three
// files saved. `shown_name` is how messages name the file; `path` where it is ("-":
// standard input).
ToolResult import_register(store::Register which, const std::string& path,
                           const std::string& shown_name);

// --history: one line per generation, newest first.
ToolResult list_history(const Output& out);
// --diff [N [M]]: the records removed and added from generation N (`numbers[0]`, 1 by
// default) to the current files or generation M (`numbers[1]`), file by file.
ToolResult diff_versions(const std::vector<std::string>& numbers, const Output& out);
// --restore N: generation N made the current files, as a save makes them.
ToolResult restore_version(const std::string& number);
// --prune-history N: only the newest N generations kept.
// Beside a working program (which holds the data directory's lock) only the history's own
// short lock is taken, and an unfinished save is left to that program.
ToolResult prune_history(const std::string& number, bool beside_working_program = false);

// --journals: one line per journal kept aside, newest first, with its changes and whether
// it still applies to the current files.
ToolResult list_kept_journals(const Output& out);
// --recover N: the changes of kept journal N applied to the current files as one save
// (exactly onto the files it was written for, else as a patch of records); the journal
// goes with the save.
ToolResult recover_kept_journal(const std::string& number);
// With --prune-history N: only the newest N journals kept aside are kept too.
void prune_kept_journals(const std::string& number, ToolResult& result);

}  // namespace exchange
