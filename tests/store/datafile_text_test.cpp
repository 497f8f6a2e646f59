// The text of the data files: the lines the writer produces, the byte rules of the
// reader, every fault with the line it names, and round trips of random stores.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "store/datafile_load.h"
#include "store/store.h"
#include "text/cp866.h"
#include "text/numbers.h"
#include "support/registers.h"

using namespace text::literals;
using store::Buyer;
using store::RecordStore;
using store::StoreWalk;
using store::sup;
using store::Supplier;

namespace {

// The fault check is an EXPECT, so after a fault the records read before it are still returned.
// That is why callers assert the size of the result before they index into it. R appears in no
// parameter, so each caller must name it, as in load<sup>(...).
template <class R>
std::vector<R> load(const std::string& bytes, const std::string& file = "kurs1.dat") {
  RecordStore<R> s;
  auto fault = store::load_text(bytes, file, s);
  EXPECT_FALSE(fault) << (fault ? text::to_utf8(fault->detail) : "");
  return screen_test::records_of(s);
}

// These lines carry no line end of their own. A test adds CR LF, a bare LF or nothing, according
// to the case it wants.
const std::string kSupplierLine = "поставщик(1,\"Alpha\",\"Sugar\",\"Plant 3\",10,500,12.5,7)"_cp;
const std::string kBuyerLine = "покупатель(2,\"Beta\",\"Sugar\",\"Plant 3\",20,14,10)"_cp;
const std::string kNetworkLine = "sup(\"North\",\"Plant 3\")";

// ---- Writing ----

TEST(WriteLines, TheFormOfEachFile) {
  RecordStore<Supplier> suppliers;
  suppliers.append(Supplier{1, "Alpha", "Sugar", "Plant 3", 10, 500, 12.5, 7});
  // This record stands at the edges: both ends of the short integer range, empty strings that keep
  // their quotes, and a negative zero, which is written as a plain 0 without its sign.
  suppliers.append(Supplier{-32768, "", "", "", 0, -1, -0.0, 32767});
  EXPECT_EQ(store::store_text(suppliers),
            kSupplierLine + "\r\n" + "поставщик(-32768,\"\",\"\",\"\",0,-1,0,32767)\r\n"_cp);

  RecordStore<Buyer> buyers;
  buyers.append(Buyer{2, "Beta", "Sugar", "Plant 3", 20, 14, 10});
  EXPECT_EQ(store::store_text(buyers), kBuyerLine + "\r\n");

  RecordStore<sup> network;
  network.append(sup{"North", "Plant 3"});
  EXPECT_EQ(store::store_text(network), kNetworkLine + "\r\n");
}

// The file has neither header nor trailer, so an empty store and a file of zero bytes stand for
// each other.
TEST(WriteLines, EmptyStoreGivesNoBytes) {
  RecordStore<sup> network;
  EXPECT_EQ(store::store_text(network), "");
}

TEST(WriteLines, StringEscapesAndCarriageReturn) {
  RecordStore<sup> network;
  // A raw newline in the text would break the record over two lines, so it is written as a
  // backslash and an n. The carriage return has no escape: it becomes a blank, and loading cannot
  // bring it back.
  network.append(sup{"a\"b\\c\nd", "x\ry"});
  EXPECT_EQ(store::store_text(network), "sup(\"a\\\"b\\\\c\\nd\",\"x y\")\r\n");
}

// Every byte that is escaped or blanked, at every position of strings long enough to be
// written eight bytes at a time, among CP866 letters (bytes with the high bit set).
TEST(WriteLines, EscapesAtEveryPositionOfALongString) {
  // The expected text comes from this plain loop over single bytes, so a mistake in the writer's
  // handling of whole blocks cannot hide in the expectation as well.
  auto escaped = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '\n') out += "\\n";
      else if (c == '"') out += "\\\"";
      else if (c == '\\') out += "\\\\";
      else if (c == '\r') out += ' ';
      else out += c;
    }
    return out;
  };
  // This text is exactly 23 bytes in CP866, one byte a letter, and so long enough for the greatest
  // length below. In UTF-8 the lengths would cut letters in half.
  const std::string letters = "Сахар-песок Лебедянский"_cp;
  for (char special : {'\n', '"', '\\', '\r'}) {
    // Lengths 7, 8 and 9 lie around one block of eight bytes, 16 is two whole blocks, and 23 is
    // two blocks with a tail of seven.
    for (std::size_t length : {7u, 8u, 9u, 16u, 23u}) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text = letters.substr(0, length);
        text[at] = special;
        RecordStore<sup> network;
        // The second string holds no special byte. It shows that an escape in the first string
        // does not disturb what is written after it.
        network.append(sup{text, letters.substr(0, length)});
        EXPECT_EQ(store::store_text(network),
                  "sup(\"" + escaped(text) + "\",\"" + letters.substr(0, length) + "\")\r\n")
            << int(special) << " at " << at << " of " << length;
        // Escaping and blanking happen only in the text that is written. The record in the store
        // keeps its bytes, a carriage return included.
        EXPECT_EQ(screen_test::records_of(network)[0].region, text);
      }
    }
  }
}

