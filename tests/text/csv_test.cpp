// CSV as the shell tools write and read it, and CP866 to and from UTF-8 as the standard
// conversion has it.

#include <gtest/gtest.h>

#include <random>

#include "text/cp866.h"
#include "text/csv.h"

namespace {

TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    const char* field;
    const char* written;
  };
  // A comma, a quote, CR or LF brings the quotes on, and a quote inside is doubled. A backslash is
  // an ordinary character, and an empty field is written as nothing.
  for (const Case& c : {Case{"", ""}, Case{"plain text", "plain text"}, Case{"a,b", "\"a,b\""},
                        Case{"say \"x\"", "\"say \"\"x\"\"\""}, Case{"two\nlines", "\"two\nlines\""},
                        Case{"cr\r", "\"cr\r\""}, Case{"back\\slash", "back\\slash"}}) {
    std::string out;
    text::append_csv_field(out, c.field);
    EXPECT_EQ(out, c.written) << c.field;
  }
}

TEST(Csv, RowsAndFieldsKeepTheLinesTheyStartOn) {
  text::CsvText csv = text::read_csv("\xEF\xBB\xBF" "a,b\r\n\r\n\"x\r\ny\",\"\"\"\"\n1,\"2\n3\n4\",5\n,\n");
  EXPECT_TRUE(csv.faults.empty());
  ASSERT_EQ(csv.rows.size(), 4u);
  EXPECT_EQ(csv.rows[0].fields[0].text, "a");
  EXPECT_EQ(csv.rows[1].line, 3);
  // The CR LF inside the quotes is read as a single LF.
  EXPECT_EQ(csv.rows[1].fields[0].text, "x\ny");
  EXPECT_EQ(csv.rows[1].fields[1].text, "\"");
  EXPECT_EQ(csv.rows[1].fields[1].line, 4);
  EXPECT_EQ(csv.rows[2].line, 5);
  EXPECT_EQ(csv.rows[2].fields[1].text, "2\n3\n4");
  EXPECT_EQ(csv.rows[2].fields[2].line, 7);
  EXPECT_EQ(csv.rows[3].line, 8);
  ASSERT_EQ(csv.rows[3].fields.size(), 2u);
}

TEST(Csv, ARowWithAFaultIsNotedAndReadingGoesOn) {
  text::CsvText csv = text::read_csv("a\"b,c\nok,1\n\"x\"y,2\n\"never closed,\nmore\n");
  ASSERT_EQ(csv.faults.size(), 3u);
  EXPECT_EQ(csv.faults[0].line, 1);
  EXPECT_EQ(csv.faults[1].line, 3);
  EXPECT_EQ(csv.faults[2].line, 4);
  ASSERT_EQ(csv.rows.size(), 1u);
  EXPECT_EQ(csv.rows[0].fields[0].text, "ok");
}

TEST(Interchange, ControlBytesStayControlCharactersAndTheWayBackIsExact) {
  std::string all;
  // Starts at 1 because the way back refuses a zero byte.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = text::to_utf8_interchange(all);
  EXPECT_EQ(utf8.substr(0, 127), all.substr(0, 127));  // ASCII and its control range as they are
  EXPECT_EQ(text::to_utf8_interchange("\xFF\xFC\xF9"), "\u00A0№∙");
  std::string problem;
  EXPECT_EQ(text::from_utf8_interchange(utf8, problem), all);
}

TEST(Interchange, WhatCp866CannotHoldIsRefusedWithTheReason) {
  struct Case {
    std::string utf8;
    const char* problem;
  };
  // "►" is refused although a control byte shows that glyph, since interchange takes such bytes as
  // control characters. The bad sequences are a cut-off one, an overlong zero and a surrogate, and
  // their bytes are counted from 1. The text with a zero byte needs its length given, or it would
  // end at "a".
  for (const Case& c : {Case{"€", "знак «€» (U+20AC) не представим в CP866"},
                        Case{"►", "знак «►» (U+25BA) не представим в CP866"},
                        Case{"ab\xD0", "неверная последовательность UTF-8 (байт 3)"},
                        Case{"\xC0\x80", "неверная последовательность UTF-8 (байт 1)"},
                        Case{"\xED\xA0\x80", "неверная последовательность UTF-8 (байт 1)"},
                        Case{std::string("a\0b", 3), "нулевой байт"}}) {
    std::string problem;
    EXPECT_FALSE(text::from_utf8_interchange(c.utf8, problem));
    EXPECT_EQ(problem, c.problem);
  }
}

