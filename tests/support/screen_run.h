// Screen tests: runs the built program headless in a scratch directory with a key
// script and data files, and reads back the final screen, cursor, attributes and tones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace screen_test {

// The bytes of a file ("" when it cannot be read), and a file written with exactly these bytes.
std::string read_bytes(const std::filesystem::path& p);
void write_bytes(const std::filesystem::path& p, const std::string& bytes);

// UTF-8 text as CP866 bytes (for data files written by hand in tests).
std::string cp(const std::string& utf8);

struct Run {
  int status = -1;                  // exit status of the program
  std::vector<std::u32string> rows;  // 25 rows of 80 glyphs
  int cursor_row = -1, cursor_col = -1;  // screen coordinates
  std::vector<std::vector<std::uint8_t>> attrs;  // 25 x 80 attribute bytes
  std::vector<std::string> tones;   // "FREQUENCY DURATION" per play_tone
  std::filesystem::path dir;        // the working directory of the run
  std::string stderr_text;

  // Screen row `row` (0-24) as UTF-8, all 80 columns.
  std::string row(int row) const;
  // `length` glyphs of screen row `row` from column `col`, as UTF-8.
  std::string text(int row, int col, int length) const;
  // Screen row `row` as UTF-8 without its trailing blanks.
  std::string trimmed(int row) const;
  std::uint8_t attr(int row, int col) const { return attrs.at(row).at(col); }
  // The bytes of a file in the working directory after the run ("" when missing).
  std::string file(const std::string& name) const;
  bool has_file(const std::string& name) const;
  // The whole screen, one row per line, for failure messages.
  std::string dump() const;
};

struct Setup {
  std::filesystem::path dir;                  // the working directory; a new one when empty
  std::map<std::string, std::string> files;  // name -> bytes, written before the run
  std::vector<std::string> directories;       // names of directories made before the run
  std::map<std::string, unsigned> modes;      // name -> permissions, set after writing
  bool read_only_dir = false;                // make the working directory read-only
  // Run the program as a user the permissions bind, the working directory and the run's
  // own files handed over to it (see unprivileged.h): for the cases of a refusal.
  bool unprivileged = false;
  std::function<void(const std::filesystem::path& dir)> before_run;  // last, before the start
  std::vector<std::string> args;              // command-line arguments before --keys
};

// One data file written by hand: every line (UTF-8) in CP866, followed by CR LF.
std::string data_file(const std::vector<std::string>& lines);

// The three data files with these lines.
Setup with_files(const std::vector<std::string>& suppliers, const std::vector<std::string>& buyers,
                 const std::vector<std::string>& links);

// Runs the program with `keys` (the key script notation: UTF-8 text, {Enter} ...).
Run run(const std::string& keys, const Setup& setup = {});

// Interior row of a full-screen window as UTF-8 without trailing blanks: screen row
// `row` + 1, columns 1 to 78.
std::string interior(const Run& r, int row);

}  // namespace screen_test