TEST(WriteLines, RealsInTheirElevenDigitForm) {
  RecordStore<Buyer> buyers;
  // Two thirds is cut to eleven significant digits with the last one rounded up. The next price,
  // 1e9, takes the exponent form with a bare point, 1.E+09, which the reader has to accept in
  // turn.
  buyers.append(Buyer{1, "f", "g", "p", 1, 2.0 / 3, 1});
  buyers.append(Buyer{1, "f", "g", "p", 1, 1e9, 1});
  EXPECT_EQ(store::store_text(buyers),
            "покупатель(1,\"f\",\"g\",\"p\",1,0.66666666667,1)\r\n"
            "покупатель(1,\"f\",\"g\",\"p\",1,1.E+09,1)\r\n"_cp);
}

// ---- Splitting into lines ----

TEST(ReadLines, ByteRules) {
  // A CR belongs to a line end only when an LF follows directly. In CR CR LF the first CR is
  // therefore a blank and the second ends the line, which gives one line holding a single blank.
  // After LF CR the blank opens the next line.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"zero bytes", "", {}},
      {"one line", "a\r\n", {"a"}},
      {"last line without its line end", "a\r\nb", {"a", "b"}},
      {"an extra empty line", "a\r\n\r\n", {"a", ""}},
      {"a lone CR is a blank", "a\rb\r\n", {"a b"}},
      {"a CR at the very end", "a\r", {"a "}},
      {"CR CR LF", "\r\r\n", {" "}},
      {"a bare LF ends a line too", "a\nb\n", {"a", "b"}},
      {"LF CR", "a\n\rb", {"a", " b"}},
      {"an end-of-file byte is a line", "a\r\n\x1a", {"a", "\x1a"}},
      {"long lines, their ends on either side of sixteen bytes",
       std::string(16, 'x') + "\r\n" + std::string(15, 'y') + "\n" + std::string(17, 'z') + "\r\n" +
           std::string(31, 'v') + "\r\n",
       {std::string(16, 'x'), std::string(15, 'y'), std::string(17, 'z'), std::string(31, 'v')}},
      {"lone CRs in long lines",
       std::string(15, 'x') + "\r" + std::string(16, 'y') + "\r\n" + std::string(33, 'z') + "\r\r\n",
       {std::string(15, 'x') + " " + std::string(16, 'y'), std::string(33, 'z') + " "}},
  };
  // The bytes arrive in blocks: every way of cutting them in two or three gives the same lines.
  for (const auto& c : cases) {
    const std::size_t n = c.bytes.size();
    // Equal cuts give an empty middle block, so these loops cover the cuts in two as well. The
    // hard cut falls between CR and LF: "a\r\n" with both cuts at 2 arrives as "a\r", nothing and
    // "\n". The splitter must hold the CR back until the next byte shows what it is, or the line
    // would come out as "a" with a blank.
    for (std::size_t cut1 = 0; cut1 <= n; ++cut1) {
      for (std::size_t cut2 = cut1; cut2 <= n; ++cut2) {
        store::LineSplitter splitter;
        std::vector<std::string> got;
        // The line is handed over as a view, so it is copied into a string here and does not
        // depend on how long the bytes behind it last.
        auto take = [&](std::string_view line) { got.emplace_back(line); };
        std::string_view bytes = c.bytes;
        splitter.feed(bytes.substr(0, cut1), take);
        splitter.feed(bytes.substr(cut1, cut2 - cut1), take);
        splitter.feed(bytes.substr(cut2), take);
        // Only this call tells the splitter that no more bytes follow. It brings out a last line
        // without a line end, and settles that a CR at the very end is a blank. For zero bytes it
        // must bring out nothing.
        splitter.finish(take);
        EXPECT_EQ(got, c.lines) << c.name << ", cut at " << cut1 << " and " << cut2;
        EXPECT_EQ(splitter.number(), static_cast<int>(c.lines.size())) << c.name;
      }
    }
  }
}

