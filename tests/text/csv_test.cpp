// CSV as the shell tools write and read it, and CP866 to and from UTF-8 as the standard
// conversion has it.

#include <gtest/gtest.h>

#include "text/cp866.h"
#include "text/csv.h"

namespace {

TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    const char* field;
    const char* written;
  };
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

}  // namespace
