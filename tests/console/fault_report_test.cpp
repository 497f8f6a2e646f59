// The fault report: written over the whole screen from its bottom row, one key, then
// the run ends with status 1; without a backend it goes to stderr.

#include <gtest/gtest.h>

#include <set>

#include "fake_backend.h"

using namespace text::literals;
using namespace console_test;

namespace {

class FaultReport : public ConsoleTest {};

// A backend whose finish shows what the report left on the screen, for a death test.
class PrintingBackend : public FakeBackend {
 public:
  void finish(const console::ScreenView& view, int) override {
    std::string out;
    for (int r = 0; r < console::kScreenRows; ++r) out += "|" + screen_row(r) + "|\n";
    out += "cursor " + std::to_string(view.cursor_row) + " " + std::to_string(view.cursor_col) + "\n";
    out += "attr " + std::to_string(console::cell_at(24, 3).attr) + "\n";
    std::fputs(out.c_str(), stderr);
  }
};

void install_printing_backend(std::initializer_list<console::Key> ks) {
  auto backend = std::make_unique<PrintingBackend>();
  backend->keys = ks;
  console::install_backend(std::move(backend));
}

TEST_F(FaultReport, WrittenOverTheScreenFromTheBottomRowWithScrolling) {
  open_main();
  console::open_window(16, 0x4A, 0x4F, "ОШИБКА ВВОДА"_cp, 6, 18, 8, 40);
  // Five newlines scroll the screen up five rows: the main title leaves the screen,
  // the box's top line moves from row 6 to row 1; the report fills rows 20-24.
  EXPECT_EXIT(
      {
        install_printing_backend({plain(' ')});
        console::fatal_fault(1107, "kurs1.dat, строка 3"_cp);
      },
      ::testing::ExitedWithCode(1),
      "\\|│                 ┌─────────────ОШИБКА ВВОДА─────────────┐                     │\\|\n"
      "(.*\n){18}"
      "\\|Фатальная ошибка 1107 *\\|\n"
      "\\|Неверное ключевое слово в файле данных *\\|\n"
      "\\|kurs1.dat, строка 3 *\\|\n"
      "\\|Press the SPACE bar *\\|\n"
      "cursor 24 19\n"
      "attr 7\n");
}

TEST_F(FaultReport, EveryNumberHasAMessageOfItsOwn) {
  const int numbers[] = {1000, 1001, 1015, 1016, 5101, 1027, 1101, 1102, 1103, 1107, 1108, 1109, 2001};
  std::set<std::string> seen;
  const std::string generic = console::fault_message(4242);
  for (int n : numbers) {
    std::string message = console::fault_message(n);
    EXPECT_NE(message, generic) << n;
    EXPECT_TRUE(seen.insert(message).second) << n << " shares its message";
  }
  EXPECT_EXIT(
      {
        console::install_backend(nullptr);
        console::fatal_fault(4242);
      },
      ::testing::ExitedWithCode(1), "ошибка 4242\n" + text::to_utf8(generic) + "\n$");
}

TEST_F(FaultReport, WithoutABackendTheReportGoesToStderr) {
  EXPECT_EXIT(
      {
        console::install_backend(nullptr);
        console::fatal_fault(1101, "kurs2.dat: line 7"_cp);
      },
      ::testing::ExitedWithCode(1), "Фатальная ошибка 1101\n.+\nkurs2.dat: line 7\n");
}

TEST_F(FaultReport, RunsOutOfKeysStillEndsWithStatus1) {
  EXPECT_EXIT(console::fatal_fault(2001), ::testing::ExitedWithCode(1), "");
}

// A backend that faults again while the report waits for its key.
class FaultingBackend : public FakeBackend {
 public:
  console::Key wait_key(const console::ScreenView&) override { console::fatal_fault(1001); }
};

TEST_F(FaultReport, AFaultWhileReportingEndsTheRunAtOnce) {
  EXPECT_EXIT(
      {
        console::install_backend(std::make_unique<FaultingBackend>());
        console::fatal_fault(1027);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace

namespace {

void note_run_end() { std::fputs("run end\n", stderr); }

// Work on other threads is stopped from the hook, so it must come whichever way the run
// ends, before the backend gives the screen back.
TEST_F(FaultReport, TheRunEndHookComesBeforeTheScreenIsGivenBack) {
  EXPECT_EXIT(
      {
        install_printing_backend({plain(' ')});
        console::set_run_end_hook(note_run_end);
        console::fatal_fault(1107);
      },
      ::testing::ExitedWithCode(1), "^run end\n\\|");
  EXPECT_EXIT(
      {
        install_printing_backend({});
        console::set_run_end_hook(note_run_end);
        console::end_run(3);
      },
      ::testing::ExitedWithCode(3), "^run end\n\\|");
}

}  // namespace