// ---- Parsing ----

TEST(ParseLine, TheSampleLines) {
  // parse_line returns the fault, if there is one, so a false result means that the line was read.
  Supplier s;
  ASSERT_FALSE(store::parse_line(kSupplierLine, s));
  EXPECT_EQ(s, (Supplier{1, "Alpha", "Sugar", "Plant 3", 10, 500, 12.5, 7}));
  Buyer b;
  ASSERT_FALSE(store::parse_line(kBuyerLine, b));
  EXPECT_EQ(b, (Buyer{2, "Beta", "Sugar", "Plant 3", 20, 14, 10}));
  sup l;
  ASSERT_FALSE(store::parse_line(kNetworkLine, l));
  EXPECT_EQ(l, (sup{"North", "Plant 3"}));
}

// check_line reads a line as parse_line does: the same fault, or none and the same text
// after the record.
template <class R>
void expect_check_agrees(const std::string& line, const std::string& name) {
  R r;
  std::string_view parsed_rest, checked_rest;
  const auto parsed = store::parse_line(line, r, &parsed_rest);
  // The null pointer only tells check_line which kind of record the line should hold. There is no
  // record behind it to fill.
  const auto checked = store::check_line(line, static_cast<const R*>(nullptr), checked_rest);
  ASSERT_EQ(checked.has_value(), parsed.has_value()) << name;
  // The text after the record is compared only when the line was read. For a faulty line the two
  // functions must agree on number, field and reason instead.
  if (parsed) {
    EXPECT_EQ(checked->number, parsed->number) << name;
    EXPECT_EQ(checked->field, parsed->field) << name;
    EXPECT_EQ(checked->reason, parsed->reason) << name;
  } else {
    EXPECT_EQ(checked_rest, parsed_rest) << name;
  }
}

TEST(ParseLine, AcceptedForms) {
  // Leading zeros do not make a number octal: 010 is ten. A backslash before a letter that has no
  // escape stays in the text, so \x is read as two characters. Reading stops at the closing
  // bracket, so a second record on the same line is passed over without a fault.
  struct Case {
    const char* name;
    std::string line;
    Supplier record;
  } cases[] = {
      {"blanks before numbers", "поставщик(  1,\"A\",\"B\",\"C\", 10,   500, 12.5, 7)"_cp,
       {1, "A", "B", "C", 10, 500, 12.5, 7}},
      {"leading zeros", "поставщик(007,\"A\",\"B\",\"C\",010,0,007.50,0)"_cp,
       {7, "A", "B", "C", 10, 0, 7.5, 0}},
      {"5E reads as 5", "поставщик(1,\"A\",\"B\",\"C\",1,1,5E,1)"_cp, {1, "A", "B", "C", 1, 1, 5, 1}},
      {"exponent forms", "поставщик(1,\"A\",\"B\",\"C\",1,1,1.E+09,1)"_cp,
       {1, "A", "B", "C", 1, 1, 1e9, 1}},
      {"a real without its point", "поставщик(1,\"A\",\"B\",\"C\",1,1,-3,1)"_cp,
       {1, "A", "B", "C", 1, 1, -3, 1}},
      {"four, five and six digits", "поставщик(9999,\"A\",\"B\",\"C\",10000,0000,1,032767)"_cp,
       {9999, "A", "B", "C", 10000, 0, 1, 32767}},
      {"the ends of the integer range", "поставщик(-32768,\"A\",\"B\",\"C\",32767,-0,0,1)"_cp,
       {-32768, "A", "B", "C", 32767, 0, 0, 1}},
      {"text after the bracket", "поставщик(1,\"A\",\"B\",\"C\",1,1,1,1) comment, (x"_cp,
       {1, "A", "B", "C", 1, 1, 1, 1}},
      {"a second record after the bracket",
       "поставщик(1,\"A\",\"B\",\"C\",1,1,1,1)поставщик(2,\"Z\",\"Z\",\"Z\",2,2,2,2)"_cp,
       {1, "A", "B", "C", 1, 1, 1, 1}},
      {"escapes", "поставщик(1,\"a\\\"b\\\\c\\nd\",\"\\x\\\\\",\"\",1,1,1,1)"_cp,
       {1, "a\"b\\c\nd", "\\x\\", "", 1, 1, 1, 1}},
      {"blanks and brackets inside strings", "поставщик(1,\" (a, b) \",\"\",\"C\",1,1,1,1)"_cp,
       {1, " (a, b) ", "", "C", 1, 1, 1, 1}},
      {"CP866 bytes kept", "поставщик(1,\"Фирма\",\"Сахар\",\"Завод №3\",1,1,1,1)"_cp,
       {1, "Фирма"_cp, "Сахар"_cp, "Завод №3"_cp, 1, 1, 1, 1}},
  };
  for (auto& c : cases) {
    Supplier s;
    auto fault = store::parse_line(c.line, s);
    ASSERT_FALSE(fault) << c.name << ": " << text::to_utf8(fault->reason);
    EXPECT_EQ(s, c.record) << c.name;
    expect_check_agrees<Supplier>(c.line, c.name);
  }
}

