// Reading the command line: GNU-style short and long options, "--name=value" and
// "-Cvalue" forms, "--" ending the options. Every option is one row of a table.

#include <set>
#include <string_view>

#include "cli/cli.h"

namespace cli {
namespace {

// One row of the option table. The parser acts on the fields alone: a null argument refuses
// "=value", a set one demands a value, and optional_argument lifts that demand for the long form.
// apply is a plain function pointer, so a row's lambda can capture nothing and writes only to the
// Options it is handed or to the strings below.
struct OptionSpec {
  char short_name;        // 0: long form only
  const char* long_name;
  const char* argument;   // the argument's name in messages; nullptr: takes none
  void (*apply)(Options&, const std::string& value);
  bool tool = false;      // one of the shell tools, of which a run does one
  // The argument may be left out: only "--name=value" gives it, and what follows is not
  // taken for it (--diff, whose numbers are operands as well).
  bool optional_argument = false;
};

// The register a tool's KIND names; what it names is checked once the line is read.
std::string kind_given;
// The values of --csv and --format, checked once the line is read.
std::string csv_given, format_given;

// Stores the KIND as typed and leaves it unjudged, since apply has no way to report a fault;
// parse() looks the name up later.
void take_kind(Options& o, const std::string& v, Action action) {
  o.action = action;
  kind_given = v;
}

// Searched from the top by find_long and find_short, so long names and nonzero short names must
// stay unique. The trailing true marks a tool; the second true, on --diff alone, makes its
// argument optional.
const OptionSpec kOptions[] = {
    {'h', "help", nullptr, [](Options& o, const std::string&) { o.action = Action::show_help; }},
    {'V', "version", nullptr, [](Options& o, const std::string&) { o.action = Action::show_version; }},
    {'C', "directory", "КАТАЛОГ", [](Options& o, const std::string& v) { o.directory = v; }},
    {0, "demo", nullptr, [](Options& o, const std::string&) { o.demo = true; }},
    {'r', "read-only", nullptr, [](Options& o, const std::string&) { o.read_only = true; }},
    {0, "keys", "ФАЙЛ", [](Options& o, const std::string& v) { o.headless.keys_file = v; }},
    {0, "screen", "ФАЙЛ", [](Options& o, const std::string& v) { o.headless.screen_file = v; }},
    {0, "tones", "ФАЙЛ", [](Options& o, const std::string& v) { o.headless.tones_file = v; }},
    {0, "check", nullptr, [](Options& o, const std::string&) { o.action = Action::check_files; }, true},
    {0, "report", nullptr, [](Options& o, const std::string&) { o.action = Action::report_batch; }, true},
    {0, "export", "ВИД", [](Options& o, const std::string& v) { take_kind(o, v, Action::export_register); },
     true},
    {0, "import", "ВИД", [](Options& o, const std::string& v) { take_kind(o, v, Action::import_register); },
     true},
    {0, "history", nullptr, [](Options& o, const std::string&) { o.action = Action::list_history; }, true},
    {0, "diff", "N",
     [](Options& o, const std::string& v) {
       o.action = Action::diff_versions;
       // An empty value means that --diff stood without "=N": "--diff=" is refused before this
       // runs. The list then stays empty for parse() to fill from the operands.
       if (!v.empty()) o.generations = {v};
     },
     true, true},
    {0, "restore", "N",
     [](Options& o, const std::string& v) {
       o.action = Action::restore_version;
       o.generations = {v};
     },
     true},
    {0, "prune-history", "N",
     [](Options& o, const std::string& v) {
       o.action = Action::prune_history;
       o.generations = {v};
     },
     true},
    {0, "journals", nullptr, [](Options& o, const std::string&) { o.action = Action::list_journals; }, true},
    {0, "csv", "ДИАЛЕКТ", [](Options&, const std::string& v) { csv_given = v; }},
    {0, "format", "ФОРМАТ", [](Options&, const std::string& v) { format_given = v; }},
    {0, "recover", "N",
     [](Options& o, const std::string& v) {
       o.action = Action::recover_journal;
       o.generations = {v};
     },
     true},
};

// Matches the whole name, case included; anything else gives nullopt, which parse() turns into a
// message.
std::optional<store::Register> register_named(std::string_view name) {
  if (name == "suppliers") return store::Register::suppliers;
  if (name == "buyers") return store::Register::buyers;
  if (name == "network") return store::Register::network;
  return std::nullopt;
}

// Defined by exclusion, so an Action added to the enum counts as a tool unless it is named here.
bool is_tool(Action a) {
  return a != Action::run_system && a != Action::show_help && a != Action::show_version;
}

// Meant for tools only: the default branch answers "--import" for every action without a case, so
// a new tool needs its own case to be named rightly in messages.
const char* tool_option(Action a) {
  switch (a) {
    case Action::check_files: return "--check";
    case Action::report_batch: return "--report";
    case Action::export_register: return "--export";
    case Action::list_history: return "--history";
    case Action::diff_versions: return "--diff";
    case Action::restore_version: return "--restore";
    case Action::prune_history: return "--prune-history";
    case Action::list_journals: return "--journals";
    case Action::recover_journal: return "--recover";
    default: return "--import";
  }
}

// Exact match only: an abbreviated long name such as "--dir" is unknown.
const OptionSpec* find_long(std::string_view name) {
  for (const OptionSpec& spec : kOptions) {
    if (name == spec.long_name) return &spec;
  }
  return nullptr;
}

const OptionSpec* find_short(char name) {
  for (const OptionSpec& spec : kOptions) {
    // Rows with only a long form hold 0 as their short name; the first test keeps them from ever
    // matching.
    if (spec.short_name != 0 && spec.short_name == name) return &spec;
  }
  return nullptr;
}

std::string quoted(std::string_view text) { return "«" + std::string(text) + "»"; }

// How the option was written, for messages: "-C" or "--directory".
std::string written_form(const OptionSpec& spec, bool as_short) {
  return as_short ? std::string("-") + spec.short_name : std::string("--") + spec.long_name;
}

// Reads one command line, once: options_ and given_ are not reset between calls. Both constructor
// arguments are held by reference and must outlive the parser.
class Parser {
 public:
  Parser(const std::vector<std::string>& args, std::string& error) : args_(args), error_(error) {}

