// The headless backend: the key script notation, the screen and tones files it
// writes, and the exit statuses of a scripted run of the whole program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "console/backends.h"
#include "fake_backend.h"
#include "support/screen_run.h"

using namespace console_test;
using screen_test::run;

namespace {

// The length check comes first because the loop is bounded by a alone and would otherwise index
// past the end of a shorter b. Comparing the extended flag as well as the code matters: plain(72)
// is the letter H, while ext(72) is {Up}.
bool same_keys(const std::vector<console::Key>& a, const std::vector<console::Key>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].code != b[i].code || a[i].extended != b[i].extended) return false;
  return true;
}

// Marks an extended key with "0+" before its scan code, so {Up} prints as "0+72 " and cannot be
// mistaken for the plain "72 " in a failure message.
std::string describe(const std::vector<console::Key>& ks) {
  std::string out;
  for (const console::Key& k : ks) out += (k.extended ? "0+" : "") + std::to_string(k.code) + " ";
  return out;
}

TEST(KeyScript, CharactersAndNamedKeys) {
  struct Case {
    const char* script;
    std::vector<console::Key> keys;
  };
  // Plain characters are expected as their code page 866 bytes, so Д is 0x84 and ► is 16. An
  // opening brace starts a key name and therefore has to be written {x7B}, while a lone closing
  // brace stands for itself. Carriage returns and line feeds yield no key.
  const Case cases[] = {
      {"aZ9 ", {plain('a'), plain('Z'), plain('9'), plain(' ')}},
      {"ДаЁ№", {plain(0x84), plain(0xA0), plain(0xF0), plain(0xFC)}},
      {"a\nb\r\nc", {plain('a'), plain('b'), plain('c')}},
      {"{Enter}{Esc}{Tab}{BS}{Ctrl-BS}", {plain(13), plain(27), plain(9), plain(8), plain(127)}},
      {"{Up}{Down}{Left}{Right}", {ext(72), ext(80), ext(75), ext(77)}},
      {"{Home}{End}{PgUp}{PgDn}{Ins}{Del}", {ext(71), ext(79), ext(73), ext(81), ext(82), ext(83)}},
      {"{F1}{F8}{F10}{F11}{F12}", {ext(59), ext(66), ext(68), ext(133), ext(134)}},
      {"{Ctrl-Left}{Ctrl-Right}{Ctrl-Home}{Ctrl-End}{Ctrl-PgUp}{Ctrl-PgDn}",
       {ext(115), ext(116), ext(119), ext(117), ext(132), ext(118)}},
      {"{Ctrl-A}{Ctrl-Q}{Ctrl-Z}", {plain(1), plain(17), plain(26)}},
      {"{Alt-Q}{Alt-P}{Alt-A}{Alt-L}{Alt-Z}{Alt-M}", {ext(16), ext(25), ext(30), ext(38), ext(44), ext(50)}},
      {"{x7B}{x7d}{xFF}{x01}", {plain('{'), plain('}'), plain(255), plain(1)}},
      {"}", {plain('}')}},
      {"►↑", {plain(16), plain(24)}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::string error;
    auto parsed = console::parse_key_script(c.script, error);
    // ASSERT rather than EXPECT, since the next line dereferences the parsed result.
    ASSERT_TRUE(parsed) << c.script << ": " << error;
    EXPECT_TRUE(same_keys(*parsed, c.keys)) << c.script << " gave " << describe(*parsed);
  }
}

TEST(HeadlessBackend, UnreadableScriptIsAnError) {
  std::string error;
  console::HeadlessOptions options{"/nonexistent/keys", "", ""};
  // Failure is reported through the return value and the error text together: a null backend, and
  // a message that must name the path so that the user can tell which file was at fault.
  EXPECT_EQ(console::make_headless_backend(options, error), nullptr);
  EXPECT_NE(error.find("/nonexistent/keys"), std::string::npos) << error;
}

TEST(HeadlessBackend, OutputFilesThatCannotBeWrittenAreAnErrorBeforeTheRun) {
  // The process id in the name keeps test processes running side by side from sharing, or
  // removing, one another's directory.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tarvel-headless-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string keys_file = (dir / "keys").string();
  // The temporary stream is closed at the end of this statement, so the script is on disk before a
  // backend opens it.
  std::ofstream(keys_file) << "6{Enter}";
  // Its parent directory is not created, so the file cannot be opened for writing. The two cases
  // put this path first in the screen option, then in the tones option.
  const std::string missing = (dir / "no-such-dir" / "out").string();
  const console::HeadlessOptions cases[] = {{keys_file, missing, ""}, {keys_file, "", missing}};
  for (const console::HeadlessOptions& options : cases) {
    std::string error;
    EXPECT_EQ(console::make_headless_backend(options, error), nullptr);
    EXPECT_NE(error.find(missing), std::string::npos) << error;
  }
  std::string error;
  // Counter-check with the same script and writable paths: it shows that the null results above
  // came from the output path and not from the script.
  console::HeadlessOptions fine{keys_file, (dir / "screen").string(), (dir / "tones").string()};
  EXPECT_NE(console::make_headless_backend(fine, error), nullptr) << error;
  std::filesystem::remove_all(dir);
}

// ---- Whole program runs ----

// Empty data files, so that start-up loads quietly.
screen_test::Run run_quiet(const std::string& keys) {
  screen_test::Setup setup;
  setup.files = {{"kurs1.dat", ""}, {"kurs2.dat", ""}, {"web.dat", ""}};
  return run(keys, setup);
}

TEST(HeadlessRun, ScreenFileHasGlyphsCursorAndAttributes) {
  auto r = run_quiet("");
  // An empty script runs out at the first key wait, so the screen written is the menu as it first
  // appears.
  EXPECT_EQ(r.status, 3) << r.dump();
  ASSERT_EQ(r.rows.size(), 25u);
  EXPECT_EQ(r.text(0, 0, 1), "┌");
  // Column 33 is the centred place of the title: 78 columns inside the frame less 14 letters
  // leaves 64, half of that is 32, and the left border adds one.
  EXPECT_EQ(r.text(0, 33, 14), "СИСТЕМА ТАРВЕЛ") << r.dump();
  EXPECT_EQ(r.text(24, 79, 1), "┘");
  EXPECT_EQ(r.attr(0, 0), 0x5E);
  EXPECT_EQ(r.attr(24, 79), 0x5E);
  EXPECT_EQ(r.attr(5, 40), 0x1A);
  // The menu waits after its prompt "=>" on interior row 14.
  EXPECT_EQ(r.cursor_row, 15) << r.dump();
  // Interior column 29 follows 27 blanks and the two characters of "=>"; the left border makes it
  // screen column 30.
  EXPECT_EQ(r.cursor_col, 30) << r.dump();
}

TEST(HeadlessRun, ScreenFileFormat) {
  auto r = run_quiet("");
  std::ifstream in(r.dir.string() + ".out/screen", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // 25 rows of text, one cursor line and 25 rows of attributes make 51 lines.
  ASSERT_EQ(lines.size(), 51u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(r.rows[i].size(), 80u) << i;
  EXPECT_EQ(lines[25], "cursor 15 30");
  for (int i = 26; i < 51; ++i) {
    // An attribute takes two lower-case hex digits and nothing separates them, so 80 cells give
    // 160 characters.
    EXPECT_EQ(lines[i].size(), 160u) << i;
    EXPECT_EQ(lines[i].find_first_not_of("0123456789abcdef"), std::string::npos) << lines[i];
  }
  EXPECT_EQ(lines[26].substr(0, 4), "5e5e");
  EXPECT_EQ(lines[27].substr(0, 4), "5e1a");
}

TEST(HeadlessRun, TonesFileRecordsEveryTone) {
  // An out-of-range choice shows the input-error box with its alarm beep.
  auto r = run_quiet("9{Enter}");
  EXPECT_EQ(r.status, 3) << r.dump();
  ASSERT_EQ(r.tones.size(), 2u) << r.dump();
  EXPECT_EQ(r.tones[0], "494 20");
  EXPECT_EQ(r.tones[1], "392 30");
  // No key is left to dismiss the box, so it is still on the screen when the run ends. Its frame
  // and title carry 0x4F, its inside 0x4A.
  EXPECT_EQ(r.text(6, 32, 12), "ОШИБКА ВВОДА") << r.dump();
  EXPECT_EQ(r.attr(6, 32), 0x4F);
  EXPECT_EQ(r.attr(8, 30), 0x4A);
}

TEST(HeadlessRun, ScriptRunningOutEndsWithStatus3AfterTheScreenIsWritten) {
  auto r = run_quiet("12");
  EXPECT_EQ(r.status, 3);
  // Without {Enter} the digits are not yet accepted as a choice, yet their echo must already be in
  // the written screen.
  EXPECT_EQ(interior(r, 14), "                           =>12") << r.dump();
}

// Every fault of a key script: the notation names it, and the program given the script
// names it too and ends with status 2 before the run, writing no screen, even when the
// fault comes after keys the run could take.
TEST(KeyScript, ErrorsNameTheFault) {
  struct Case {
    const char* script;
    const char* mentions;
  };
  // The long Cyrillic name has no closing brace before its line ends; the message must quote only
  // its beginning, cut between whole two-byte letters, with the quotation mark directly after.
  const Case cases[] = {
      {"ab{Entr}", "{Entr}"},
      {"{enter}", "{enter}"},
      {"{F13}", "{F13}"},
      {"{xG1}", "{xG1}"},
      {"{x1}", "{x1}"},
      {"{}", "{}"},
      {"ab{Enter", "незакрытая скобка «{»"},
      {"{Enter", "незакрытая скобка «{»"},
      {"€", "€"},
      {"{Alt-1}", "{Alt-1}"},
      {"x{ДаДаДаДаДаДаДаДаДа\nmore", "{ДаДаДаДаДаДаДаД\""},
      {"{Bogus}", "{Bogus}"},
      {"1{Enter}{Bogus}", "{Bogus}"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(console::parse_key_script(c.script, error)) << c.script;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.script << ": " << error;

    // The same script now goes through the whole program. Status 2 separates a faulty script from
    // one that merely runs out, which gives 3.
    auto r = run_quiet(c.script);
    EXPECT_EQ(r.status, 2) << c.script;
    EXPECT_NE(r.stderr_text.find(c.mentions), std::string::npos) << c.script << ": " << r.stderr_text;
    EXPECT_FALSE(std::filesystem::exists(r.dir.string() + ".out/screen")) << c.script;
  }
}

TEST(HeadlessRun, LineBreaksInTheScriptAreIgnored) {
  auto r = run_quiet("1\n2\n");
  EXPECT_EQ(r.status, 3);
  // Had a line break counted as Enter, "1" would have been taken as a choice by itself; both
  // digits in one entry show that it did not.
  EXPECT_EQ(interior(r, 14), "                           =>12") << r.dump();
}

TEST(HeadlessRun, ExtendedKeyAtAKeyWaitLeavesItsScanCodeForTheNextRead) {
  // The input-error box takes {Up} as 0; the menu's next read starts with "H" (72).
  auto r = run_quiet("9{Enter}{Up}");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(interior(r, 14), "                           =>H") << r.dump();
  EXPECT_EQ(r.cursor_row, 15);
  // One column past the empty prompt's 30, for the echoed H.
  EXPECT_EQ(r.cursor_col, 31);
}

TEST(HeadlessRun, NormalEndIsStatus0) {
  auto r = run_quiet("6{Enter}");
  // Choice 6 leaves the program by itself. Had it gone back to waiting for a key, the exhausted
  // script would have ended the run with status 3.
  EXPECT_EQ(r.status, 0) << r.dump();
}

}  // namespace