// The parser reads a short integer and a price in the writer's form without the general
// scanners: on random number texts (signs, points, exponents, leading zeros, too many
// digits) it reads what they read, or fails where they do not read the whole field.
TEST(ParseLine, NumberFieldsReadAsTheGeneralScannersRead) {
  // The seed is fixed and the numbers are taken by remainder, not through a library distribution,
  // so each run tries the same texts and a failure can be repeated.
  std::mt19937 rng(11);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // The extra zeros and nines make leading zeros and values near a limit more frequent. The
  // terminating zero byte is left out of the draw by the "sizeof - 1" below.
  static const char kAlphabet[] = "0123456789000099-+.eE";
  for (int round = 0; round < 20000; ++round) {
    std::string number;
    // One round in four draws up to 20 characters, more digits than a short integer or an exact
    // price can hold. The others stay within 7, where many texts are valid numbers.
    const int length = 1 + pick(round % 4 == 0 ? 20 : 7);
    for (int i = 0; i < length; ++i) {
      // Mostly digits, now and then another byte of a number's forms.
      number += pick(4) == 0 ? kAlphabet[pick(sizeof kAlphabet - 1)] : static_cast<char>('0' + pick(10));
    }
    SCOPED_TRACE(number);
    // The head fills the first four fields. The number then stands either directly after it, as
    // min_lot, or after two more integers, as the price.
    const std::string head = "поставщик(1,\"A\",\"B\",\"C\","_cp;
    Supplier as_integer, as_price;
    const bool integer_parsed = !store::parse_line(head + number + ",1,1,1)", as_integer);
    const bool price_parsed = !store::parse_line(head + "1,1," + number + ",1)", as_price);
    const text::IntegerScan integer = text::scan_integer(number);
    const text::RealScan real = text::scan_real(number);
    // The scanner may stop before the end of the text, but the parser needs a comma right after
    // the number. A price of 1.2.3 scans as 1.2 and leaves .3 over, so the line must fail although
    // the scan itself went well.
    ASSERT_EQ(integer_parsed, integer.status == text::ScanStatus::ok && integer.length == number.size());
    ASSERT_EQ(price_parsed, real.status == text::ScanStatus::ok && real.length == number.size());
    if (integer_parsed) {
      EXPECT_EQ(as_integer.min_lot, integer.value);
    }
    if (price_parsed) {
      // The bytes are compared because == takes 0.0 and -0.0 as equal, and a text such as -0 must
      // give the same sign on both paths.
      EXPECT_EQ(std::memcmp(&as_price.price, &real.value, sizeof(double)), 0) << real.value;
    }
  }
}

// Strings of every length around eight bytes with an escape, a lone backslash or a quote
// that ends the string early at every position.
TEST(ParseLine, StringsWithAnEscapeOrQuoteAtEveryPosition) {
  const std::string letters = "Сахар-песок Лебедянский"_cp;
  struct Special {
    std::string written, read;
  };
  // Each pair is the text in the file and the text it stands for. The last one is no escape, so
  // both of its characters are kept.
  const Special specials[] = {{"\\\"", "\""}, {"\\\\", "\\"}, {"\\n", "\n"}, {"\\x", "\\x"}};
  for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 23u}) {
    // The position may equal the length, which puts the special text right before the closing
    // quote. For length 0 that is the only position.
    for (std::size_t at = 0; at <= length; ++at) {
      const std::string before = letters.substr(0, at), after = letters.substr(at, length - at);
      for (const Special& sp : specials) {
        sup l;
        const std::string line = "sup(\"" + before + sp.written + after + "\",\"" + after + "\")";
        ASSERT_FALSE(store::parse_line(line, l)) << at << " of " << length;
        EXPECT_EQ(l.region, before + sp.read + after) << at << " of " << length;
        EXPECT_EQ(l.object, after);
      }
      // A quote inside the first string ends it there: no comma follows.
      sup l;
      // The string ends at the inserted quote, and the next byte is then a letter, a blank, a
      // hyphen or the old closing quote, none of them the comma that must follow. The fault thus
      // belongs to field 1, whose end was read.
      auto fault = store::parse_line("sup(\"" + before + "\"" + after + "\",\"x\")", l);
      ASSERT_TRUE(fault) << at << " of " << length;
      EXPECT_EQ(fault->number, 1109);
      EXPECT_EQ(fault->field, 1);
    }
  }
}

