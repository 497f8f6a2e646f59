// The lookups, the inclusion tests and branch removal of the classifying network,
// on small networks built straight into network_store.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/backend.h"
#include "console/console.h"
#include "network/network.h"
#include "store/store.h"
#include "support/scripted_keys.h"

namespace {

using Links = std::vector<std::pair<std::string, std::string>>;  // (region, object)

// Clears the store first, so a test can call this for case after case without links of the
// previous one remaining. The order of the list is the order in the store, which decides the
// answers of the lookups.
void load_network(const Links& links) {
  store::remove_all_records(store::network_store);
  for (const auto& [region, object] : links) store::append_record(store::network_store, store::sup{region, object});
}

// Reads the store back in walk order, so a comparison with an expected list checks the order of
// the surviving links as well as which ones survived.
Links network_links() {
  Links links;
  store::StoreWalk<store::sup> walk(store::network_store);
  while (const store::sup* l = walk.next()) links.emplace_back(l->region, l->object);
  return links;
}

std::string describe(const Links& links) {
  std::string s;
  for (const auto& [r, o] : links) s += "(" + r + "," + o + ") ";
  return s;
}

// The walks exactly as the system describes them, recursion and all, not entering a node
// already on the current path; the optimised walks must agree with them everywhere.
struct Reference {
  struct Link {
    std::string region, object;
    // A deleted link is only marked. The vector keeps its size and order, so the index loops of
    // the outer delete_branch calls stay valid while the inner ones delete.
    bool present = true;
  };
  std::vector<Link> links;

