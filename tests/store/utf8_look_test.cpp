// The look of a data file with faults for UTF-8 text: valid UTF-8 with letters beyond
// ASCII, whatever pieces the bytes come in; CP866 text, plain ASCII, symbols alone and
// every malformed sequence are not.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/datafile.h"
#include "support/screen_run.h"

namespace {

// One input and the answer expected of it; the name only labels a failure.
struct LookCase {
  const char* name;
  std::string bytes;
  bool utf8;
};

// Built on the first call and kept for the whole run, so the reference stays valid.
const std::vector<LookCase>& cases() {
  static const std::vector<LookCase> c = {
      {"Cyrillic", "поставщик(1,\"Альфа\",\"Сахар\",\"Завод\",10,500,12.5,7)\r\n", true},
      {"accented Latin", "sup(\"Größe\",\"Zürich\")\n", true},
      {"Greek", "sup(\"Ελλάδα\",\"x\")\n", true},
      {"a mark of order first, and four-byte forms", "\xEF\xBB\xBF\xF0\x9F\x93\xA6 Ящик", true},
      {"plain ASCII", "supplier(1,\"A\")\r\n", false},
      {"symbols beyond ASCII, no letter", "sup(\"№ 5 — €\",\"×\")", false},
      {"CP866 of Russian words", screen_test::cp("поставщик(1,\"Альфа\",\"Сахар\")\r\n"), false},
      {"CP866 box drawing", screen_test::cp("╔═╗ Ящик"), false},
      {"a byte UTF-8 never has", "Альфа\xFF", false},
      {"a sequence cut at the end", "Альфа\xD0", false},
      {"a lead without its continuation", "Аль\xD0фа", false},
      {"an overlong form", "Альфа \xC0\xAF \xE0\x80\xAF", false},
      {"a surrogate", "Альфа \xED\xA0\x80", false},
      {"beyond Unicode", "Альфа \xF4\x90\x80\x80", false},
      {"nothing", "", false},
  };
  return c;
}

TEST(Utf8Look, WholeInTwoPiecesAtEveryCutAndByteByByte) {
  for (const LookCase& c : cases()) {
    SCOPED_TRACE(c.name);
    store::Utf8Look whole;
    whole.feed(c.bytes);
    // Asked only after the last piece: the lead byte ending "Альфа\xD0" is a fault only because
    // nothing follows it.
    EXPECT_EQ(whole.looks_utf8(), c.utf8);
    // Both ends count: a cut at 0 or at the full size makes one piece empty, and the empty case
    // still gets one round of two empty feeds.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      store::Utf8Look split;
      split.feed(std::string_view(c.bytes).substr(0, cut));
      split.feed(std::string_view(c.bytes).substr(cut));
      EXPECT_EQ(split.looks_utf8(), c.utf8) << "cut at " << cut;
    }
    store::Utf8Look bytes;
    // Each two-byte letter arrives over two calls, so the look has to carry an unfinished sequence
    // from one feed to the next.
    for (char b : c.bytes) bytes.feed(std::string_view(&b, 1));
    EXPECT_EQ(bytes.looks_utf8(), c.utf8);
  }
}

TEST(Utf8Look, FeedSaysWhenNothingMoreNeedBeRead) {
  store::Utf8Look look;
  EXPECT_TRUE(look.feed("Альфа"));
  // "Альфа" ended on a whole letter, so 0x80 continues nothing and is a fault.
  EXPECT_FALSE(look.feed("\x80 and the rest"));
  // Valid text after a fault does not undo it: the answer stays false.
  EXPECT_FALSE(look.feed("Бета"));
  EXPECT_FALSE(look.looks_utf8());
}

}  // namespace