// Fields count from 1. A field of 0 means that the line failed at its keyword or its opening
// bracket, before the first field.
struct FaultCase {
  const char* name;
  std::string line;
  int number;
  int field;
};

// Only the presence of a reason is checked here, not its words, so a message can be reworded
// without touching the tables. The check at the end still holds check_line to the same words as
// parse_line.
template <class R>
void expect_faults(const std::vector<FaultCase>& cases) {
  for (const auto& c : cases) {
    R r;
    auto fault = store::parse_line(c.line, r);
    ASSERT_TRUE(fault) << c.name;
    EXPECT_EQ(fault->number, c.number) << c.name << ": " << text::to_utf8(fault->reason);
    EXPECT_EQ(fault->field, c.field) << c.name;
    EXPECT_FALSE(fault->reason.empty()) << c.name;
    expect_check_agrees<R>(c.line, c.name);
  }
}

// The cases fix which number goes with which failure: 1107 the keyword, 1108 the opening bracket,
// 1101 an integer, 1102 a real, 1103 a string that does not open with a quote. 1109 covers a
// string that does not close and a wrong byte after a field, and it names the field just read.
// With one value too few, the bracket stands where a comma should follow field 7, so the fault is
// 1109 at 7.
TEST(ParseLine, SupplierFaults) {
  // This holds fields 2 to 8 in valid form, so a case that varies the beginning of the line can
  // fail only there.
  const std::string tail = ",\"A\",\"B\",\"C\",1,1,1,1)";
  expect_faults<Supplier>({
      {"empty line", "", 1107, 0},
      {"blank at the start", " поставщик(1" + tail, 1107, 0},
      {"blank before the bracket", "поставщик (1"_cp + tail, 1107, 0},
      {"a buyer line", kBuyerLine, 1107, 0},
      {"a network line", kNetworkLine, 1107, 0},
      {"upper case keyword", "ПОСТАВЩИК(1"_cp + tail, 1107, 0},
      {"end-of-file byte", "\x1a", 1107, 0},
      {"keyword alone", "поставщик"_cp, 1108, 0},
      {"comma after the keyword", "поставщик,1"_cp + tail, 1108, 0},
      {"square bracket after the keyword", "поставщик]1"_cp + tail, 1108, 0},
      {"plus sign on an integer", "поставщик(+7"_cp + tail, 1101, 1},
      {"integer too big", "поставщик(32768"_cp + tail, 1101, 1},
      {"integer of five digits too big", "поставщик(99999"_cp + tail, 1101, 1},
      {"integer too small", "поставщик(-32769"_cp + tail, 1101, 1},
      {"integer of many digits", "поставщик(123456789012345678901234567890"_cp + tail, 1101, 1},
      {"no integer", "поставщик(,\"A\""_cp, 1101, 1},
      {"tab before an integer", "поставщик(\t1"_cp + tail, 1101, 1},
      {"line ends after the bracket", "поставщик("_cp, 1101, 1},
      {"blank before a comma", "поставщик(1 ,\"A\",\"B\",\"C\",1,1,1,1)"_cp, 1109, 1},
      {"blank before a string", "поставщик(1, \"A\",\"B\",\"C\",1,1,1,1)"_cp, 1103, 2},
      {"unquoted string", "поставщик(1,A,\"B\",\"C\",1,1,1,1)"_cp, 1103, 2},
      {"string without its closing quote", "поставщик(1,\"Alpha"_cp, 1109, 2},
      {"closing quote escaped", "поставщик(1,\"Alpha\\\""_cp, 1109, 2},
      {"backslash at the end of the line", "поставщик(1,\"Alpha\\"_cp, 1109, 2},
      {"blank after a string", "поставщик(1,\"A\" ,\"B\",\"C\",1,1,1,1)"_cp, 1109, 2},
      {"plus sign on a real", "поставщик(1,\"A\",\"B\",\"C\",1,1,+7,1)"_cp, 1102, 7},
      {"real without a digit", "поставщик(1,\"A\",\"B\",\"C\",1,1,.,1)"_cp, 1102, 7},
      {"real with only an exponent", "поставщик(1,\"A\",\"B\",\"C\",1,1,E5,1)"_cp, 1102, 7},
      {"real beyond a double", "поставщик(1,\"A\",\"B\",\"C\",1,1,1e309,1)"_cp, 1102, 7},
      {"real that would be shown as beyond a double",
       "поставщик(1,\"A\",\"B\",\"C\",1,1,1.7976931348623157E+308,1)"_cp, 1102, 7},
      {"two points", "поставщик(1,\"A\",\"B\",\"C\",1,1,1.2.3,1)"_cp, 1109, 7},
      {"no closing bracket", "поставщик(1,\"A\",\"B\",\"C\",1,1,1,1"_cp, 1109, 8},
      {"blank before the closing bracket", "поставщик(1,\"A\",\"B\",\"C\",1,1,1,1 )"_cp, 1109, 8},
      {"a field too many", "поставщик(1,\"A\",\"B\",\"C\",1,1,1,1,1)"_cp, 1109, 8},
      {"a field too few", "поставщик(1,\"A\",\"B\",\"C\",1,1,1)"_cp, 1109, 7},
  });
}