  explicit Reference(const Links& from) {
    for (const auto& [r, o] : from) links.push_back({r, o});
  }
  static bool on(const std::vector<std::string>& path, const std::string& node) {
    for (const auto& p : path) {
      if (p == node) return true;
    }
    return false;
  }
  // Counts the ways down from region to object, not merely whether there is one. With Top over
  // East and West, and Plant in both, Top has no direct link to Plant, but East and West add one
  // each, giving 2. A doubled link counts twice for the same reason.
  std::size_t lies_below(const std::string& object, const std::string& region,
                         std::vector<std::string>& path) const {
    std::size_t n = 0;
    // Direct links are counted without a look at the path, so a link closing a cycle still counts
    // although its node is not entered again. With A-B and B-A, asking for A below A finds 0 here,
    // enters B and finds 1 there.
    for (const auto& l : links) n += (l.region == region && l.object == object) ? 1 : 0;
    // The region goes on the path before the descent, so an object placed in itself is counted
    // once above and not entered again.
    path.push_back(region);
    for (const auto& l : links) {
      if (l.region == region && !on(path, l.object)) n += lies_below(object, l.object, path);
    }
    // Taking the region off again leaves just the ancestors on the path. Otherwise a node shared
    // by two branches would be entered from the first and skipped from the second, and the count
    // would come out too low.
    path.pop_back();
    return n;
  }
  std::size_t same_or_below(const std::string& required, const std::string& offered) const {
    std::vector<std::string> path;
    // Equal names count as one even when they occur in no link. The arguments change places here:
    // the offered name is the object looked for, the required one the region where the walk
    // starts.
    return (required == offered ? 1 : 0) + lies_below(offered, required, path);
  }
  // Works from the bottom up: first the branches of the objects placed in this one, then the links
  // that place it in a region, whichever region that is. The links from the object down to its own
  // objects go in the inner calls, as links placing those objects.
  void delete_branch(const std::string& object, std::vector<std::string>& path) {
    path.push_back(object);
    for (std::size_t i = 0; i < links.size(); ++i) {
      // The present test is made anew for each link, because an inner call may have removed links
      // further on in the list. An object already on the path is skipped; its links go when its
      // own outer call finishes.
      if (links[i].present && links[i].region == object && !on(path, links[i].object)) {
        std::string z = links[i].object;
        delete_branch(z, path);
      }
    }
    path.pop_back();
    for (auto& l : links) {
      if (l.present && l.object == object) l.present = false;
    }
  }
  Links remaining() const {
    Links out;
    for (const auto& l : links) {
      if (l.present) out.emplace_back(l.region, l.object);
    }
    return out;
  }
};

// The stores are shared by the whole process, so they are emptied both before a test and after it.
// An empty flag_store at the start is also what gives the check of it after the deletions its
// meaning.
class NetworkWalks : public ::testing::Test {
 protected:
  void SetUp() override {
    store::remove_all_records(store::network_store);
    store::remove_all_records(store::flag_store);
  }
  void TearDown() override { SetUp(); }
};

// Initialised with the other statics, so root_name() has to work before any test has set something
// up.
const std::string kRoot = network::root_name();

TEST_F(NetworkWalks, LookupsFollowStoreOrder) {
  load_network({{"North", "Plant"}, {"South", "Plant"}, {"North", "Mill"}, {"North", "Plant"}});
  EXPECT_EQ(network::region_of("Plant"), "North");
  EXPECT_EQ(network::region_of("Mill"), "North");
  EXPECT_EQ(network::region_of("North"), std::nullopt);
  EXPECT_EQ(network::region_of("plant"), std::nullopt);
  // A doubled link yields its object twice, in store order; duplicates are not merged.
  EXPECT_EQ(network::objects_in("North"), (std::vector<std::string>{"Plant", "Mill", "Plant"}));
  EXPECT_TRUE(network::objects_in("Plant").empty());
  EXPECT_EQ(network::link_exists("North", "Plant"), 2u);
  EXPECT_EQ(network::link_exists("South", "Plant"), 1u);
  EXPECT_EQ(network::link_exists("South", "Mill"), 0u);
  EXPECT_EQ(network::link_exists("North ", "Plant"), 0u);

  // The first link placing an object decides its region, also after the earlier one goes.
  store::remove_record(store::network_store, *store::network_store.first());
  // The links left are South-Plant, North-Mill and North-Plant. The doubled North-Plant is still
  // there, but South now comes first.
  EXPECT_EQ(network::region_of("Plant"), "South");
}

TEST_F(NetworkWalks, InclusionCountsOnSmallNetworks) {
  struct Case {
    const char* name;
    Links links;
    std::string required, offered;
    // The expected number of ways down from required to offered, plus one if the names are equal.
    std::size_t same_or_below;
  };
  const Links chain = {{kRoot, "Russia"}, {"Russia", "Moscow"}, {"Moscow", "Plant A"}};
  const std::vector<Case> cases = {
      {"equal names, in no link", {}, "Plant", "Plant", 1},
      {"different names, no links", {}, "Plant", "Mill", 0},
      {"region asks, producer two levels below", chain, "Russia", "Plant A", 1},
      {"root holds everything", chain, kRoot, "Plant A", 1},
      {"never widens upward", chain, "Plant A", "Russia", 0},
      {"a region itself", chain, "Moscow", "Moscow", 1},
      {"letter case differs", chain, "russia", "Plant A", 0},
      {"trailing blank differs", chain, "Russia ", "Plant A", 0},
      {"trailing blank on the offer", chain, "Russia", "Plant A ", 0},
      {"two regions for one object, common top",
       {{"Top", "East"}, {"Top", "West"}, {"East", "Plant"}, {"West", "Plant"}},
       "Top",
       "Plant",
       2},
      {"two regions for one object, one asked",
       {{"Top", "East"}, {"Top", "West"}, {"East", "Plant"}, {"West", "Plant"}},
       "West",
       "Plant",
       1},
      {"doubled link", {{"North", "Plant"}, {"North", "Plant"}}, "North", "Plant", 2},
      {"doubled link higher up",
       {{"Top", "North"}, {"Top", "North"}, {"North", "Plant"}},
       "Top",
       "Plant",
       2},
      {"empty name is a node", {{"", "Plant"}}, "", "Plant", 1},
      {"two-node cycle, across", {{"A", "B"}, {"B", "A"}}, "A", "B", 1},
      {"two-node cycle, back to itself", {{"A", "B"}, {"B", "A"}}, "A", "A", 2},
      {"two-node cycle, outsider", {{"A", "B"}, {"B", "A"}}, "A", "C", 0},
      {"object placed in itself", {{"A", "A"}}, "A", "A", 2},
      {"cycle hanging below a region",
       {{"R", "A"}, {"A", "B"}, {"B", "C"}, {"C", "A"}, {"C", "Plant"}},
       "R",
       "Plant",
       1},
      {"cycle below, back onto its entry", {{"R", "A"}, {"A", "B"}, {"B", "C"}, {"C", "A"}}, "R", "A", 2},
      {"cycle above the producer", {{"A", "B"}, {"B", "A"}, {"B", "Plant"}}, "A", "Plant", 1},
  };
  for (const auto& c : cases) {
    load_network(c.links);
    EXPECT_EQ(network::same_or_below(c.required, c.offered), c.same_or_below) << c.name;
    // One expected number serves both functions: lies_below takes the names in the opposite order
    // and leaves out the one for equal names. For the self-linked A, 2 becomes 1.
    EXPECT_EQ(network::lies_below(c.offered, c.required),
              c.same_or_below - (c.required == c.offered ? 1 : 0))
        << c.name;
  }
}

TEST_F(NetworkWalks, AgreesWithThePlainWalksOnEveryNetworkOfFewNodes) {
  // Random networks over five names, self links, doubled links and cycles included.
  const std::vector<std::string> names = {"A", "B", "C", "D", kRoot};
  // The fixed seed makes a failing round come back on the next run of the same build.
  std::mt19937 random(20240521);
  for (int round = 0; round < 3000; ++round) {
    Links links;
    // From 0 to 8 links, so the empty network is tried too.
    const int count = static_cast<int>(random() % 9);
    for (int i = 0; i < count; ++i) links.emplace_back(names[random() % names.size()], names[random() % names.size()]);
    load_network(links);
    // One reference serves the 36 pairs of names, as the counting walks change no link.
    const Reference reference(links);
    std::vector<std::string> queried = names;
    queried.push_back("E");  // in no link
    for (const auto& required : queried) {
      for (const auto& offered : queried) {
        const std::size_t expected = reference.same_or_below(required, offered);
        ASSERT_EQ(network::same_or_below(required, offered), expected)
            << describe(links) << " required " << required << " offered " << offered;
        ASSERT_EQ(network::lies_below(offered, required), expected - (required == offered ? 1 : 0))
            << describe(links) << " required " << required << " offered " << offered;
      }
    }
    for (const auto& node : queried) {
      // The deletion of the previous node has emptied part of the store, so the network is loaded
      // again and a fresh reference made for each node.
      load_network(links);
      Reference removal(links);
      std::vector<std::string> path;
      removal.delete_branch(node, path);
      network::delete_branch(node);
      ASSERT_EQ(network_links(), removal.remaining()) << describe(links) << " delete " << node;
    }
  }
}

TEST_F(NetworkWalks, CountTooLargeToHoldStillSaysYes) {
  // Seventy levels, each reached by two links: more paths than a count can hold.
  Links links;
  for (int level = 0; level < 70; ++level) {
    const std::string upper = "L" + std::to_string(level), lower = "L" + std::to_string(level + 1);
    links.emplace_back(upper, lower);
    links.emplace_back(upper, lower);
  }
  load_network(links);
  // There are 2 to the power 70 ways down. A 64-bit count that simply wrapped round would end at 0
  // and read as "not below", so the count has to stop at its largest value.
  EXPECT_EQ(network::same_or_below("L0", "L70"), SIZE_MAX);
  EXPECT_EQ(network::lies_below("L70", "L0"), SIZE_MAX);
  EXPECT_EQ(network::same_or_below("L70", "L0"), 0u);
}

TEST_F(NetworkWalks, LongChainIsWalkedToItsEnd) {
  // A chain deeper than any call stack would take one frame per node of.
  Links links{{kRoot, "N0"}};
  const int depth = 200000;
  for (int i = 0; i < depth; ++i) links.emplace_back("N" + std::to_string(i), "N" + std::to_string(i + 1));
  load_network(links);
  const std::string bottom = "N" + std::to_string(depth);
  EXPECT_EQ(network::same_or_below(kRoot, bottom), 1u);
  EXPECT_EQ(network::lies_below(bottom, kRoot), 1u);
  EXPECT_EQ(network::same_or_below(bottom, kRoot), 0u);
  // Removes the link N0-N1 and the whole chain under it. N0 itself stays, because the link placing
  // it in the root lies above the deleted node.
  network::delete_branch("N1");
  EXPECT_EQ(network_links(), (Links{{kRoot, "N0"}}));
}

TEST_F(NetworkWalks, DeleteBranchRemovesEverythingBelowAndLeavesTheRest) {
  struct Case {
    const char* name;
    std::string deleted;
    Links remaining;
  };
  // Plant B is placed in two regions, which shows whether a deletion follows the object or just
  // the link it came by.
  const Links network = {
      {kRoot, "Russia"},     {"Russia", "Moscow"},  {"Moscow", "Plant A"}, {"Moscow", "Plant B"},
      {"Russia", "Samara"},  {"Samara", "Plant C"}, {kRoot, "Belarus"},    {"Belarus", "Plant B"},
      {"Belarus", "Minsk"},
  };
  const std::vector<Case> cases = {
      // Plant B lies below Moscow, so its link into Belarus goes too.
      {"a region",
       "Moscow",
       {{kRoot, "Russia"}, {"Russia", "Samara"}, {"Samara", "Plant C"}, {kRoot, "Belarus"}, {"Belarus", "Minsk"}}},
      {"a producer",
       "Plant C",
       {{kRoot, "Russia"},
        {"Russia", "Moscow"},
        {"Moscow", "Plant A"},
        {"Moscow", "Plant B"},
        {"Russia", "Samara"},
        {kRoot, "Belarus"},
        {"Belarus", "Plant B"},
        {"Belarus", "Minsk"}}},
      {"the root", kRoot, {}},
      {"an unknown name", "Kazan", network},
      {"a name with a trailing blank", "Moscow ", network},
      {"a name differing in case", "moscow", network},
  };
  // Loaded anew for each case, since the deletion before it changed the store.
  for (const auto& c : cases) {
    load_network(network);
    network::delete_branch(c.deleted);
    EXPECT_EQ(network_links(), c.remaining) << c.name << ": " << describe(network_links());
  }
  EXPECT_TRUE(store::flag_store.empty()) << "the deletion dialog sets the changed mark, not the walk";
}

TEST_F(NetworkWalks, DeleteBranchEndsOnCycles) {
  struct Case {
    const char* name;
    Links links;
    std::string deleted;
    Links remaining;
  };
  // In the cycle below the root, deleting B enters A, whose own object B is already on the path.
  // The links placing A go first, the one from the root included, then A-B, so just the root's
  // link to C is left.
  const std::vector<Case> cases = {
      {"two-node cycle", {{"A", "B"}, {"B", "A"}, {"X", "Y"}}, "A", {{"X", "Y"}}},
      {"object in itself", {{"A", "A"}, {"R", "A"}, {"R", "S"}}, "A", {{"R", "S"}}},
      {"cycle below the root",
       {{kRoot, "A"}, {"A", "B"}, {"B", "A"}, {kRoot, "C"}},
       "B",
       {{kRoot, "C"}}},
      {"root placed below its own branch", {{kRoot, "A"}, {"A", kRoot}, {"Z", "Q"}}, kRoot, {{"Z", "Q"}}},
  };
  for (const auto& c : cases) {
    load_network(c.links);
    network::delete_branch(c.deleted);
    EXPECT_EQ(network_links(), c.remaining) << c.name << ": " << describe(network_links());
  }
}

}  // namespace