  std::optional<Options> parse() {
    bool options_ended = false;
    // These three strings outlive the parser, so values left by an earlier parse would otherwise
    // be checked as if given now. Being shared, they also rule out two parses at the same time.
    kind_given.clear();
    csv_given.clear();
    format_given.clear();
    std::vector<std::string> operands;
    for (next_ = 0; next_ < args_.size();) {
      // next_ moves on before the option is read, so that it already points at the argument
      // apply_with_next may take as a value.
      const std::string& arg = args_[next_++];
      // A lone "-" is shorter than two characters and so counts as an operand, which is how
      // "--import suppliers -" names standard input. Operands may stand between options.
      if (options_ended || arg.size() < 2 || arg[0] != '-') {
        operands.push_back(arg);
        continue;
      }
      if (arg == "--") {
        options_ended = true;
        continue;
      }
      bool ok = arg[1] == '-' ? take_long(arg) : take_short_cluster(arg);
      if (!ok) return std::nullopt;
      // --help and --version act where they stand: what follows them is not read.
      if (ends_line(options_.action)) return options_;
    }
    // The one operand there is: the file of --import.
    if (options_.action == Action::import_register) {
      if (operands.empty()) return fail("параметру «--import» нужен ФАЙЛ после ВИДА (или «-»: стандартный ввод)");
      options_.import_file = operands.front();
      operands.erase(operands.begin());
    }
    // --diff compares generation N (1 by default) with the current files or generation M.
    if (options_.action == Action::diff_versions) {
      // "--diff 2 5" takes both numbers from here, while "--diff=2 5" already holds 2 and takes
      // only 5. A third number stays in operands and is refused just below.
      while (!operands.empty() && options_.generations.size() < 2) {
        options_.generations.push_back(operands.front());
        operands.erase(operands.begin());
      }
    }
    if (!operands.empty()) return fail("лишний аргумент " + quoted(operands.front()));
    if (options_.action == Action::export_register || options_.action == Action::import_register) {
      auto kind = register_named(kind_given);
      if (!kind) {
        return fail("неизвестный реестр " + quoted(kind_given) + " у параметра " +
                    quoted(tool_option(options_.action)) + ": suppliers, buyers или network");
      }
      options_.kind = *kind;
    }
    // Has to follow the lookup of the register: --format is accepted only when options_.kind is
    // the network, and until then kind holds its default, suppliers.
    if (!csv_or_format_fits()) return std::nullopt;
    if (options_.read_only && (options_.action == Action::import_register ||
                               options_.action == Action::restore_version ||
                               options_.action == Action::prune_history ||
                               options_.action == Action::recover_journal)) {
      return fail("параметр «--read-only» не действует вместе с " + quoted(tool_option(options_.action)) +
                  ": он меняет файлы в каталоге данных");
    }
    const auto& h = options_.headless;
    // Tested before the dependence on --keys, so "--check --screen f" is told that the tool works
    // without a screen, not that --keys is lacking. If several are given, the first of --keys,
    // --screen and --tones is named.
    if (is_tool(options_.action)) {
      const char* given = !h.keys_file.empty() ? "--keys" : !h.screen_file.empty() ? "--screen"
                          : !h.tones_file.empty() ? "--tones" : nullptr;
      if (given != nullptr) {
        return fail("параметр " + quoted(given) + " не действует вместе с " +
                    quoted(tool_option(options_.action)) + ": он работает без экрана");
      }
    }
    if (h.keys_file.empty()) {
      if (!h.screen_file.empty()) return fail("параметр «--screen» действует только вместе с «--keys»");
      if (!h.tones_file.empty()) return fail("параметр «--tones» действует только вместе с «--keys»");
    }
    return options_;
  }

