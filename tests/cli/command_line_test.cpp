// The program as a shell command: --help and --version, refused command lines and
// directories, and the terminals it refuses or runs on. A refused start leaves nothing
// behind: no directory made, no file written.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/command.h"
#include "support/screen_run.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;
using cli_test::Command;
using cli_test::Outcome;
using cli_test::run_command;

namespace {

// A scratch directory of its own for every command, removed at the end of the test.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarvel-cmd-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  Outcome run(std::vector<std::string> args) {
    Command c;
    c.args = std::move(args);
    c.dir = dir_;
    return run_command(c);
  }

  Outcome run_on_terminal(std::vector<std::string> args, std::optional<std::string> term,
                          const std::string& keys = "") {
    Command c;
    c.args = std::move(args);
    c.dir = dir_;
    c.on_terminal = true;
    c.env["TERM"] = std::move(term);
    c.env["LC_ALL"] = "C.UTF-8";
    c.keys = keys;
    return run_command(c);
  }

  // The names in the scratch directory, for "nothing was made".
  std::string entries() const {
    std::string names;
    for (const auto& e : fs::directory_iterator(dir_)) names += e.path().filename().string() + " ";
    return names;
  }

  fs::path dir_;
};

// The whole help, from its usage line to its pointer to the manual, the same for both
// names of the option (what it says is the options test's).
TEST_F(CommandLine, HelpGoesToStandardOutputWithStatus0) {
  const std::string usage = "Использование: tarvel [ПАРАМЕТР]...\n", end = "\n\nПодробнее: man tarvel\n";
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
  ASSERT_GT(help.out.size(), usage.size() + end.size());
  EXPECT_EQ(help.out.substr(help.out.size() - end.size()), end) << help.out;
  const Outcome h = run({"-h"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.err, "");
  EXPECT_EQ(h.out, help.out);
}

TEST_F(CommandLine, VersionGoesToStandardOutputWithStatus0) {
  for (const char* option : {"--version", "-V"}) {
    Outcome o = run({option});
    EXPECT_EQ(o.status, 0) << option;
    EXPECT_EQ(o.out.substr(0, o.out.find('\n')), "tarvel " TARVEL_VERSION) << option;
    EXPECT_EQ(o.err, "") << option;
  }
}

// Each refusal names the program and what is wrong, points to --help, and starts nothing:
// --demo in the same command line makes no directory.
TEST_F(CommandLine, RefusedCommandLinesStartNothing) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--demo", "--bogus"}, "tarvel: неизвестный параметр «--bogus»\n"},
      {{"--demo", "-z"}, "tarvel: неизвестный параметр «-z»\n"},
      {{"--demo", "-C"}, "tarvel: параметру «-C» нужно значение КАТАЛОГ\n"},
      {{"--demo", "--keys"}, "tarvel: параметру «--keys» нужно значение ФАЙЛ\n"},
      {{"--demo", "kurs1.dat"}, "tarvel: лишний аргумент «kurs1.dat»\n"},
      {{"--demo", "--screen", "out"}, "tarvel: параметр «--screen» действует только вместе с «--keys»\n"},
  };
  for (const auto& [args, message] : cases) {
    Outcome o = run(args);
    EXPECT_EQ(o.status, 2) << message;
    EXPECT_EQ(o.err, message + "Справка о параметрах: tarvel --help\n");
    EXPECT_EQ(o.out, "") << message;
    EXPECT_EQ(entries(), "") << message;
  }
}

TEST_F(CommandLine, ADirectoryThatCannotBeUsedIsRefused) {
  screen_test::write_bytes(dir_ / "plain", "");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing", "tarvel: каталог данных «missing» недоступен: нет такого файла или каталога\n"},
      {"plain", "tarvel: «plain» — не каталог\n"},
      {"plain/below", "tarvel: каталог данных «plain/below» недоступен: это не каталог\n"},
  };
  for (const auto& [directory, message] : cases) {
    for (bool demo : {false, true}) {
      std::vector<std::string> args = {"-C", directory, "--keys", "keys"};
      if (demo) args.push_back("--demo");
      screen_test::write_bytes(dir_ / "keys", "6{Enter}");
      Outcome o = run(args);
      EXPECT_EQ(o.status, 2) << directory;
      EXPECT_EQ(o.err, message) << directory;
      EXPECT_EQ(entries().find("tarvel-demo"), std::string::npos) << entries();
      EXPECT_FALSE(fs::exists(dir_ / "kurs1.dat"));
    }
  }
}