TEST(ParseLine, BuyerAndNetworkFaults) {
  // A buyer has no quantity, so its price is field 6 and its last field is 7. A supplier's eighth
  // value therefore shows up as a comma where the bracket should follow field 7.
  expect_faults<Buyer>({
      {"a supplier line", kSupplierLine, 1107, 0},
      {"supplier's field count", "покупатель(2,\"B\",\"S\",\"P\",20,14,10,1)"_cp, 1109, 7},
      {"real price refused", "покупатель(2,\"B\",\"S\",\"P\",20,x,10)"_cp, 1102, 6},
  });
  expect_faults<sup>({
      {"buyer line", kBuyerLine, 1107, 0},
      {"blank before the bracket", "sup (\"a\",\"b\")", 1107, 0},
      {"one string", "sup(\"a\")", 1109, 1},
      {"three strings", "sup(\"a\",\"b\",\"c\")", 1109, 2},
      {"a number", "sup(1,\"b\")", 1103, 1},
      {"open object", "sup(\"a\",\"b", 1109, 2},
  });
}

// ---- Whole files ----

TEST(LoadText, RecordsInFileOrder) {
  // The last record has no line end and must be loaded all the same.
  std::string bytes = kNetworkLine + "\r\n" + "sup(\"South\",\"Plant 4\")\r\n" + "sup(\"x\",\"y\")";
  auto got = load<sup>(bytes, "web.dat");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (sup{"North", "Plant 3"}));
  EXPECT_EQ(got[1], (sup{"South", "Plant 4"}));
  EXPECT_EQ(got[2], (sup{"x", "y"}));
}

TEST(LoadText, ZeroBytesGiveNoRecords) { EXPECT_TRUE(load<Supplier>("").empty()); }

// The blank is put in while the bytes are split into lines, before any parsing, so quotes do not
// protect a carriage return.
TEST(LoadText, CarriageReturnInsideAStringReadsAsABlank) {
  auto got = load<sup>("sup(\"a\rb\",\"c\")\r\n", "web.dat");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].region, "a b");
}

