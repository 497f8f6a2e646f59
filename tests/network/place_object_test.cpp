// Region prompting for a newly named producer, with the operator's replies typed by a
// key list: where the prompts stand, which links are added, and that a reply closing a
// cycle ends the prompting.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/backend.h"
#include "console/console.h"
#include "network/network.h"
#include "store/store.h"
#include "support/scripted_keys.h"
#include "text/cp866.h"

namespace {

using Links = std::vector<std::pair<std::string, std::string>>;  // (region, object), UTF-8

using screen_test::ScriptedKeys;

// Each reply typed and ended by Enter; nullopt stands for Esc.
void type_replies(ScriptedKeys& backend, const std::vector<std::optional<std::string>>& replies) {
  for (const auto& reply : replies) {
    // An absent reply and an empty one differ: the first sends Esc, the second sends Enter alone
    // and so gives the empty name.
    if (!reply) {
      backend.keys.push_back({27, false});
      continue;
    }
    backend.type(*reply + "\r");
  }
}

// The store holds CP866 names, so they are converted here to compare directly with the UTF-8
// literals of the tests.
Links utf8_network_links() {
  Links links;
  store::StoreWalk<store::sup> walk(store::network_store);
  while (const store::sup* l = walk.next()) links.emplace_back(text::to_utf8(l->region), text::to_utf8(l->object));
  return links;
}

// Counts the marks rather than asking whether there is one, because the tests expect one mark for
// each link added.
std::size_t changed_marks() {
  std::size_t n = 0;
  store::StoreWalk<store::flag> walk(store::flag_store);
  while (const store::flag* f = walk.next()) n += f->value == store::kChangedMark ? 1 : 0;
  return n;
}

// Interior row of the full-screen window, as UTF-8 without trailing blanks.
std::string interior_row(int row) {
  console::ScreenView view = console::current_view();
  std::string bytes;
  // The frame takes screen row 0 and columns 0 and 79, so interior row 0 is screen row 1 and its
  // 78 cells are columns 1 to 78. The bytes are gathered first and converted together afterwards.
  for (int c = 1; c < 79; ++c) bytes += static_cast<char>(view.cells[(row + 1) * console::kScreenCols + c].ch);
  std::string out = text::to_utf8(bytes);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string prompt(const std::string& object) {
  return "Введите региональную принадлежность объекта _ " + object + "_  :";
}

class PlaceObject : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<ScriptedKeys>();
    // The plain pointer is taken before ownership moves to the console, so the tests can still
    // queue keys. It is usable only while this backend stays installed.
    keys = backend.get();
    console::install_backend(std::move(backend));
    store::remove_all_records(store::network_store);
    store::remove_all_records(store::flag_store);
    // Opened after the backend is installed and covering the whole screen, which is what
    // interior_row relies on for its offsets.
    console::open_window(4, 0x1A, 0x30, text::to_cp866("Коppектировка данных"), 0, 0, 25, 80);
  }
  void TearDown() override {
    console::remove_window();
    store::remove_all_records(store::network_store);
    store::remove_all_records(store::flag_store);
  }
  // Adds to the store without emptying it and sets no changed mark, so the marks counted later
  // come from place_object alone.
  static void load(const Links& links) {
    for (const auto& [r, o] : links) store::append_record(store::network_store, store::sup{text::to_cp866(r), text::to_cp866(o)});
  }
  // All replies are queued before the call, because place_object reads them while it runs. The
  // result is false when the prompting was abandoned. The check for leftover keys catches
  // prompting that ended too early.
  bool place(const std::string& object, const std::vector<std::optional<std::string>>& replies) {
    type_replies(*keys, replies);
    bool placed = network::place_object(text::to_cp866(object));
    EXPECT_TRUE(keys->keys.empty()) << "replies left untyped";
    return placed;
  }
  ScriptedKeys* keys = nullptr;
};

// Both North and Plant 3 have a region and the chain reaches the root, so naming either one asks
// nothing more.
const Links kPlaced = {{"производитель", "North"}, {"North", "Plant 3"}};

