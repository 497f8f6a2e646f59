// The program entry: picks the backend from the command line and runs the system.
//
//   tarvel                                   the real terminal
//   tarvel --keys FILE [--screen OUT] [--tones OUT]   headless, keys from a script

#include <cstdio>
#include <cstring>
#include <string>

#include "console/backends.h"
#include "disk/disk.h"
#include "shell/shell.h"

namespace {

int usage() {
  std::fputs("usage: tarvel [--keys FILE [--screen OUT] [--tones OUT]]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  console::HeadlessOptions headless;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--keys") {
      headless.keys_file = argv[++i];
    } else if (arg == "--screen") {
      headless.screen_file = argv[++i];
    } else if (arg == "--tones") {
      headless.tones_file = argv[++i];
    } else {
      return usage();
    }
  }
  if (headless.keys_file.empty() &&
      (!headless.screen_file.empty() || !headless.tones_file.empty())) {
    return usage();
  }
  // One program per register set: before anything is shown or read.
  if (auto refusal = disk::lock_data_directory()) {
    std::fputs(disk::refusal_message(*refusal).c_str(), stderr);
    return 4;
  }
  if (headless.keys_file.empty()) {
    console::install_backend(console::make_terminal_backend());
  } else {
    std::string error;
    auto backend = console::make_headless_backend(headless, error);
    if (!backend) {
      std::fprintf(stderr, "tarvel: %s\n", error.c_str());
      return 2;
    }
    console::install_backend(std::move(backend));
  }
  shell::run_system();
  console::end_run(0);
}