TEST_F(CommandLine, ADemoNameTakenByAFileIsRefused) {
  screen_test::write_bytes(dir_ / "tarvel-demo", "mine");
  screen_test::write_bytes(dir_ / "keys", "6{Enter}");
  Outcome o = run({"--demo", "--keys", "keys"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "tarvel: «tarvel-demo» — не каталог\n");
  EXPECT_EQ(screen_test::read_bytes(dir_ / "tarvel-demo"), "mine");
}

// The program runs as a user the permissions bind (see support/unprivileged.h).
TEST_F(CommandLine, ADemoDirectoryThatCannotBeMadeIsRefused) {
  screen_test::write_bytes(dir_ / "keys", "6{Enter}");
  fs::create_directory(dir_ / "locked");
  screen_test::hand_over(dir_);
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  Command c;
  c.args = {"-C", "locked", "--demo", "--keys", (dir_ / "keys").string()};
  c.dir = dir_;
  c.unprivileged = true;
  Outcome o = run_command(c);
  fs::permissions(dir_ / "locked", fs::perms::owner_all);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "tarvel: не удалось создать каталог «tarvel-demo»: нет прав доступа\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "locked"));
}

// Files named on the command line are taken from where the program was started; the data
// files from -C.
TEST_F(CommandLine, KeyAndScreenFilesAreNamedFromTheStartDirectory) {
  fs::create_directory(dir_ / "data");
  screen_test::write_bytes(dir_ / "keys", "6{Enter}");
  Outcome o = run({"-C", "data", "--keys", "keys", "--screen", "screen", "--tones", "tones"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::exists(dir_ / "screen"));
  EXPECT_TRUE(fs::exists(dir_ / "tones"));
  EXPECT_FALSE(fs::exists(dir_ / "data" / "screen"));
}

// (The faults of a key script that can be read are the key script table's, in the
// console tests.)
TEST_F(CommandLine, AKeyScriptThatCannotBeReadIsRefusedBeforeTheRun) {
  Outcome missing = run({"--keys", "no-such-keys"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no-such-keys"), std::string::npos) << missing.err;
}

// Without a usable terminal and without --keys: the reason and the way to run without
// one, status 2, the terminal untouched, no file written.
TEST_F(CommandLine, TerminalsThatCannotCarryTheSystemAreRefused) {
  struct Case {
    bool on_terminal;
    bool output_to_file;
    std::optional<std::string> term;
    std::string reason;
  };
  const Case cases[] = {
      {false, false, "xterm", "tarvel: стандартный ввод — не терминал\n"},
      {true, true, "xterm", "tarvel: стандартный вывод — не терминал\n"},
      {true, false, std::nullopt, "tarvel: тип терминала не задан (переменная TERM пуста)\n"},
      {true, false, "", "tarvel: тип терминала не задан (переменная TERM пуста)\n"},
      {true, false, "no-such-terminal", "tarvel: тип терминала «no-such-terminal» (TERM) неизвестен этой системе\n"},
      {true, false, "dumb", "tarvel: терминал «dumb» не умеет ставить курсор в любое место экрана\n"},
  };
  for (const Case& c : cases) {
    Command command;
    command.dir = dir_;
    command.on_terminal = c.on_terminal;
    command.output_to_file = c.output_to_file;
    command.env["TERM"] = c.term;
    Outcome o = run_command(command);
    EXPECT_EQ(o.status, 2) << c.reason;
    EXPECT_EQ(o.err, c.reason + "Без терминала программа работает по сценарию клавиш: tarvel --keys ФАЙЛ\n");
    // Nothing reached the terminal: no mode switched, nothing drawn.
    EXPECT_EQ(o.out, "") << c.reason;
    EXPECT_EQ(entries(), "") << c.reason;
  }
}

// A terminal with an alternate screen gets it back at the end; one without is cleared,
// the cursor at the top left, so that the shell's prompt is not printed over the frame.
TEST_F(CommandLine, TheEndLeavesTheTerminalReadyForTheShell) {
  Outcome xterm = run_on_terminal({}, "xterm", "6\r");
  EXPECT_EQ(xterm.status, 0) << xterm.err;
  const std::string leave_alternate = "\x1b[?1049l";
  ASSERT_GE(xterm.out.size(), leave_alternate.size());
  EXPECT_NE(xterm.out.find(leave_alternate), std::string::npos);
  EXPECT_EQ(xterm.out.find("\x1b[H\x1b[J", xterm.out.rfind(leave_alternate)), std::string::npos);

  Outcome vt100 = run_on_terminal({}, "vt100", "6\r");
  EXPECT_EQ(vt100.status, 0) << vt100.err;
  const std::string clear = "\x1b[H\x1b[J";
  ASSERT_GE(vt100.out.size(), clear.size());
  EXPECT_EQ(vt100.out.substr(vt100.out.size() - clear.size()), clear);
}

TEST_F(CommandLine, ASmallTerminalIsToldItsPresentSize) {
  Command c;
  c.dir = dir_;
  c.on_terminal = true;
  c.rows = 20;
  c.cols = 70;
  c.env["TERM"] = "xterm";
  c.env["LC_ALL"] = "C.UTF-8";
  c.hang_up_on = "сейчас 70x20";
  Outcome o = run_command(c);
  EXPECT_NE(o.out.find("Нужен терминал 80x25, сейчас 70x20"), std::string::npos) << o.out;
  EXPECT_EQ(o.status, 129);
}

}  // namespace