namespace {

// Records the screen each time it is shown without a key wait.
class ShownScreens : public screen_test::ScriptedKeys {
 public:
  std::vector<std::string> shown;
  void show(const console::ScreenView& view) override { shown.push_back(screen_test::screen_text(view)); }
};

// A deletion that goes on for long says so on the prompt's row while it works, and leaves
// the screen as it was; one that ends sooner shows nothing.
TEST(BranchDeletion, ALongOneSaysItGoesOnAndLeavesTheScreenAsItWas) {
  for (bool long_one : {true, false}) {
    SCOPED_TRACE(long_one ? "long" : "short");
    auto backend = std::make_unique<ShownScreens>();
    // Kept before the move, as the test still has to read the recorded screens once the console
    // holds the backend.
    ShownScreens* screens = backend.get();
    console::install_backend(std::move(backend));
    console::open_window(1, 0x1A, 0x5E, "", 0, 0, 25, 80);
    console::write_text("before");
    Links links;
    for (int i = 1; i < 5000; ++i) {
      // Builds a binary tree under the root: n1 hangs on the root, n2 and n3 on n1, n4 and n5 on
      // n2. These 4999 links all lie below the root, so deleting it must empty the store.
      links.emplace_back(i == 1 ? network::root_name() : "n" + std::to_string(i / 2), "n" + std::to_string(i));
    }
    load_network(links);
    const std::string before = screen_test::screen_text(console::current_view());
    // The second argument is how long the deletion may run before it says so. Zero makes this one
    // count as long, an hour is never reached, and so neither outcome depends on the speed of the
    // machine.
    network::delete_branch(network::root_name(), long_one ? std::chrono::milliseconds(0) : std::chrono::hours(1));
    EXPECT_TRUE(store::network_store.empty());
    EXPECT_EQ(screen_test::screen_text(console::current_view()), before);
    if (long_one) {
      // Exactly one notice is expected, however many links are removed after it. The assertion
      // also guards the access to the first screen below.
      ASSERT_EQ(screens->shown.size(), 1u);
      // On the prompt's row, row 23.
      std::string row = screens->shown[0];
      // Each pass cuts off one line with its line break, so after 23 passes the text begins with
      // row 23, counted from 0. The next statement drops what follows that row.
      for (int r = 0; r < 23; ++r) row.erase(0, row.find('\n') + 1);
      row.erase(row.find('\n'));
      EXPECT_NE(row.find("Идёт удаление связей..."), std::string::npos) << screens->shown[0];
    } else {
      EXPECT_TRUE(screens->shown.empty());
    }
    console::remove_window();
  }
}

}  // namespace