 private:
  // --csv goes with the tools that write CSV, --format with the export of the network.
  bool csv_or_format_fits() {
    const bool exports = options_.action == Action::export_register;
    if (!format_given.empty()) {
      if (format_given != "csv" && format_given != "dot" && format_given != "tree") {
        return fail_bool("неизвестный формат " + quoted(format_given) +
                         " у параметра «--format»: csv, dot или tree");
      }
      if (!exports || options_.kind != store::Register::network) {
        return fail_bool("параметр «--format» действует только вместе с «--export network»: "
                         "у других реестров и инструментов один формат, CSV");
      }
      // "csv" leaves network_format empty, which already means CSV. The --csv test below relies on
      // that: "--format=csv" may go with --csv, "--format=dot" may not.
      if (format_given != "csv") options_.network_format = format_given;
    }
    if (!csv_given.empty()) {
      if (csv_given != "spreadsheet" && csv_given != "rfc4180") {
        return fail_bool("неизвестный диалект " + quoted(csv_given) +
                         " у параметра «--csv»: spreadsheet (для электронных таблиц) или rfc4180");
      }
      if ((!exports && options_.action != Action::report_batch) || !options_.network_format.empty()) {
        return fail_bool("параметр «--csv» действует только вместе с «--export» или «--report» "
                         "в виде CSV; «--import» читает оба диалекта сам");
      }
      // "rfc4180" gives false, the same as leaving --csv out.
      options_.spreadsheet_csv = csv_given == "spreadsheet";
    }
    return true;
  }