TEST_F(PlaceObject, EachPromptNamesTheNodeAskedForAndAnEmptyRowFollowsEachReply) {
  load(kPlaced);
  // Each reply becomes the next node asked about: B is placed over A, the empty name over B, and
  // the root over the empty name, where the prompting stops. An empty reply is a node like any
  // other, not a way out.
  EXPECT_TRUE(place("A", {"B", "", "производитель"}));
  EXPECT_EQ(interior_row(0), prompt("A") + "B");
  EXPECT_EQ(interior_row(1), "");
  EXPECT_EQ(interior_row(2), prompt("B"));
  EXPECT_EQ(interior_row(3), "");
  EXPECT_EQ(interior_row(4), prompt("") + "производитель");
  EXPECT_EQ(interior_row(5), "");
  // Three prompts of two rows each, starting on rows 0, 2 and 4, leave the cursor at the start of
  // row 6.
  EXPECT_EQ(console::get_cursor().row, 6);
  EXPECT_EQ(console::get_cursor().col, 0);
  Links expected = kPlaced;
  expected.insert(expected.end(), {{"B", "A"}, {"", "B"}, {"производитель", ""}});
  EXPECT_EQ(utf8_network_links(), expected);
  EXPECT_EQ(changed_marks(), 3u);
}

TEST_F(PlaceObject, APlacedNodeOrTheRootIsNotAsked) {
  load(kPlaced);
  EXPECT_TRUE(place("Plant 3", {}));
  EXPECT_TRUE(place("производитель", {}));
  EXPECT_EQ(utf8_network_links(), kPlaced);
  EXPECT_EQ(changed_marks(), 0u);
  // A blank first row shows that no prompt was written at all.
  EXPECT_EQ(interior_row(0), "");
}

TEST_F(PlaceObject, RepliesClosingACycleEndThePrompting) {
  struct Case {
    const char* name;
    Links network;
    std::string object;
    std::vector<std::optional<std::string>> replies;
    Links added;
  };
  // In each case the last reply names a node that by then has a link placing it. In the second, A
  // was placed in B by the first reply, so naming A again for C leaves nothing to ask. In the
  // third, X already stands below A before the prompting starts.
  const std::vector<Case> cases = {
      {"the object in itself", kPlaced, "A", {"A"}, {{"A", "A"}}},
      {"back onto the first node asked", kPlaced, "A", {"B", "C", "A"}, {{"B", "A"}, {"C", "B"}, {"A", "C"}}},
      {"a node already placed below the object", {{"A", "X"}}, "A", {"X"}, {{"X", "A"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture resets only once per test, so each case clears the stores and the window itself.
    store::remove_all_records(store::network_store);
    store::remove_all_records(store::flag_store);
    console::clear_window();
    load(c.network);
    EXPECT_TRUE(place(c.object, c.replies));
    Links expected = c.network;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(utf8_network_links(), expected);
    EXPECT_EQ(changed_marks(), c.added.size());
    // The object now lies below itself, once; the walk that finds so ends.
    EXPECT_EQ(network::lies_below(text::to_cp866(c.object), text::to_cp866(c.object)), 1u);
  }
}

TEST_F(PlaceObject, EscAbandonsThePromptingAndKeepsWhatWasAdded) {
  load(kPlaced);
  // The first reply has already stored (B, A) and its mark when Esc comes. Nothing is taken back,
  // so B stays in the network without a region of its own.
  EXPECT_FALSE(place("A", {"B", std::nullopt}));
  Links expected = kPlaced;
  expected.push_back({"B", "A"});
  EXPECT_EQ(utf8_network_links(), expected);
  EXPECT_EQ(changed_marks(), 1u);
  // The abandoned reply writes no newline: the cursor stays after the prompt.
  EXPECT_EQ(interior_row(2), prompt("B"));
  // The first prompt and its empty row took rows 0 and 1, so the abandoned one stands on row 2.
  EXPECT_EQ(console::get_cursor().row, 2);
}

}  // namespace
