// Integer and real entry: which lines give a value and which are rejected reads.

#include <gtest/gtest.h>

#include "fake_backend.h"

using namespace console_test;

namespace {

// These tests queue whole lines of keystrokes in the fake backend, then call read_integer or
// read_real and check whether the optional result holds a value. type_line has to run before each
// read, because the reader takes its keys from that queue. The cases of a loop share one window
// and one queue, so a rejected line must use up its own keys, or the next case would start on the
// leftovers.
class NumberEntry : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    open_main();
  }
  void type_line(const std::string& line) {
    push_keys(keys(line));
    // Enter goes in as code 13 after the text, so an empty line is still one keystroke.
    push(plain(13));
  }
};

TEST_F(NumberEntry, IntegerAcceptedEntries) {
  const std::pair<const char*, int> cases[] = {
      {"12", 12},       {"-32768", -32768}, {"32767", 32767}, {"  7  ", 7},     {"007", 7},
      {"0", 0},         {"-0", 0},          {"-007", -7},     {"   -5", -5},    {"00000000000000042", 42},
  };
  for (const auto& [line, value] : cases) {
    type_line(line);
    auto got = console::read_integer();
    // ASSERT stops the test here, since dereferencing an empty optional on the next line would be
    // undefined.
    ASSERT_TRUE(got) << '"' << line << '"';
    EXPECT_EQ(*got, value) << '"' << line << '"';
  }
}

TEST_F(NumberEntry, IntegerRejectedEntries) {
  // 32768 and -32769 lie one step outside the accepted range of -32768 to 32767.
  const char* cases[] = {"32768", "40000", "65536",  "-32769", "-40000", "99999999999999999999",
                         "1.5",   "3x",    "+3",     "",       "   ",    "{Tab}7",
                         "7{Tab}", "- 5",  "--5",    "-",      "1 2",    "5,"};
  for (const char* line : cases) {
    type_line(line);
    EXPECT_FALSE(console::read_integer()) << '"' << line << '"';
  }
  // No Enter follows here: Esc alone has to end the read, and the digits before it must not count.
  push_keys(keys("12{Esc}"));
  EXPECT_FALSE(console::read_integer());
}

TEST_F(NumberEntry, TwelveAndEnterStaysOnScreen) {
  console::write_text("=>");
  type_line("12");
  EXPECT_EQ(console::read_integer(), 12);
  EXPECT_EQ(interior_row(0), "=>12");
  EXPECT_EQ(console::get_cursor().row, 1);
  EXPECT_EQ(console::get_cursor().col, 0);
}

TEST_F(NumberEntry, RealAcceptedEntries) {
  // "5E" gives 5, so an exponent letter without digits is tolerated, while "1e3x" below is not.
  const std::pair<const char*, double> cases[] = {
      {"5", 5},       {"5.", 5},         {".5", 0.5},    {"-2.5", -2.5}, {"1e3", 1000},
      {"2.5E-2", 0.025}, {"  12.5  ", 12.5}, {"5E", 5},    {"1e+2", 100},  {"-.5", -0.5},
      {"0", 0},       {"1.E+09", 1e9},
  };
  for (const auto& [line, value] : cases) {
    type_line(line);
    auto got = console::read_real();
    ASSERT_TRUE(got) << '"' << line << '"';
    EXPECT_DOUBLE_EQ(*got, value) << '"' << line << '"';
  }
}

TEST_F(NumberEntry, RealRejectedEntries) {
  // 1e400 is well formed but exceeds the range of a double, about 1.8e308.
  const char* cases[] = {"2,5", "+1", "abc", "", "    ", ".", "-", "1.2.3", "1e3x", "e5", "1e400", "5 x"};
  for (const char* line : cases) {
    type_line(line);
    EXPECT_FALSE(console::read_real()) << '"' << line << '"';
  }
  push_keys(keys("2.5{Esc}"));
  EXPECT_FALSE(console::read_real());
}

}  // namespace