// The fault names the file, the line and (for a field) the field, and the records of
// the lines before it stay appended.
TEST(LoadText, FaultNamesFileLineAndField) {
  // The last member is the number of good lines before the fault, which must remain in the store.
  // An extra line end after the last record counts as an empty line of its own and is a fault, and
  // a line ended by a bare LF is counted like the others.
  struct Case {
    const char* name;
    std::string bytes;
    int number;
    std::string detail_start;
    std::size_t appended;
  } cases[] = {
      {"bad third line", kSupplierLine + "\r\n" + kSupplierLine + "\r\n" + "поставщик(1,\"A\" )"_cp,
       1109, "Файл kurs1.dat, строка 3, поле 2: ", 2},
      {"empty line at the end", kSupplierLine + "\r\n\r\n", 1107, "Файл kurs1.dat, строка 2: ", 1},
      {"buyer in the supplier file", kBuyerLine + "\r\n", 1107, "Файл kurs1.dat, строка 1: ", 0},
      {"32768", "поставщик(32768,\"A\",\"B\",\"C\",1,1,1,1)\r\n"_cp, 1101,
       "Файл kurs1.dat, строка 1, поле 1: ", 0},
      {"no bracket", kSupplierLine + "\r\n" + "поставщик\r\n"_cp, 1108, "Файл kurs1.dat, строка 2: ",
       1},
      {"blank before string", "поставщик(1, \"A\",\"B\",\"C\",1,1,1,1)"_cp, 1103,
       "Файл kurs1.dat, строка 1, поле 2: ", 0},
      {"bad real on line 4",
       kSupplierLine + "\r\n" + kSupplierLine + "\n" + kSupplierLine + "\r\n" +
           "поставщик(1,\"A\",\"B\",\"C\",1,1,-,1)"_cp,
       1102, "Файл kurs1.dat, строка 4, поле 7: ", 3},
  };
  for (const auto& c : cases) {
    RecordStore<Supplier> s;
    auto fault = store::load_text(c.bytes, "kurs1.dat", s);
    ASSERT_TRUE(fault) << c.name;
    EXPECT_EQ(fault->number, c.number) << c.name;
    // The expected start is written in UTF-8 here, while the fault's detail is in CP866, so it is
    // converted before its length and bytes are compared.
    std::string want = text::to_cp866(c.detail_start);
    EXPECT_EQ(fault->detail.substr(0, want.size()), want)
        << c.name << ": " << text::to_utf8(fault->detail);
    // Something must follow the place in the file: the detail has to give a reason as well.
    EXPECT_GT(fault->detail.size(), want.size()) << c.name;
    EXPECT_EQ(s.size(), c.appended) << c.name;
  }
}

TEST(LoadText, ALineOfAnyLength) {
  std::string firm(200000, 'x');
  // The escape stands at the very end, after 200000 plain bytes, so it must still be recognised
  // after a long run without one. The 200002 bytes written are read as 200001.
  firm += "\\\"";
  auto got = load<Supplier>("поставщик(1,\""_cp + firm + "\",\"B\",\"C\",1,1,1,1)"_cp);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].firm, std::string(200000, 'x') + "\"");
}

// ---- Round trips ----

class RandomRecords {
 public:
  // The same seed gives the same records on one standard library, so a failing round can be
  // repeated there. Another library may draw other values, since the standard leaves the
  // distributions' method open.
  explicit RandomRecords(unsigned seed) : rng_(seed) {}

  std::string string() {
    // Heavy on the bytes the writer must escape or translate.
    static const std::string special = "\"\\\n\r n,() ";
    std::string s;
    int length = pick(0, 12);
    for (int i = 0; i < length; ++i) {
      int kind = pick(0, 3);
      if (kind == 0) {
        s += special[pick(0, static_cast<int>(special.size()) - 1)];
      } else if (kind == 1) {
        s += static_cast<char>(pick(0x80, 0xFF));  // CP866 letters and box drawing
      } else {
        // The range starts at 1, so no zero byte is drawn, but the other control characters are,
        // among them the end-of-file byte 0x1A.
        s += static_cast<char>(pick(1, 0x7F));
      }
    }
    return s;
  }
  std::int16_t integer() { return static_cast<std::int16_t>(pick(-32768, 32767)); }
  double real() {
    switch (pick(0, 3)) {
      case 0: return pick(-1000000, 1000000) / 100.0;
      case 1: return 0.0;
      case 2: {
        std::uniform_real_distribution<double> d(-1e6, 1e6);
        return d(rng_);
      }
      default: {
        for (;;) {
          // Random bits reach very small and very large values of either sign that the other cases
          // rarely touch. Infinities and NaN are drawn again. So is anything from 1e308 up,
          // because rounding to eleven digits near the top of the range can give a number beyond a
          // double, which the reader refuses.
          std::uint64_t bits = rng_();
          double x;
          std::memcpy(&x, &bits, sizeof x);
          if (std::isfinite(x) && std::fabs(x) < 1e308) return x;
        }
      }
    }
  }
  Supplier supplier() {
    // Values in braces are evaluated from left to right, so the draws are made in field order and
    // a seed keeps its meaning.
    return {integer(), string(), string(), string(), integer(), integer(), real(), integer()};
  }
  Buyer buyer() { return {integer(), string(), string(), string(), integer(), real(), integer()}; }
  sup link() { return {string(), string()}; }

