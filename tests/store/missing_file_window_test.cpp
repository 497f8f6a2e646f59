// The missing-file window at start-up: on screen only while the error beep sounds, so it
// is seen through a backend that keeps the screen of every tone.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/console.h"
#include "disk/disk.h"
#include "console/internal.h"
#include "store/datafile.h"
#include "store/store.h"
#include "support/registers.h"
#include "text/cp866.h"

namespace fs = std::filesystem;
using namespace text::literals;

namespace {

struct ToneScreen {
  int duration, frequency;
  console::ScreenImage cells;
};

// Keeps a copy of the screen at each tone, because by the time load_all_stores returns the window
// is gone and the final screen shows nothing of it.
class ToneRecorder : public console::Backend {
 public:
  explicit ToneRecorder(std::vector<ToneScreen>& out) : out_(out) {}
  // No test here supplies keys, so a wait for one ends the run at once.
  console::Key wait_key(const console::ScreenView&) override { console::end_run(3); }
  std::optional<console::Key> poll_key() override { return std::nullopt; }
  void tone(const console::ScreenView& view, int duration, int frequency, int) override {
    out_.push_back({duration, frequency, view.cells});
  }
  void finish(const console::ScreenView&, int) override {}

 private:
  // Refers to the fixture's vector, which outlives the recorder because TearDown resets the
  // console before the fixture is destroyed.
  std::vector<ToneScreen>& out_;
};

// The length counts cells, not bytes. Each cell is turned into UTF-8, so the result compares
// directly with the literals in this source.
std::string glyphs(const console::ScreenImage& cells, int row, int col, int length) {
  std::string out;
  for (int c = col; c < col + length; ++c)
    text::append_utf8(out, text::glyph_of(cells[static_cast<std::size_t>(row * console::kScreenCols + c)].ch));
  return out;
}
std::uint8_t attr(const console::ScreenImage& cells, int row, int col) {
  return cells[static_cast<std::size_t>(row * console::kScreenCols + col)].attr;
}

class MissingFileWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = fs::current_path();
    // The process number keeps test processes running side by side out of each other's files. The
    // data files are named without a path, so the current directory decides which ones are found.
    dir_ = fs::temp_directory_path() / ("tarvel-window-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    console::reset_console();
    // The backend goes in after the reset and before the first window, so the recorder is in place
    // for everything the test draws.
    console::install_backend(std::make_unique<ToneRecorder>(tones_));
    console::open_window(1, 0x1A, 0x5E, "СИСТЕМА ТАРВЕЛ"_cp, 0, 0, 25, 80);
  }
  void TearDown() override {
    console::reset_console();
    screen_test::empty_registers();
    // Leave the directory before deleting it.
    fs::current_path(old_dir_);
    fs::remove_all(dir_);
  }

  std::vector<ToneScreen> tones_;
  fs::path old_dir_, dir_;
};

TEST_F(MissingFileWindow, ShownForTheToneThenRemoved) {
  // An empty file counts as present; only absence brings up the window.
  std::ofstream("kurs2.dat", std::ios::binary) << "";  // kurs1.dat and web.dat missing
  console::ScreenImage before = console::current_view().cells;
  disk::load_all_stores();

  ASSERT_EQ(tones_.size(), 1u);  // one window for two missing files
  EXPECT_EQ(tones_[0].frequency, 294);
  EXPECT_EQ(tones_[0].duration, 70);
  const auto& s = tones_[0].cells;
  // Frame: rows 6-13, columns 18-57, the title centred in the top row.
  EXPECT_EQ(glyphs(s, 6, 18, 1), "┌");
  EXPECT_EQ(glyphs(s, 13, 57, 1), "┘");
  EXPECT_NE(glyphs(s, 6, 18, 40).find("ОШИБКА"), std::string::npos) << glyphs(s, 6, 18, 40);
  EXPECT_EQ(attr(s, 6, 18), 0x4F);
  EXPECT_EQ(attr(s, 13, 57), 0x4F);
  // Interior row 2, column 10.
  EXPECT_EQ(glyphs(s, 9, 29, 17), "Нет базы на диске");
  EXPECT_EQ(glyphs(s, 9, 28, 1), " ");
  EXPECT_EQ(attr(s, 9, 29), 0x4A);
  EXPECT_EQ(attr(s, 7, 19), 0x4A);

  // Gone again: the main window as it was, and no loaded line.
  console::ScreenImage after = console::current_view().cells;
  EXPECT_TRUE(after == before);
  EXPECT_EQ(console::get_cursor().row, 0);
}

TEST_F(MissingFileWindow, NotShownWhenAllFilesArePresent) {
  // Each temporary stream is closed at the end of its statement, so the files exist before the
  // load.
  for (const char* f : {"kurs1.dat", "kurs2.dat", "web.dat"}) std::ofstream(f, std::ios::binary) << "";
  disk::load_all_stores();
  EXPECT_TRUE(tones_.empty());
  EXPECT_EQ(glyphs(console::current_view().cells, 22, 31, 16), "*Базы загружены*");
}

}  // namespace
