// The demo registers built into the program: a small set of suppliers, buyers and a
// classifying network that shows every part of the system at work. They are data files
// in the system's own format, byte for byte as a save writes them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace demo {

struct DataFile {
  std::string name;   // kurs1.dat, kurs2.dat, web.dat
  std::string bytes;  // CP866, CR LF line ends
};

// The three data files of the demo registers.
std::vector<DataFile> demo_files();

// Creates `directory` holding the three demo files. The files are written into a
// temporary directory beside it, which takes the name only once they are complete, so
// an interrupted creation never leaves a directory with part of the registers. When
// another run created the directory meanwhile, that one stays. On a failure, a message
// (UTF-8) saying what could not be done.
std::optional<std::string> create_demo_directory(const std::string& directory);

}  // namespace demo