  bool take_long(const std::string& arg) {
    std::size_t equals = arg.find('=');
    // For "--diff=3" the "=" is at 6, so the name is the 4 characters from 2, "diff". Only the
    // first "=" divides, so a value may contain others.
    std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const OptionSpec* spec = find_long(name);
    if (spec == nullptr) return fail_bool("неизвестный параметр " + quoted(arg.substr(0, equals)));
    if (spec->argument == nullptr) {
      if (equals != std::string::npos) return fail_bool("параметр " + quoted("--" + name) + " не принимает значения");
      return apply(*spec, false, {});
    }
    if (equals != std::string::npos) return apply(*spec, false, arg.substr(equals + 1));
    // The following argument is left where it is and becomes an operand in its turn; the false
    // tells apply that the empty value is an omission, not a mistake.
    if (spec->optional_argument) return apply(*spec, false, {}, false);
    return apply_with_next(*spec, false);
  }

  // "-hV", "-Cdir", "-C dir".
  bool take_short_cluster(const std::string& arg) {
    // Letters are applied from left to right until one takes a value, which uses up the rest:
    // "-rCdir" sets read-only and then the directory "dir". With nothing left in the cluster, the
    // next argument is the value.
    for (std::size_t i = 1; i < arg.size(); ++i) {
      const OptionSpec* spec = find_short(arg[i]);
      if (spec == nullptr) return fail_bool("неизвестный параметр " + quoted(std::string("-") + arg[i]));
      if (spec->argument == nullptr) {
        if (!apply(*spec, true, {})) return false;
        if (ends_line(options_.action)) return true;
        continue;
      }
      if (i + 1 < arg.size()) return apply(*spec, true, arg.substr(i + 1));
      return apply_with_next(*spec, true);
    }
    return true;
  }

  bool apply_with_next(const OptionSpec& spec, bool as_short) {
    if (next_ >= args_.size()) {
      return fail_bool("параметру " + quoted(written_form(spec, as_short)) + " нужно значение " + spec.argument);
    }
    // The next argument is taken whatever it looks like: in "--keys --check" the file is named
    // "--check" and no tool is chosen.
    return apply(spec, as_short, args_[next_++]);
  }

  static bool ends_line(Action a) { return a == Action::show_help || a == Action::show_version; }

  // `with_value`: false for an optional argument left out.
  bool apply(const OptionSpec& spec, bool as_short, const std::string& value, bool with_value = true) {
    // The first tool has already set the action, so a second one is refused even if it is the
    // same. This must run before spec.apply, which would overwrite the action.
    if (spec.tool && is_tool(options_.action)) {
      return fail_bool(std::string("за один запуск — только один из параметров --check, --report, "
                                   "--export, --import, --history, --diff, --restore, --prune-history, "
                                   "--journals, --recover"));
    }
    if (spec.argument != nullptr && with_value) {
      // A second value would silently replace the first: say so instead.
      if (!given_.insert(spec.long_name).second) {
        return fail_bool("параметр " + quoted(written_form(spec, as_short)) + " указан дважды");
      }
      if (value.empty()) {
        return fail_bool("параметру " + quoted(written_form(spec, as_short)) + " нужно непустое значение " +
                         spec.argument);
      }
    }
    spec.apply(options_, value);
    return true;
  }

  // Returns nullopt so that parse() can set the message and leave in one statement; fail_bool does
  // the same for the helpers that answer with a bool.
  std::nullopt_t fail(std::string message) {
    error_ = std::move(message);
    return std::nullopt;
  }
  bool fail_bool(std::string message) {
    error_ = std::move(message);
    return false;
  }

  const std::vector<std::string>& args_;
  std::string& error_;
  // Index of the first argument not yet read, advanced both by the loop in parse() and by
  // apply_with_next.
  std::size_t next_ = 0;
  Options options_;
  // Long names of the options that have had a value. The views point at the literals in kOptions,
  // which last for the whole run.
  std::set<std::string_view> given_;
};

}  // namespace

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error) {
  return Parser(args, error).parse();
}

}  // namespace cli
