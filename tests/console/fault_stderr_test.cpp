// A fatal fault's report also goes to standard error once the run has ended, so that it
// stays in the shell's scroll-back after the screen is gone: number, message, and the
// file, line and field at fault.

#include <gtest/gtest.h>

#include "support/screen_run.h"

namespace {

TEST(FaultReportOnStderr, AHeadlessRunWritesTheReportAfterTheScreen) {
  screen_test::Setup s = screen_test::with_files(
      {"поставщик(1,\"A\",\"g\",\"p\",1,2,3,4)", "поставщик(2,\"B\",\"g\",\"p\",x,2,3,4)"}, {}, {});
  auto r = screen_test::run(" ", s);
  EXPECT_EQ(r.status, 1) << r.dump();
  EXPECT_EQ(r.trimmed(21), "Фатальная ошибка 1101") << r.dump();
  EXPECT_EQ(r.stderr_text,
            "Фатальная ошибка 1101\n"
            "Ошибка в целом числе в файле данных\n"
            "Файл kurs1.dat, строка 2, поле 5: ожидалось целое число от -32768 до 32767\n");
}

// Also when the key script runs out while the report waits for its key.
TEST(FaultReportOnStderr, WrittenWhenTheScriptRunsOutAtTheReport) {
  screen_test::Setup s = screen_test::with_files({}, {"garbage"}, {});
  auto r = screen_test::run("", s);
  EXPECT_EQ(r.status, 1) << r.dump();
  EXPECT_EQ(r.stderr_text.substr(0, r.stderr_text.find('\n')), "Фатальная ошибка 1107") << r.stderr_text;
  EXPECT_NE(r.stderr_text.find("Файл kurs2.dat, строка 1"), std::string::npos) << r.stderr_text;
}

TEST(FaultReportOnStderr, NormalRunsWriteNothing) {
  auto r = screen_test::run("6{Enter}", screen_test::with_files({}, {}, {}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.stderr_text, "");
}

}  // namespace
