#include "network/network.h"

#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "console/console.h"
#include "store/store.h"
#include "text/cp866.h"

// The classifying network lives in network_store, indexed by region (the links directly
// below a node) and by object (the links placing a node), each in store order. Every
// operation here follows those chains, so its cost is the part of the network it
// touches, never the whole store per node.
//
// The downward walks keep their own stack instead of recursing: a long chain of regions
// read from web.dat must not exhaust the process stack.

namespace network {

using namespace text::literals;
using store::network_store;
using store::sup;

const std::string& root_name() {
  static const std::string root = "производитель"_cp;
  return root;
}

namespace {

store::StoreWalk<sup> links_below(const std::string& region) {
  return store::StoreWalk<sup>(network_store, store::network_by_region, region);
}

store::StoreWalk<sup> links_placing(const std::string& object) {
  return store::StoreWalk<sup>(network_store, store::network_by_object, object);
}

// A count of paths saturates instead of wrapping round: a doubled-link network can hold
// more paths than a word counts, and a wrapped count could read as "no path".
std::size_t add_paths(std::size_t a, std::size_t b) {
  return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

// The links directly below the nodes of a downward walk, gathered when the walk enters a
// node. The walks that use this never change the store, so the records stay valid; the
// links of the node entered last are always at the end.
struct BelowLinks {
  std::vector<const sup*> links;

  // Appends the links below `node`; returns where they begin.
  std::size_t gather(const std::string& node) {
    std::size_t begin = links.size();
    auto walk = links_below(node);
    while (const sup* l = walk.next()) links.push_back(l);
    return begin;
  }
  void release_from(std::size_t begin) { links.resize(begin); }
};

}  // namespace

std::optional<std::string> region_of(const std::string& object) {
  const sup* first = network_store.first_of(store::network_by_object, object);
  if (first == nullptr) return std::nullopt;
  return first->region;
}

std::vector<std::string> objects_in(const std::string& region) {
  std::vector<std::string> objects;
  auto walk = links_below(region);
  while (const sup* l = walk.next()) objects.push_back(l->object);
  return objects;
}

std::size_t link_exists(const std::string& region, const std::string& object) {
  // Both chains hold every such link; the shorter one is usually the object's own.
  std::size_t hits = 0;
  if (network_store.count_of(store::network_by_object, object) <=
      network_store.count_of(store::network_by_region, region)) {
    auto walk = links_placing(object);
    while (const sup* l = walk.next()) hits += l->region == region ? 1 : 0;
  } else {
    auto walk = links_below(region);
    while (const sup* l = walk.next()) hits += l->object == object ? 1 : 0;
  }
  return hits;
}

bool place_object(const std::string& object) {
  static const std::string prompt = "Введите региональную принадлежность объекта _ "_cp;
  static const std::string after_name = "_  :"_cp;
  // Each reply becomes the next node to place. The walk ends at a node that has a region,
  // so a reply closing a cycle ends it too: the node it names was placed by this very
  // chain, or already was.
  std::string node = object;
  while (!region_of(node) && node != root_name()) {
    console::write_text(prompt);
    console::write_text(node);
    console::write_text(after_name);
    std::optional<std::string> reply = console::read_line();
    if (!reply) return false;
    console::write_newline();
    store::append_record(network_store, sup{*reply, node});
    store::set_changed_mark();
    node = std::move(*reply);
  }
  return true;
}

std::size_t lies_below(const std::string& object, const std::string& region) {
  // Depth first from `region`: a node counts one path for every link from it onto
  // `object`, plus the paths of every node directly below it, never entering a node
  // already on the current path. The count of a node whose walk met no such node does
  // not depend on the path that led to it, so it is kept and reused: without cycles every
  // node is walked once, however many paths lead to it.
  struct Frame {
    std::string node;
    std::vector<std::string> below;  // objects_in(node), entered one by one
    std::size_t next = 0;
    std::size_t paths = 0;
    bool cut = false;  // some node was not entered again: the count holds for this path only
  };
  std::vector<Frame> frames;
  std::unordered_set<std::string> on_path;
  std::unordered_map<std::string, std::size_t> settled;

  auto enter = [&](const std::string& node) {
    frames.push_back(Frame{node, objects_in(node), 0, link_exists(node, object)});
    on_path.insert(node);
  };
  enter(region);
  std::size_t total = 0;
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.next < f.below.size()) {
      const std::string z = f.below[f.next++];
      if (on_path.contains(z)) {
        f.cut = true;
      } else if (auto known = settled.find(z); known != settled.end()) {
        f.paths = add_paths(f.paths, known->second);
      } else {
        enter(z);  // `f` is not used again in this round
      }
      continue;
    }
    Frame done = std::move(f);
    frames.pop_back();
    on_path.erase(done.node);
    if (!done.cut) settled.emplace(done.node, done.paths);
    if (frames.empty()) {
      total = done.paths;
    } else {
      frames.back().paths = add_paths(frames.back().paths, done.paths);
      frames.back().cut = frames.back().cut || done.cut;
    }
  }
  return total;
}

