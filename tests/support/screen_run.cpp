/*
 * Starts the built program in a child process, waits for it to end and gathers what it left behind
 * into a Run. The key script, screen, tones and standard error live in a sibling of the working
 * directory, named with ".out" added, apart from the program's data files. The screen dump is
 * decoded once into code points, so the accessors count in glyphs and encode UTF-8 only on the way
 * out.
 */
#include "support/screen_run.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/unprivileged.h"
#include "text/cp866.h"
#include "support/quiet_fork.h"

namespace fs = std::filesystem;

namespace screen_test {
namespace {

// Every run of this test program works below one directory of its own, removed when the
// test program ends (not when a death test's child process ends).
class ScratchRoot {
 public:
  // The process id keeps test programs running side by side apart; leftovers under a reused id are
  // cleared first.
  ScratchRoot()
      : owner_(getpid()),
        root_(fs::temp_directory_path() / ("tarvel-screen-" + std::to_string(owner_))) {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  ~ScratchRoot() {
    if (getpid() != owner_) return;
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Numbers are not reused, so the files of an earlier Run stay readable until the test program
  // ends.
  fs::path next() {
    fs::path dir = root_ / std::to_string(counter_++);
    fs::create_directories(dir);
    return dir;
  }

 private:
  pid_t owner_;
  fs::path root_;
  std::atomic<int> counter_{0};
};

fs::path scratch_dir() {
  static ScratchRoot root;
  return root.next();
}

std::string utf8_of(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) text::append_utf8(out, c);
  return out;
}

// Takes 25 lines of text, one cursor line, then 25 lines of attributes. Input that ends early
// leaves fewer rows and the cursor at -1, and run() checks the row count.
void parse_screen(Run& r, const std::string& bytes) {
  std::istringstream in(bytes);
  std::string line;
  for (int i = 0; i < 25 && std::getline(in, line); ++i) {
    std::u32string row;
    for (std::size_t pos = 0; pos < line.size();) row += text::next_utf8(line, pos);
    r.rows.push_back(row);
  }
  if (std::getline(in, line)) std::sscanf(line.c_str(), "cursor %d %d", &r.cursor_row, &r.cursor_col);
  for (int i = 0; i < 25 && std::getline(in, line); ++i) {
    std::vector<std::uint8_t> row;
    // Two hex digits make one byte: "1F07" gives 0x1F and 0x07. A lone last digit is left out.
    for (std::size_t c = 0; c + 1 < line.size(); c += 2)
      row.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(c, 2), nullptr, 16)));
    r.attrs.push_back(row);
  }
}

}  // namespace

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::string cp(const std::string& utf8) { return text::to_cp866(utf8); }

std::string data_file(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& l : lines) bytes += cp(l) + "\r\n";
  return bytes;
}

// An empty list still writes its file, with zero bytes, which differs from a missing one.
Setup with_files(const std::vector<std::string>& suppliers, const std::vector<std::string>& buyers,
                 const std::vector<std::string>& links) {
  Setup s;
  s.files = {{"kurs1.dat", data_file(suppliers)},
             {"kurs2.dat", data_file(buyers)},
             {"web.dat", data_file(links)}};
  return s;
}

std::string Run::row(int r) const { return utf8_of(rows.at(r)); }

std::string Run::text(int r, int col, int length) const {
  return utf8_of(rows.at(r).substr(col, length));
}

std::string Run::trimmed(int r) const {
  std::u32string s = rows.at(r);
  while (!s.empty() && s.back() == U' ') s.pop_back();
  return utf8_of(s);
}

// A missing file and an empty one both give ""; has_file tells them apart.
std::string Run::file(const std::string& name) const {
  return fs::exists(dir / name) ? read_bytes(dir / name) : std::string();
}

bool Run::has_file(const std::string& name) const { return fs::exists(dir / name); }

std::string Run::dump() const {
  std::string out = "status " + std::to_string(status) + ", cursor " + std::to_string(cursor_row) +
                    " " + std::to_string(cursor_col) + "\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    char num[24];
    std::snprintf(num, sizeof num, "%2zu|", i);
    out += num + row(static_cast<int>(i)) + "|\n";
  }
  if (!stderr_text.empty()) out += "stderr: " + stderr_text;
  return out;
}

Run run(const std::string& keys, const Setup& setup) {
  Run r;
  // A directory given by the caller keeps its contents, so one run can go on from the files of
  // another.
  r.dir = setup.dir.empty() ? scratch_dir() : setup.dir;
  fs::path work = r.dir;
  fs::path meta = fs::path(r.dir.string() + ".out");
  // Without this, a program that wrote no screen would be judged by the previous run's.
  fs::remove_all(meta);
  fs::create_directories(meta);
  // Directories first, so that files may be placed in them.
  for (const auto& name : setup.directories) fs::create_directories(work / name);
  for (const auto& [name, bytes] : setup.files) write_bytes(work / name, bytes);
  for (const auto& [name, mode] : setup.modes) chmod((work / name).c_str(), mode);
  write_bytes(meta / "keys", keys);
  // Comes before the handing over, so that whatever it creates changes owner too.
  if (setup.before_run) setup.before_run(work);
  if (setup.unprivileged) {
    hand_over(work);
    hand_over(meta);
  }
  if (setup.read_only_dir) chmod(work.c_str(), 0555);

  pid_t pid = test_support::quiet_fork();
  // The child must not return into the test runner: each path ends in an exec or _exit, which also
  // skips static destructors.
  if (pid == 0) {
    // An unprivileged run changes directory later, in exec_unprivileged, once root is given up.
    if (!setup.unprivileged && chdir(work.c_str()) != 0) _exit(126);
    std::string keys_path = (meta / "keys").string(), screen = (meta / "screen").string(),
                tones = (meta / "tones").string(), err = (meta / "stderr").string();
    // The redirected descriptor survives the exec, and catches the messages of drop_root as well.
    std::freopen(err.c_str(), "w", stderr);
    std::vector<std::string> args = {TARVEL_BINARY};
    args.insert(args.end(), setup.args.begin(), setup.args.end());
    args.insert(args.end(), {"--keys", keys_path, "--screen", screen, "--tones", tones});
    std::vector<char*> argv;
    // These pointers reach into the strings of args, which must not change from here on.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (setup.unprivileged) exec_unprivileged(TARVEL_BINARY, argv.data(), work);
    execv(TARVEL_BINARY, argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // Death by a signal gives 128 plus its number: SIGKILL, 9, reads as 137.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  // Write permission returns so that later runs and the final removal can change the directory.
  if (setup.read_only_dir) chmod(work.c_str(), 0755);

  parse_screen(r, read_bytes(meta / "screen"));
  std::istringstream tones(read_bytes(meta / "tones"));
  for (std::string line; std::getline(tones, line);) r.tones.push_back(line);
  r.stderr_text = read_bytes(meta / "stderr");
  // A missing or short screen becomes 25 rows of question marks, so that the accessors find full
  // rows and comparisons fail instead of at() throwing.
  if (r.rows.size() != 25) {
    r.rows.assign(25, std::u32string(80, U'?'));
    r.attrs.assign(25, std::vector<std::uint8_t>(80, 0));
  }
  return r;
}

std::string interior(const Run& r, int row) {
  std::u32string s = r.rows.at(row + 1).substr(1, 78);
  while (!s.empty() && s.back() == U' ') s.pop_back();
  return utf8_of(s);
}

}  // namespace screen_test
