// Reading the command line: the forms every option may take, and every way a command
// line is refused, each with the message that names what is wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "cli/cli.h"

namespace {

using cli::Action;

// One row of the table below: a command line and the options it must turn into. Rows are filled by
// position, so the order of the fields is part of the table. The last two have defaults, and a row
// that says nothing about a register or an import file can stop after the tones.
struct Accepted {
  std::vector<std::string> args;
  Action action;
  std::string directory;
  bool demo;
  std::string keys, screen, tones;
  // Compared for the export and import rows alone, so this default makes no claim about the other
  // actions.
  store::Register kind = store::Register::suppliers;  // of --export and --import
  // Unlike the register, this is compared for every row: the empty default demands that a line
  // without an import leaves no file name behind.
  std::string import_file = "";
};

TEST(CommandLineOptions, AcceptedForms) {
  // Some rows settle how a value is cut out. "--directory=a=b" splits at the first equals sign,
  // "-Cd" takes the rest of the word, and "-C -d" takes the next word though it begins with a
  // dash. The last import row puts the file before the option it belongs to, so a free argument
  // cannot be judged until the whole line is read.
  const Accepted cases[] = {
      {{}, Action::run_system, "", false, "", "", ""},
      {{"--demo"}, Action::run_system, "", true, "", "", ""},
      {{"-C", "d"}, Action::run_system, "d", false, "", "", ""},
      {{"-Cd"}, Action::run_system, "d", false, "", "", ""},
      {{"--directory", "d"}, Action::run_system, "d", false, "", "", ""},
      {{"--directory=d"}, Action::run_system, "d", false, "", "", ""},
      {{"--directory=a=b"}, Action::run_system, "a=b", false, "", "", ""},
      {{"-C", "-d"}, Action::run_system, "-d", false, "", "", ""},
      {{"--demo", "-C", "d"}, Action::run_system, "d", true, "", "", ""},
      {{"-C", "d", "--demo", "--keys", "k"}, Action::run_system, "d", true, "k", "", ""},
      {{"--keys=k", "--screen=s", "--tones", "t"}, Action::run_system, "", false, "k", "s", "t"},
      {{"--tones", "t", "--keys", "k"}, Action::run_system, "", false, "k", "", "t"},
      {{"--demo", "--"}, Action::run_system, "", true, "", "", ""},
      {{"-h"}, Action::show_help, "", false, "", "", ""},
      {{"--help"}, Action::show_help, "", false, "", "", ""},
      {{"-V"}, Action::show_version, "", false, "", "", ""},
      {{"--version"}, Action::show_version, "", false, "", "", ""},
      {{"--demo", "-V"}, Action::show_version, "", true, "", "", ""},
      // What follows --help or --version is not read, faults included.
      {{"--help", "--bogus"}, Action::show_help, "", false, "", "", ""},
      {{"-hV"}, Action::show_help, "", false, "", "", ""},
      {{"-Vx"}, Action::show_version, "", false, "", "", ""},
      {{"--version", "stray"}, Action::show_version, "", false, "", "", ""},
      // The shell tools, one a run, with -C and --demo.
      {{"--check"}, Action::check_files, "", false, "", "", ""},
      {{"-C", "d", "--check"}, Action::check_files, "d", false, "", "", ""},
      {{"--demo", "--report"}, Action::report_batch, "", true, "", "", ""},
      {{"--export", "suppliers"}, Action::export_register, "", false, "", "", "", store::Register::suppliers},
      {{"--export=buyers"}, Action::export_register, "", false, "", "", "", store::Register::buyers},
      {{"--export", "network", "-Cd"}, Action::export_register, "d", false, "", "", "", store::Register::network},
      {{"--import", "network", "links.csv"}, Action::import_register, "", false, "", "", "",
       store::Register::network, "links.csv"},
      {{"--import=buyers", "-"}, Action::import_register, "", false, "", "", "", store::Register::buyers, "-"},
      {{"offers.csv", "--demo", "--import", "suppliers"}, Action::import_register, "", true, "", "", "",
       store::Register::suppliers, "offers.csv"},
  };
  for (const Accepted& c : cases) {
    std::string line;
    // The words joined again, for the failure messages; each gets a space in front, and the empty
    // command line shows as nothing.
    for (const auto& a : c.args) line += " " + a;
    std::string error;
    auto options = cli::parse_options(c.args, error);
    // An assertion, because the lines below dereference the result: a refused row ends the test
    // here and shows the parser's own message.
    ASSERT_TRUE(options.has_value()) << line << ": " << error;
    EXPECT_EQ(options->action, c.action) << line;
    EXPECT_EQ(options->directory, c.directory) << line;
    EXPECT_EQ(options->demo, c.demo) << line;
    EXPECT_EQ(options->headless.keys_file, c.keys) << line;
    EXPECT_EQ(options->headless.screen_file, c.screen) << line;
    EXPECT_EQ(options->headless.tones_file, c.tones) << line;
    if (c.action == Action::export_register || c.action == Action::import_register) {
      EXPECT_EQ(options->kind, c.kind) << line;
    }
    EXPECT_EQ(options->import_file, c.import_file) << line;
  }
}

// A command line that must be refused and the whole text of its message. The history tools' test
// further down uses the same type.
struct Refused {
  std::vector<std::string> args;
  std::string message;
};

TEST(CommandLineOptions, RefusedWithAMessageNamingTheFault) {
  // The pairs of rows fix which spelling a message quotes. An unknown "--bogus=1" is named without
  // its value; "-demo" is read as a run of short options and fails at its first letter, as «-d».
  // "-C a --directory=b" counts as one option given twice, and the message names the spelling that
  // came second. After "--" even "--demo" is a plain argument.
  const Refused cases[] = {
      {{"--bogus"}, "неизвестный параметр «--bogus»"},
      {{"--bogus=1"}, "неизвестный параметр «--bogus»"},
      {{"-x"}, "неизвестный параметр «-x»"},
      {{"--demo", "-q"}, "неизвестный параметр «-q»"},
      {{"--dem"}, "неизвестный параметр «--dem»"},
      {{"-demo"}, "неизвестный параметр «-d»"},
      {{"-C"}, "параметру «-C» нужно значение КАТАЛОГ"},
      {{"--demo", "--directory"}, "параметру «--directory» нужно значение КАТАЛОГ"},
      {{"--keys"}, "параметру «--keys» нужно значение ФАЙЛ"},
      {{"--keys", "k", "--screen"}, "параметру «--screen» нужно значение ФАЙЛ"},
      {{"--directory="}, "параметру «--directory» нужно непустое значение КАТАЛОГ"},
      {{"-C", ""}, "параметру «-C» нужно непустое значение КАТАЛОГ"},
      {{"--demo=yes"}, "параметр «--demo» не принимает значения"},
      {{"--help=1"}, "параметр «--help» не принимает значения"},
      {{"stray"}, "лишний аргумент «stray»"},
      {{"--demo", "kurs1.dat"}, "лишний аргумент «kurs1.dat»"},
      {{"-"}, "лишний аргумент «-»"},
      {{"--", "--demo"}, "лишний аргумент «--demo»"},
      {{"-C", "a", "-C", "b"}, "параметр «-C» указан дважды"},
      {{"-C", "a", "--directory=b"}, "параметр «--directory» указан дважды"},
      {{"--keys", "a", "--keys", "b"}, "параметр «--keys» указан дважды"},
      {{"--screen", "s"}, "параметр «--screen» действует только вместе с «--keys»"},
      {{"--tones", "t"}, "параметр «--tones» действует только вместе с «--keys»"},
  };
  for (const Refused& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    std::string error;
    auto options = cli::parse_options(c.args, error);
    // Nothing is dereferenced here, so an accepted row is reported and the remaining rows still
    // run.
    EXPECT_FALSE(options.has_value()) << line;
    // The full text is compared, not a part of it: rewording a message in the parser means
    // changing this table too.
    EXPECT_EQ(error, c.message) << line;
  }
}

TEST(CommandLineOptions, HelpNamesEveryOptionTheFilesAndTheExitStatuses) {
  const std::string help = cli::help_text();
  // The exit statuses are sought with the line break and the indent before them and a space after.
  // A bare "1" would be found in "kurs1.dat" and prove nothing.
  for (const char* text : {"-C, --directory=КАТАЛОГ", "--demo", "tarvel-demo", "--keys=ФАЙЛ", "--screen=ФАЙЛ",
                           "--tones=ФАЙЛ", "--check", "--report", "--export=ВИД", "--import=ВИД ФАЙЛ",
                           "suppliers, buyers, network", "--history", "--diff [N [M]]", "--restore=N",
                           "--prune-history=N", "--journals", "--recover=N", "--csv=ДИАЛЕКТ", "--format=ФОРМАТ", "-h, --help", "-V, --version", "kurs1.dat", "kurs2.dat",
                           "web.dat", "«производитель»", "\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ",
                           "128+N"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
  // Every line fits a terminal of 80 columns.
  std::size_t start = 0;
  while (start < help.size()) {
    std::size_t end = help.find('\n', start);
    std::string line = help.substr(start, end - start);
    std::size_t glyphs = 0;
    // Columns are counted, not bytes: a UTF-8 continuation byte has the form 10xxxxxx and is
    // passed over. КАТАЛОГ takes 14 bytes and counts as 7, so Russian help lines are not measured
    // at twice their width.
    for (unsigned char c : line) glyphs += (c & 0xC0) != 0x80;
    EXPECT_LE(glyphs, 80u) << line;
    start = end + 1;
  }
}

TEST(CommandLineOptions, TheDialectAndTheFormatGoWithTheToolsThatWriteThem) {
  // What the two options leave in the parsed result. An empty format stands both for a line
  // without --format and for "--format=csv", so the CSV has one representation whichever way it is
  // asked for.
  struct Case {
    std::vector<std::string> args;
    bool spreadsheet;
    const char* format;
  } cases[] = {
      {{"--export", "suppliers", "--csv=spreadsheet"}, true, ""},
      {{"--csv", "spreadsheet", "--report"}, true, ""},
      {{"--report", "--csv=rfc4180"}, false, ""},
      {{"--export=network", "--format=dot"}, false, "dot"},
      {{"--format", "tree", "--export", "network"}, false, "tree"},
      {{"--export", "network", "--format=csv", "--csv=spreadsheet"}, true, ""},
      {{"--export", "network"}, false, ""},
  };
  for (const Case& c : cases) {
    std::string error;
    auto options = cli::parse_options(c.args, error);
    ASSERT_TRUE(options.has_value()) << c.args[0] << ": " << error;
    EXPECT_EQ(options->spreadsheet_csv, c.spreadsheet) << c.args[0];
    EXPECT_EQ(options->network_format, c.format) << c.args[0];
  }
}

// The history's tools: the numbers as given (the tools tell what they name), and the
// ways such a line is refused.
TEST(CommandLineOptions, TheHistoryToolsTakeTheirNumbers) {
  // The numbers are kept as strings because the parser hands them on unread: "abc" and "x" are
  // accepted here. A free argument after --diff joins the list, so "--diff=3 2" gives {"3", "2"},
  // in the order written.
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::vector<std::string> numbers;
  } cases[] = {
      {{"--history"}, Action::list_history, {}},
      {{"--diff"}, Action::diff_versions, {}},
      {{"--diff", "3"}, Action::diff_versions, {"3"}},
      {{"-C", "d", "--diff", "3", "x"}, Action::diff_versions, {"3", "x"}},
      {{"--restore", "2"}, Action::restore_version, {"2"}},
      {{"--restore=abc"}, Action::restore_version, {"abc"}},
      {{"--prune-history", "10"}, Action::prune_history, {"10"}},
      {{"--journals"}, Action::list_journals, {}},
      {{"--recover", "1"}, Action::recover_journal, {"1"}},
      {{"-C", "d", "--recover=x"}, Action::recover_journal, {"x"}},
      {{"--prune-history=10"}, Action::prune_history, {"10"}},
      {{"--diff=1"}, Action::diff_versions, {"1"}},
      {{"--diff=3", "2"}, Action::diff_versions, {"3", "2"}},
  };
  for (const Case& c : cases) {
    std::string error;
    auto options = cli::parse_options(c.args, error);
    ASSERT_TRUE(options.has_value()) << c.args[0] << ": " << error;
    EXPECT_EQ(options->action, c.action) << c.args[0];
    EXPECT_EQ(options->generations, c.numbers) << c.args[0];
  }
  // --diff has room for two numbers, whether the first is joined by an equals sign or not, and the
  // third is the one named as superfluous. Two --diff options fall under the rule of one tool a
  // run, not under the message about an option given twice. That message lists the tools by name,
  // so adding a tool changes three rows here.
  const Refused refused[] = {
      {{"--restore"}, "параметру «--restore» нужно значение N"},
      {{"--prune-history="}, "параметру «--prune-history» нужно непустое значение N"},
      {{"--history=1"}, "параметр «--history» не принимает значения"},
      {{"--diff", "1", "2", "3"}, "лишний аргумент «3»"},
      {{"--diff=1", "2", "3"}, "лишний аргумент «3»"},
      {{"--diff="}, "параметру «--diff» нужно непустое значение N"},
      {{"--diff=1", "--diff=2"},
       "за один запуск — только один из параметров --check, --report, --export, --import, --history, --diff, "
       "--restore, --prune-history, --journals, --recover"},
      {{"--history", "1"}, "лишний аргумент «1»"},
      {{"--history", "--diff"},
       "за один запуск — только один из параметров --check, --report, --export, --import, --history, --diff, "
       "--restore, --prune-history, --journals, --recover"},
      {{"--journals", "--recover", "1"},
       "за один запуск — только один из параметров --check, --report, --export, --import, --history, --diff, "
       "--restore, --prune-history, --journals, --recover"},
      {{"--recover"}, "параметру «--recover» нужно значение N"},
      {{"--journals", "1"}, "лишний аргумент «1»"},
      {{"--recover", "1", "--keys", "k"}, "параметр «--keys» не действует вместе с «--recover»: он работает без экрана"},
      {{"--restore", "1", "--keys", "k"}, "параметр «--keys» не действует вместе с «--restore»: он работает без экрана"},
  };
  for (const Refused& c : refused) {
    std::string error;
    EXPECT_FALSE(cli::parse_options(c.args, error).has_value()) << c.args[0];
    EXPECT_EQ(error, c.message) << c.args[0];
  }
}

// Every option that takes a value takes it as "--name=value" as well as "--name value",
// as the help writes them: the same options either way. The help's own list of such
// options is held to this table.
TEST(CommandLineOptions, EveryValueCanBeWrittenWithAnEqualsSign) {
  // The name is stored without its dashes: they are added when the line is built, and the names
  // cut out of the help at the end come without them as well.
  struct Case {
    const char* name;
    std::vector<std::string> rest;  // what the line needs besides
  } cases[] = {
      {"directory", {}}, {"keys", {}}, {"screen", {"--keys", "k"}}, {"tones", {"--keys", "k"}},
      {"export", {}},    {"import", {"rows.csv"}}, {"restore", {}}, {"prune-history", {}}, {"diff", {"2"}},
      {"recover", {}},   {"csv", {"--export", "suppliers"}}, {"format", {"--export", "network"}},
  };
  // The value to give an option, different for each kind of option. The checks in the loop use it
  // in turn to tell which field must have received it.
  auto value_of = [](const std::string& name) -> std::string {
    if (name == "csv") return "spreadsheet";
    if (name == "format") return "dot";
    return name == "export" || name == "import" ? "buyers" : name == "directory" || name == "keys" ||
                                                                     name == "screen" || name == "tones"
                                                                 ? "f"
                                                                 : "3";
  };
  // Compares the fields that the options in the table, and the words they need beside them, can
  // set. A new option with a value needs its field added here, or a difference between its two
  // forms would go unnoticed.
  auto same = [](const cli::Options& a, const cli::Options& b) {
    return a.action == b.action && a.kind == b.kind && a.import_file == b.import_file &&
           a.generations == b.generations && a.directory == b.directory &&
           a.headless.keys_file == b.headless.keys_file && a.headless.screen_file == b.headless.screen_file &&
           a.headless.tones_file == b.headless.tones_file && a.spreadsheet_csv == b.spreadsheet_csv &&
           a.network_format == b.network_format;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string value = value_of(c.name);
    // For "screen" the two lines are "--screen f --keys k" and "--screen=f --keys k".
    std::vector<std::string> apart = {std::string("--") + c.name, value};
    std::vector<std::string> joined = {std::string("--") + c.name + "=" + value};
    // The extra words go after the value, not before it: for import this gives "--import buyers
    // rows.csv", for diff "--diff 3 2".
    apart.insert(apart.end(), c.rest.begin(), c.rest.end());
    joined.insert(joined.end(), c.rest.begin(), c.rest.end());
    std::string error;
    auto a = cli::parse_options(apart, error);
    ASSERT_TRUE(a) << error;
    auto b = cli::parse_options(joined, error);
    ASSERT_TRUE(b) << error;
    // Equality alone would also hold if both forms lost the value in the same way, which is why
    // the field itself is looked at next.
    EXPECT_TRUE(same(*a, *b));
    // And the value went where it belongs.
    const std::string name = c.name;
    if (value == "f") {
      const std::string& where = name == "directory" ? b->directory
                                 : name == "keys"    ? b->headless.keys_file
                                 : name == "screen"  ? b->headless.screen_file
                                                     : b->headless.tones_file;
      // The screen and tones rows carry "--keys k", so an "f" that landed in the wrong file's
      // field would not pass for the right one.
      EXPECT_EQ(where, "f");
    } else if (value == "spreadsheet") {
      EXPECT_TRUE(b->spreadsheet_csv);
    } else if (value == "dot") {
      EXPECT_EQ(b->network_format, "dot");
    } else if (value == "buyers") {
      EXPECT_EQ(b->kind, store::Register::buyers);
    } else {
      // Taking the front of an empty list is undefined, so the test stops here if no number
      // arrived. For diff the list is {"3", "2"} and its front is the joined value.
      ASSERT_FALSE(b->generations.empty());
      EXPECT_EQ(b->generations.front(), "3");
    }
  }
  const std::string help = cli::help_text();
  // Goes through the help from one "--" to the next, stepping over the two dashes just found so
  // that the search moves on.
  for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    std::size_t end = help.find_first_of("= ,\n)", at);
    // A name followed by anything but an equals sign is passed over: "--diff [N [M]]" ends at the
    // space and is not collected, while "--keys=ФАЙЛ" yields "keys".
    if (end == std::string::npos || help[end] != '=') continue;
    const std::string name = help.substr(at + 2, end - at - 2);
    // The check runs one way: an option the help writes with an equals sign must have a row, but a
    // row such as diff needs no such spelling in the help.
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) { return name == c.name; }))
        << "--" << name << "= in the help but not in this table";
  }
}

TEST(CommandLineOptions, VersionStartsWithTheProjectVersion) {
  const std::string version = cli::version_text();
  // Only the first line is compared, so what follows it is free to change. A text without a line
  // break is taken whole, since substr accepts npos as its length.
  EXPECT_EQ(version.substr(0, version.find('\n')), "tarvel " TARVEL_VERSION);
}

}  // namespace