 private:
  // Both ends are included, so an index into a string needs its size less one as the upper end.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::mt19937_64 rng_;
};

// What a record is after a save and a load: CR bytes became blanks, prices were rounded
// to eleven digits.
std::string as_saved(std::string s) {
  // Only the carriage return is changed here. Newlines, quotes and backslashes come back from
  // their escapes as they were.
  for (char& c : s)
    if (c == '\r') c = ' ';
  return s;
}
// The price goes through its text form and back, so the expected value is the very double that a
// load would give: 123456789.125 becomes 123456789.13.
double as_saved(double price) { return text::scan_real(text::format_real(price)).value; }
Supplier as_saved(Supplier r) {
  return {r.number, as_saved(r.firm), as_saved(r.goods), as_saved(r.producer), r.min_lot,
          r.quantity, as_saved(r.price), r.term};
}
Buyer as_saved(Buyer r) {
  return {r.number, as_saved(r.firm), as_saved(r.goods), as_saved(r.producer), r.required_lot,
          as_saved(r.price), r.term};
}
sup as_saved(sup r) { return {as_saved(r.region), as_saved(r.object)}; }

// Each round saves random records, checks the text line by line, runs the checker over it, then
// loads it and saves it again. A failed ASSERT leaves this function and so ends the remaining
// rounds for that record type.
template <class R, class Make>
void check_round_trips(Make make, const std::string& file) {
  for (int round = 0; round < 200; ++round) {
    RecordStore<R> original;
    std::vector<R> expected;
    // Every seventh round, starting with the first, tests an empty store. The others hold 1 to 13
    // records: round 8 gives 1 + 8 = 9.
    int count = round % 7 == 0 ? 0 : 1 + round % 13;
    for (int i = 0; i < count; ++i) {
      R r = make();
      // The expected copy must be made before the record is moved into the store, as the strings
      // of r cannot be relied on afterwards.
      expected.push_back(as_saved(r));
      original.append(std::move(r));
    }
    std::string text = store::store_text(original);
    // One line end per record, nothing else breaking lines.
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        // If the CR were the last byte, index i + 1 would be the string's terminating zero, which
        // may be read and fails the comparison.
        ASSERT_EQ(text[i + 1], '\n');
        ++breaks;
      } else if (text[i] == '\n') {
        ASSERT_EQ(text[i - 1], '\r');
      }
    }
    ASSERT_EQ(breaks, expected.size());

    // The checker finds every line a record, and says nothing of them.
    store::RecordChecker<R> checker;
    checker.feed(text);
    checker.finish();
    EXPECT_EQ(checker.records(), expected.size()) << "round " << round;
    EXPECT_TRUE(checker.notes().empty()) << "round " << round;

    RecordStore<R> loaded;
    auto fault = store::load_text(text, file, loaded);
    ASSERT_FALSE(fault) << text::to_utf8(fault->detail);
    // The comparison is with the expected records, not the original ones, which may still hold
    // carriage returns and unrounded prices.
    ASSERT_EQ(screen_test::records_of(loaded), expected) << "round " << round;
    // And saving what was loaded gives the same bytes.
    ASSERT_EQ(store::store_text(loaded), text) << "round " << round;
  }
}

TEST(RoundTrip, RandomSuppliers) {
  RandomRecords random(1);
  // The generator is captured by reference, so its state moves on from call to call. A copy made
  // for each record would repeat the same one.
  check_round_trips<Supplier>([&] { return random.supplier(); }, "kurs1.dat");
}

TEST(RoundTrip, RandomBuyers) {
  RandomRecords random(2);
  check_round_trips<Buyer>([&] { return random.buyer(); }, "kurs2.dat");
}

TEST(RoundTrip, RandomNetworkLinks) {
  RandomRecords random(3);
  check_round_trips<sup>([&] { return random.link(); }, "web.dat");
}

TEST(RoundTrip, PricesComeBackRoundedToElevenDigits) {
  RecordStore<Buyer> s;
  s.append(Buyer{1, "f", "g", "p", 1, 2.0 / 3, 1});
  s.append(Buyer{1, "f", "g", "p", 1, 123456789.125, 1});
  auto got = load<Buyer>(store::store_text(s), "kurs2.dat");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].price, 0.66666666667);
  // The price has twelve significant digits. Nine stand before the point, so eleven leave two
  // after it, and .125 becomes .13.
  EXPECT_EQ(got[1].price, 123456789.13);
}

}  // namespace