// A large file is read block by block: rows that run past a block wait for the next one.
// On random texts of quoted fields with commas, doubled quotes and line breaks, empty
// lines, CR LF and LF, and every fault of the text, any split into blocks gives the rows
// and faults of reading the text whole.
TEST(Csv, ReadInBlocksGivesTheRowsOfTheWholeText) {
  // The fixed seed gives the same texts and splits on every run.
  std::mt19937 rng(2024);
  const std::vector<std::string> pieces = {"a", "bc", ",", "\"", "\"\"", "\n", "\r\n", "\r", " ", "Я"};
  auto same_row = [](const text::CsvRow& a, const text::CsvRow& b) {
    if (a.line != b.line || a.fields.size() != b.fields.size()) return false;
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
      if (a.fields[i].text != b.fields[i].text || a.fields[i].line != b.fields[i].line) return false;
    }
    return true;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string csv = rng() % 5 == 0 ? "\xEF\xBB\xBF" : "";
    for (int i = 0, n = static_cast<int>(rng() % 40); i < n; ++i) csv += pieces[rng() % pieces.size()];
    const text::CsvText whole = text::read_csv(csv);

    std::vector<text::CsvRow> rows;
    std::vector<text::CsvFault> faults;
    std::string buffer;
    std::size_t at = 0;
    int line = 1;
    bool at_end = false;
    // The buffer is still empty here, so the first call of next finds no row and the loop goes on
    // to fetch a block.
    text::CsvRowReader reader(buffer, 1, false);
    for (;;) {
      text::CsvRow row;
      if (reader.next(row, faults)) {
        rows.push_back(row);
        continue;
      }
      // Leaves only when a reader that was told the text had ended has no more rows, so a last row
      // without a line end is still collected.
      if (at_end) break;
      // Drops what the reader has finished with and keeps the unfinished row at the front of the
      // buffer. Both consumed and line must be asked before the reader is replaced, as the new one
      // starts from that place and line number.
      buffer.erase(0, reader.consumed());
      line = reader.line();
      // A block is 0 to 4 bytes, so it can part a CR from its LF, a doubled quote or the two bytes
      // of "Я". An empty block makes the new reader go over the same remainder again.
      const std::size_t n = std::min(csv.size() - at, static_cast<std::size_t>(rng() % 5));
      buffer += csv.substr(at, n);
      at += n;
      // After the last byte the end is announced only about half the time. Otherwise more empty
      // blocks follow, during which the reader must not take the remainder for a complete row.
      at_end = at == csv.size() && rng() % 2 == 0;
      reader = text::CsvRowReader(buffer, line, at_end);
    }
    // Must stop the test on a difference, because the loop below indexes both lists by the size of
    // one.
    ASSERT_EQ(rows.size(), whole.rows.size()) << "round " << round;
    for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_TRUE(same_row(rows[i], whole.rows[i])) << "round " << round;
    ASSERT_EQ(faults.size(), whole.faults.size()) << "round " << round;
    for (std::size_t i = 0; i < faults.size(); ++i) {
      EXPECT_EQ(faults[i].line, whole.faults[i].line) << "round " << round;
      EXPECT_EQ(faults[i].reason, whole.faults[i].reason) << "round " << round;
    }
  }
}

}  // namespace

namespace {

TEST(CsvDialect, TheSpreadsheetsRowsQuoteTheSemicolonAndEndInCrLf) {
  std::string out;
  // The comma stays unquoted here because it does not separate, and the break inside a field stays
  // LF while the row ends in CR LF. The empty fifth field shows only as the semicolon before the
  // line end.
  text::append_csv_row(out, {"a;b", "c,d", "say \"x\"", "two\nlines", ""}, text::kSpreadsheetCsv);
  EXPECT_EQ(out, "\"a;b\";c,d;\"say \"\"x\"\"\";\"two\nlines\";\r\n");
  out.clear();
  text::append_csv_row(out, {"a;b", "c,d"});
  EXPECT_EQ(out, "a;b,\"c,d\"\n");
}

TEST(CsvDialect, RealsHaveADecimalCommaAndPlainDigitsWhereTheyStayFew) {
  struct Case {
    const char* real;
    std::string spreadsheet;
  };
  // The plain form reaches to exponents of 100 either way: 1.5E-100 becomes 99 zeros after the
  // comma and then 15. At 1.E+101 the exponent stays and only the point turns into a comma.
  for (const Case& c : {Case{"0", "0"}, Case{"12.5", "12,5"}, Case{"-3.25", "-3,25"}, Case{"100000", "100000"},
                        Case{"0.000123", "0,000123"}, Case{"1.E+09", "1000000000"},
                        Case{"1.23456789E+09", "1234567890"}, Case{"-1.2345678901E+10", "-12345678901"},
                        Case{"1.E-11", "0,00000000001"}, Case{"-2.5E-10", "-0,00000000025"},
                        Case{"1.E+100", "1" + std::string(100, '0')},
                        Case{"1.5E-100", "0," + std::string(99, '0') + "15"}, Case{"1.E+101", "1,E+101"},
                        Case{"-4.9406564584E-324", "-4,9406564584E-324"}}) {
    EXPECT_EQ(text::csv_real(c.real, text::kSpreadsheetCsv), c.spreadsheet) << c.real;
    // The standard dialect leaves the text of the number as it is.
    EXPECT_EQ(text::csv_real(c.real, text::kStandardCsv), c.real);
  }
}

TEST(CsvDialect, RowsSplitOnTheSeparatorGiven) {
  const std::string csv = "\xEF\xBB\xBF" "a;\"b;c\";d,e\r\n\"x\r\ny\";\"\"\"\";\n";
  // The reader is given the whole text at once, so it is told from the start that nothing follows.
  text::CsvRowReader reader(csv, 1, true, ';');
  text::CsvRow row;
  std::vector<text::CsvFault> faults;
  ASSERT_TRUE(reader.next(row, faults));
  ASSERT_EQ(row.fields.size(), 3u);
  EXPECT_EQ(row.fields[1].text, "b;c");
  EXPECT_EQ(row.fields[2].text, "d,e");
  ASSERT_TRUE(reader.next(row, faults));
  ASSERT_EQ(row.fields.size(), 3u);
  EXPECT_EQ(row.fields[0].text, "x\ny");
  EXPECT_EQ(row.fields[1].text, "\"");
  EXPECT_EQ(row.fields[2].text, "");
  EXPECT_EQ(row.fields[2].line, 3);
  // The line end after the last row does not open another, empty row.
  EXPECT_FALSE(reader.next(row, faults));
  EXPECT_TRUE(faults.empty());
}

}  // namespace
