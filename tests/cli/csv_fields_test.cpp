// The report's field writer gives exactly the CSV field of the register string as the other
// tools write it (the standard conversion, then quoted where it must be), for every byte
// and for strings that mix quotes, separators, line ends and letters, and never writes
// beyond the room it asks for.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "exchange/records.h"
#include "text/csv.h"

namespace {

std::string expected_field(std::string_view cp866, char separator = ',') {
  std::string out;
  text::append_csv_field(out, exchange::out_text(cp866), separator);
  return out;
}

// The field as put() writes it into exactly the room bound() asks for, followed by a guard
// that must stay as it was.
std::string written_field(std::string_view cp866, char separator = ',') {
  const std::size_t room = exchange::CsvFields::bound(cp866.size());
  std::vector<char> buffer(room + 16, '\x5A');
  char* end = exchange::csv_fields(separator).put(buffer.data(), cp866);
  EXPECT_LE(static_cast<std::size_t>(end - buffer.data()), room);
  for (std::size_t i = room; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], '\x5A') << "written past the room at " << i;
  }
  return std::string(buffer.data(), end);
}

TEST(CsvFields, EveryByteAloneAndBetweenLetters) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(written_field(one), expected_field(one)) << "byte " << b;
    const std::string framed = "\x80" + one + "a" + one;
    EXPECT_EQ(written_field(framed), expected_field(framed)) << "byte " << b;
  }
  EXPECT_EQ(written_field(""), "");
}

TEST(CsvFields, RandomStringsOfQuotesSeparatorsAndLetters) {
  const char pieces[] = {'"', ',', '\n', '\r', 'a', ' ', '\x8F', '\xE0', '\xFF', '\xC4', '\x00', '\x10'};
  std::mt19937 rng(866);
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    const std::size_t size = rng() % 40;
    for (std::size_t i = 0; i < size; ++i) s += pieces[rng() % sizeof pieces];
    ASSERT_EQ(written_field(s), expected_field(s)) << "round " << round;
  }
  // The longest form: every byte a quote, every byte three bytes of UTF-8.
  for (const std::string& s : {std::string(50, '"'), std::string(50, '\xC4'), std::string(50, ',')}) {
    EXPECT_EQ(written_field(s), expected_field(s));
  }
}

// The spreadsheet's dialect quotes the semicolon where the standard one quotes the comma.
TEST(CsvFields, TheSpreadsheetsFieldsBetweenSemicolons) {
  const char pieces[] = {'"', ',', ';', '\n', '\r', 'a', '\xE0', '\xC4', '\x10'};
  std::mt19937 rng(1251);
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    const std::size_t size = rng() % 30;
    for (std::size_t i = 0; i < size; ++i) s += pieces[rng() % sizeof pieces];
    ASSERT_EQ(written_field(s, ';'), expected_field(s, ';')) << "round " << round;
  }
  EXPECT_EQ(written_field("a,b", ';'), "a,b");
  EXPECT_EQ(written_field("a;b", ';'), "\"a;b\"");
  EXPECT_EQ(written_field("a;b"), "a;b");
}

}  // namespace
