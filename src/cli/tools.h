// The shell tools: the registers checked, reported, exported and imported without the
// screen. Each gives the program's exit status. They run in the data directory; the
// import only under its lock. What they produce goes to standard output, in UTF-8, and
// their messages to standard error.
#pragma once

#include <string>

#include "store/store.h"

namespace cli {

// --check: every fault and warning of the three data files, and their record counts.
int check_data_files();
// --report: the batch conclusion as CSV.
int report_contracts();
// --export KIND: one register as CSV.
int export_register(store::Register which);
// --import KIND FILE: the rows of a CSV file appended to one register, and the three
// files saved. `shown_name` is how messages name the file; `path` where it is ("-":
// standard input).
int import_register(store::Register which, const std::string& path, const std::string& shown_name);

}  // namespace cli