namespace {

// What same_or_below has learnt of the network since it last changed, by required node.
// Where no cycle lies below the required node, one walk gives the count of every node
// below it: the paths to a node are the sum, over the links onto it, of the paths to the
// link's region (one for the required node itself). Below a cycle each count asked is
// that of lies_below, kept once found.
struct Branch {
  bool acyclic = false;
  std::unordered_map<std::string, std::size_t> paths;
};

class Learnt {
 public:
  std::size_t same_or_below(const std::string& required, const std::string& offered) {
    std::lock_guard lock(mutex_);
    if (changes_ != network_store.changes()) {
      branches_.clear();
      changes_ = network_store.changes();
    }
    auto it = branches_.find(required);
    if (it == branches_.end()) it = branches_.emplace(required, walk(required)).first;
    Branch& b = it->second;
    if (b.acyclic) {
      if (offered == required) return 1;
      auto found = b.paths.find(offered);
      return found == b.paths.end() ? 0 : found->second;
    }
    auto found = b.paths.find(offered);
    if (found == b.paths.end()) {
      found = b.paths.emplace(offered, add_paths(offered == required ? 1 : 0,
                                                 lies_below(offered, required))).first;
    }
    return found->second;
  }

 private:
  static Branch walk(const std::string& required) {
    // Every node below, each once with its links from the nodes of the branch counted.
    std::vector<std::string> nodes{required};
    std::unordered_map<std::string, std::size_t> links_onto{{required, 0}};
    std::vector<std::vector<std::string>> below;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      below.push_back(objects_in(nodes[i]));
      for (const std::string& z : below.back()) {
        auto [at, fresh] = links_onto.emplace(z, 0);
        ++at->second;
        if (fresh) nodes.push_back(z);
      }
    }
    // The nodes in an order where every link's region comes before its object: possible
    // exactly when no cycle lies below the required node.
    Branch b;
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < nodes.size(); ++i) index.emplace(nodes[i], i);
    if (links_onto[required] != 0) return b;
    std::vector<std::size_t> ready{0};
    std::vector<std::size_t> paths(nodes.size(), 0);
    paths[0] = 1;
    std::size_t done = 0;
    while (!ready.empty()) {
      const std::size_t u = ready.back();
      ready.pop_back();
      ++done;
      for (const std::string& z : below[u]) {
        const std::size_t v = index[z];
        paths[v] = add_paths(paths[v], paths[u]);
        if (--links_onto[z] == 0) ready.push_back(v);
      }
    }
    if (done != nodes.size()) return b;
    b.acyclic = true;
    for (std::size_t i = 1; i < nodes.size(); ++i) b.paths.emplace(nodes[i], paths[i]);
    return b;
  }

  std::mutex mutex_;
  std::uint64_t changes_ = UINT64_MAX;
  std::unordered_map<std::string, Branch> branches_;
};

