// The command line: the options, the help and version texts, and the start of a run
// (data directory, terminal or key script, then the system). Messages go to standard
// error and the help and version texts to standard output, in UTF-8.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/backends.h"
#include "store/store.h"

namespace cli {

// What the command line asks for: the system on the screen, a text, or one of the shell
// tools that read or write the registers without the screen.
enum class Action {
  run_system,
  show_help,
  show_version,
  check_files,      // --check
  report_batch,     // --report
  export_register,  // --export KIND
  import_register,  // --import KIND FILE
  list_history,     // --history
  diff_versions,    // --diff [N [M]]
  restore_version,  // --restore N
  prune_history,    // --prune-history N
  list_journals,    // --journals
  recover_journal,  // --recover N
};

struct Options {
  Action action = Action::run_system;
  store::Register kind = store::Register::suppliers;  // of --export and --import
  std::string import_file;                             // of --import; "-": standard input
  std::vector<std::string> generations;  // the numbers of --diff, --restore, --prune-history, --recover, as given
                                         // (--diff=N, then M, as --diff N M)
  std::string directory;            // -C: the data files live here; empty for the current one
  bool demo = false;                // --demo: the demo registers in tarvel-demo under it
  bool read_only = false;           // -r: only look, beside a program that works there
  console::HeadlessOptions headless;  // --keys, --screen, --tones; no key file: the terminal
  bool spreadsheet_csv = false;     // --csv=spreadsheet: the CSV of --export, --report in a spreadsheet's dialect
  std::string network_format;       // --format of --export network: "dot", "tree"; empty: CSV
};

// Exit statuses of the program.
inline constexpr int kStatusNormal = 0;
inline constexpr int kStatusFault = 1;           // a fatal fault; a tool's faults
inline constexpr int kStatusRefused = 2;         // a bad command line, key script, directory or terminal
inline constexpr int kStatusTrouble = 2;         // --diff: no answer (no such or a damaged generation,
                                                 // a file that cannot be read), as diff(1) has it
inline constexpr int kStatusScriptOut = 3;       // the key script ran out at a key wait
inline constexpr int kStatusDirectoryInUse = 4;  // another running program holds the data directory

// The options of `args` (without the program name). --help and --version end the
// parsing where they stand, as the GNU tools do. On a fault, nothing, and `error`
// names what is wrong (UTF-8, without the program name).
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error);

std::string help_text();
std::string version_text();

// The name of the directory --demo works in, under the data directory.
inline constexpr const char* kDemoDirectory = "tarvel-demo";

// The whole run for a command line; returns the exit status when the run ends before
// the system starts, and otherwise does not return.
int run_program(int argc, char** argv);

}  // namespace cli
