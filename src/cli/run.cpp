// The start of a run, in this order:
//   1. read the command line (--help and --version end the run here);
//   2. enter the data directory: -C, then tarvel-demo under it for --demo;
//      the tools that only read the registers (--check, --report, --export, --history,
//      --diff, --journals) run here;
//   3. take the data directory for this run (a second program must not work on it);
//      --import, --restore, --prune-history and --recover run here, under the lock; the
//      read-only program (-r) takes nothing;
//   4. make sure the terminal can be used, then create the backend: the terminal, or
//      the key script's headless run;
//   5. run the system, which ends the process; when the operator declined to save, a line
//      on standard error after the restored screen says where the changes are kept.
// Until the backend is made nothing touches the terminal, and every refusal is a message
// on standard error with its exit status.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/cli.h"
#include "cli/tools.h"
#include "console/backend.h"
#include "demo/demo.h"
#include "disk/disk.h"
#include "shell/shell.h"
#include "text/cp866.h"
#include "text/reasons.h"

namespace cli {
namespace {

int refuse(const std::string& message) {
  say(message);
  return kStatusRefused;
}

std::string quoted(const std::string& text) { return "«" + text + "»"; }

// Files named on the command line are meant from where the program was started, not
// from the data directory it moves to.
void anchor_to_start_directory(std::string& file) {
  if (file.empty()) return;
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
  if (!absolute.empty()) file = absolute.string();
}

std::optional<std::string> enter_directory(const std::string& directory) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) {
    return "каталог данных " + quoted(directory) + " недоступен: " + text::system_reason(errno);
  }
  if (!S_ISDIR(st.st_mode)) return quoted(directory) + " — не каталог";
  if (::chdir(directory.c_str()) != 0) {
    return "не удалось перейти в каталог " + quoted(directory) + ": " + text::system_reason(errno);
  }
  return std::nullopt;
}

// tarvel-demo in the current directory: created with the demo registers the first
// time, used as it stands afterwards, so that what was saved there stays. A run that
// only looks creates nothing: without the directory it ends as -C does.
std::optional<std::string> enter_demo_directory(bool may_create) {
  struct stat st {};
  if (::lstat(kDemoDirectory, &st) != 0) {
    if (errno != ENOENT || !may_create) {
      return "каталог " + quoted(kDemoDirectory) + " недоступен: " + text::system_reason(errno);
    }
    if (auto error = demo::create_demo_directory(kDemoDirectory)) return error;
  }
  return enter_directory(kDemoDirectory);
}

// A path as the shell takes it back: quoted when it holds anything but plain characters.
std::string shell_word(const std::string& path) {
  if (path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+,:@") ==
      std::string::npos) {
    return path;
  }
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The line that tells where the changes of a run whose save was declined are, and how
// they come back: the command names the data directory when it is not where the program
// was started.
std::string declined_save_line(const shell::DeclinedSave& declined, const std::filesystem::path& start) {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  const disk::KeptRun& kept = declined.kept;
  const std::string reason = text::to_utf8(kept.failure);
  if (kept.aside.empty()) {
    return "изменения не сохранены и не отложены: журнал изменений не записывался (" + reason + ")";
  }
  const std::string path = (here / kept.aside).string();
  if (kept.left_in_place) {
    return "изменения не сохранены; они остались в журнале " + path +
           ", следующий запуск предложит вернуть их";
  }
  std::string command = "tarvel ";
  if (here != start) command += "-C " + shell_word(here.string()) + " ";
  command += declined.number > 0 ? "--recover " + std::to_string(declined.number) : std::string("--journals");
  if (!kept.whole) {
    return "изменения не сохранены; журнал изменений перестал записываться (" + reason + "), в " + path +
           " отложены изменения до того, вернуть их: " + command;
  }
  return "изменения не сохранены; они отложены в журнале " + path + ", вернуть их: " + command;
}

// The run ends in console::end_run, which gives the terminal back and then exits: a line
// said at the exit stands after the restored screen, where the operator sees it.
std::string line_at_exit;
void say_line_at_exit() { say(line_at_exit); }
void tell_at_exit(const std::string& line) {
  line_at_exit = line;
  std::atexit(say_line_at_exit);
}

}  // namespace

int run_program(int argc, char** argv) {
  // 1. The command line.
  std::string error;
  std::optional<Options> options = parse_options(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    say(error);
    std::fputs("Справка о параметрах: tarvel --help\n", stderr);
    return kStatusRefused;
  }
  if (options->action == Action::show_help) {
    std::fputs(help_text().c_str(), stdout);
    return std::fflush(stdout) == 0 ? kStatusNormal : kStatusFault;
  }
  if (options->action == Action::show_version) {
    std::fputs(version_text().c_str(), stdout);
    return std::fflush(stdout) == 0 ? kStatusNormal : kStatusFault;
  }

  console::HeadlessOptions& headless = options->headless;
  const bool on_terminal = headless.keys_file.empty();

  // 2. The data directory.
  std::error_code no_directory;
  const std::filesystem::path start_directory = std::filesystem::current_path(no_directory);
  anchor_to_start_directory(headless.keys_file);
  anchor_to_start_directory(headless.screen_file);
  anchor_to_start_directory(headless.tones_file);
  std::string import_path = options->import_file;
  if (import_path != "-") anchor_to_start_directory(import_path);
  if (!options->directory.empty()) {
    if (auto refusal = enter_directory(options->directory)) return refuse(*refusal);
  }
  if (options->demo) {
    if (auto refusal = enter_demo_directory(!options->read_only)) return refuse(*refusal);
  }

  // The tools that only read the registers work beside a running program.
  switch (options->action) {
    case Action::check_files:
    case Action::report_batch:
    case Action::export_register:
    case Action::list_history:
    case Action::diff_versions:
    case Action::list_journals: return run_tool(*options, import_path);
    default: break;
  }

  // 3. One program per register set, before anything is shown or read; one that only
  // looks holds nothing back.
  const bool changing_tool = options->action == Action::import_register ||
                             options->action == Action::restore_version ||
                             options->action == Action::prune_history ||
                             options->action == Action::recover_journal;
  if (!options->read_only) {
    if (auto refusal = disk::lock_data_directory()) {
      // The history may be pruned beside a working program (a disk full of history is then
      // no dead end): under the history's own lock.
      if (refusal->busy && options->action == Action::prune_history) return run_tool(*options, import_path, true);
      // --read-only does not go with the tools that change the files: no word of it there.
      std::fputs(disk::refusal_message(*refusal, !changing_tool).c_str(), stderr);
      return refusal->busy ? kStatusDirectoryInUse : kStatusRefused;
    }
  }
  if (changing_tool) return run_tool(*options, import_path);

  // 4. The terminal, looked at but not yet touched, then the backend.
  if (on_terminal) {
    if (auto refusal = console::terminal_refusal()) {
      say(*refusal);
      std::fputs("Без терминала программа работает по сценарию клавиш: tarvel --keys ФАЙЛ\n", stderr);
      return kStatusRefused;
    }
    console::install_backend(console::make_terminal_backend());
  } else {
    auto backend = console::make_headless_backend(headless, error);
    if (!backend) return refuse(error);
    console::install_backend(std::move(backend));
  }

  // 5. The system; it returns after main-menu choice 6.
  shell::run_system(options->read_only ? disk::Access::view_only : disk::Access::work);
  if (const auto& declined = shell::declined_save()) tell_at_exit(declined_save_line(*declined, start_directory));
  console::end_run(kStatusNormal);
}

}  // namespace cli
