/*
 * Carries out one command-line tool and turns its result into an exit status. The tool's function
 * sends output piece by piece through a callback into a small stdout writer that remembers the
 * first failure, and hands back messages and an outcome. The messages go to standard error next,
 * then the output is flushed, and only when that succeeds does the outcome decide the status.
 */
#include "cli/tools.h"

#include <cerrno>
#include <cstdio>

#include "exchange/exchange.h"
#include "text/reasons.h"

namespace cli {
namespace {

// Standard output, checked at the end: a full disk or a closed pipe is a fault.
struct StandardOutput {
  bool written = true;
  int error = 0;
  void put(std::string_view bytes) {
    // After one failed write the rest is dropped, so the output never continues past a gap and the
    // first errno survives.
    if (!written || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
      written = false;
      error = errno;
    }
  }
  bool finish() {
    // fwrite may only have filled the stdio buffer, so a failure can first show here; an error
    // already recorded is kept.
    if (std::fflush(stdout) != 0 && written) {
      written = false;
      error = errno;
    }
    return written;
  }
};

int status_of(Action action, exchange::Outcome outcome) {
  switch (outcome) {
    case exchange::Outcome::done: return kStatusNormal;
    case exchange::Outcome::bad_argument: return kStatusRefused;
    case exchange::Outcome::differs: return kStatusFault;
    case exchange::Outcome::fault: break;
  }
  // The diff answers as diff(1) does: 1 is "they differ", trouble is 2.
  return action == Action::diff_versions ? kStatusTrouble : kStatusFault;
}

}  // namespace

void say(const std::string& message) { std::fprintf(stderr, "tarvel: %s\n", message.c_str()); }

int run_tool(const Options& options, const std::string& import_path, bool beside_working_program) {
  StandardOutput out;
  exchange::Output output = [&out](std::string_view bytes) { out.put(bytes); };
  exchange::ToolResult result;
  switch (options.action) {
    case Action::check_files: result = exchange::check_data_files(output); break;
    case Action::report_batch:
      result = exchange::report_contracts(output, options.spreadsheet_csv ? text::kSpreadsheetCsv : text::kStandardCsv);
      break;
    case Action::export_register:
      if (!options.network_format.empty()) {
        result = exchange::export_network(
            options.network_format == "dot" ? exchange::NetworkForm::dot : exchange::NetworkForm::tree, output);
      } else {
        result = exchange::export_register(options.kind, output,
                                           options.spreadsheet_csv ? text::kSpreadsheetCsv : text::kStandardCsv);
      }
      break;
    case Action::import_register:
      // The path opened and the name passed beside it differ: the name stays as typed, and "-"
      // becomes "<stdin>".
      result = exchange::import_register(options.kind, import_path,
                                         options.import_file == "-" ? "<stdin>" : options.import_file);
      break;
    case Action::list_history: result = exchange::list_history(output); break;
    case Action::diff_versions: result = exchange::diff_versions(options.generations, output); break;
    // The options must already hold a generation here, since front() on an empty list is
    // undefined.
    case Action::restore_version: result = exchange::restore_version(options.generations.front()); break;
    case Action::prune_history:
      result = exchange::prune_history(options.generations.front(), beside_working_program);
      // The journals kept aside are pruned with the history.
      if (result.outcome == exchange::Outcome::done) {
        // The same result is handed on, so the messages and the status below cover both prunings.
        exchange::prune_kept_journals(options.generations.front(), result);
      }
      break;
    case Action::list_journals: result = exchange::list_kept_journals(output); break;
    case Action::recover_journal: result = exchange::recover_kept_journal(options.generations.front()); break;
    default: return kStatusRefused;
  }
  // A message without the named flag is printed bare, lacking the "tarvel: " prefix that say()
  // adds.
  for (const exchange::Message& m : result.messages) {
    if (m.named) {
      say(m.text);
    } else {
      std::fprintf(stderr, "%s\n", m.text.c_str());
    }
  }
  if (!out.finish()) {
    say("не удалось записать результат: " + text::system_reason(out.error));
    return kStatusFault;
  }
  return status_of(options.action, result.outcome);
}

}  // namespace cli