Learnt& learnt() {
  static Learnt* l = new Learnt;  // lives to the end of the process
  return *l;
}

}  // namespace

std::size_t same_or_below(const std::string& required, const std::string& offered) {
  return learnt().same_or_below(required, offered);
}

bool has_nodes_below(const std::string& region) {
  return network_store.count_of(store::network_by_region, region) > 0;
}

void delete_branch(const std::string& object, std::chrono::milliseconds notice_after) {
  // A link leaves exactly when its object is `object` or lies below it, whatever order
  // the removals take. So the branch is gathered first, each node once (a cycle adds
  // nothing new), and then the links placing its nodes are removed; no walk is pending
  // over links that another walk removes.
  // A deletion that goes on for long says so, as the batch conclusion does.
  console::WorkNotice notice("Идёт удаление связей..."_cp, notice_after);
  notice.restart();
  std::vector<std::string> branch{object};
  std::unordered_set<std::string> seen{object};
  for (std::size_t i = 0; i < branch.size(); ++i) {
    if (i % 1024 == 1023) notice.note_progress();
    auto walk = links_below(branch[i]);
    while (const sup* l = walk.next()) {
      if (seen.insert(l->object).second) branch.push_back(l->object);
    }
  }
  for (std::size_t i = 0; i < branch.size(); ++i) {
    if (i % 1024 == 1023) notice.note_progress();
    auto walk = links_placing(branch[i]);
    while (const sup* l = walk.next()) store::remove_record(network_store, *l);
  }
  notice.take_away();
}

namespace {

// A key wait of the network view: false for F10, taken whole, which ends the view; any
// other key is discarded, an extended key's scan code left for the next wait.
bool wait_key_unless_f10() {
  constexpr std::uint8_t kF10 = 68;
  if (console::read_key() != 0) return true;
  const std::uint8_t scan = console::read_key();
  if (scan == kF10) return false;
  console::put_back_key(scan);
  return true;
}

}  // namespace

bool list_branch(const std::string& region) {
  static const std::string arrow = " -> "_cp;
  static const std::string edge_end = "; "_cp;
  // Depth first from `region`: every edge is written as it is met, and a node costs one
  // key wait once its own edges are listed. An edge back onto a node of the current path
  // closes a cycle: it is shown, but that node is not listed again.
  struct Frame {
    const std::string* node;
    std::size_t begin, next, end;  // its links in `below`
  };
  BelowLinks below;
  std::vector<Frame> frames;
  std::unordered_set<std::string_view> on_path;

  auto enter = [&](const std::string& node) {
    std::size_t begin = below.gather(node);
    frames.push_back(Frame{&node, begin, begin, below.links.size()});
    on_path.insert(node);
  };
  enter(region);
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.next < f.end) {
      const sup* l = below.links[f.next++];
      console::write_text(*f.node);
      console::write_text(arrow);
      console::write_text(l->object);
      console::write_text(edge_end);
      if (on_path.contains(l->object)) {
        console::write_newline();
      } else {
        enter(l->object);  // `f` is not used again in this round
      }
      continue;
    }
    if (!wait_key_unless_f10()) return false;
    on_path.erase(*f.node);
    below.release_from(f.begin);
    frames.pop_back();
    if (!frames.empty()) console::write_newline();
  }
  return true;
}

void show_network() {
  static const std::string title = "Просмотp связей в классифицирующей сети"_cp;
  static const std::string finished = "   Просмотр закончен "_cp;
  static const std::string press_key = "Нажмите на любую клавишу"_cp;
  console::open_window(16, 0x1F, 0x1A, title, 0, 0, 25, 80);
  console::write_newline();
  console::write_newline();
  // A large network costs a key per node: F10 at any of its key waits ends the view.
  if (list_branch(root_name())) {
    console::set_cursor(21, 26);
    console::write_text(finished);
    console::write_newline();
    console::set_cursor(22, 26);
    console::write_text(press_key);
    wait_key_unless_f10();
  }
  console::remove_window();
}

}  // namespace network
