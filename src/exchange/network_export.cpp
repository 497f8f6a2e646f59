// The classifying network as a picture: a Graphviz graph, or an indented tree with the
// counts of each region. Both take every link once, also on a network whose links close
// a cycle or place an object in two regions.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "exchange/exchange.h"
#include "exchange/records.h"
#include "network/network.h"
#include "store/store.h"
#include "text/cp866.h"

namespace exchange {
namespace {

// The network's nodes, numbered by their first appearance in store order with the root
// first, and each node's objects; a link stored twice counts once.
struct Graph {
  std::vector<std::string> names;              // CP866
  std::vector<std::vector<std::uint32_t>> below;
  std::vector<bool> placed;                    // the object of some link

  std::uint32_t node(const std::string& name) {
    auto [at, added] = ids_.try_emplace(name, static_cast<std::uint32_t>(names.size()));
    if (added) {
      names.push_back(name);
      below.emplace_back();
      placed.push_back(false);
    }
    return at->second;
  }
  bool is_region(std::uint32_t n) const { return !below[n].empty(); }

 private:
  std::unordered_map<std::string, std::uint32_t> ids_;
};

Graph graph_of_network() {
  Graph g;
  g.node(network::root_name());
  std::unordered_map<std::uint64_t, bool> links;
  store::StoreWalk<store::sup> walk(store::network_store);
  while (const store::sup* link = walk.next()) {
    const std::uint32_t region = g.node(link->region), object = g.node(link->object);
    if (!links.try_emplace((std::uint64_t{region} << 32) | object, true).second) continue;
    g.below[region].push_back(object);
    g.placed[object] = true;
  }
  return g;
}

// A node's name as a Graphviz string, in UTF-8: the quote and the backslash escaped (a
// backslash would otherwise start one of its escapes).
std::string dot_label(const std::string& cp866) {
  std::string out = "\"";
  for (char c : text::to_utf8(cp866)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void write_dot(const Graph& g, const Output& out) {
  std::string text =
      "digraph network {\n"
      "  graph [rankdir=TB, charset=\"UTF-8\"];\n"
      "  node [fontname=\"DejaVu Sans\"];\n"
      "  // the root; regions are boxes, producers ellipses\n"
      "  n0 [label=" + dot_label(g.names[0]) + ", shape=house, style=bold];\n"
      "  { rank=source; n0; }\n";
  for (std::uint32_t n = 1; n < g.names.size(); ++n) {
    text += "  n" + std::to_string(n) + " [label=" + dot_label(g.names[n]) +
            (g.is_region(n) ? ", shape=box];\n" : ", shape=ellipse];\n");
    if (text.size() > (1 << 16)) {
      out(text);
      text.clear();
    }
  }
  for (std::uint32_t n = 0; n < g.names.size(); ++n) {
    for (std::uint32_t o : g.below[n]) text += "  n" + std::to_string(n) + " -> n" + std::to_string(o) + ";\n";
    if (text.size() > (1 << 16)) {
      out(text);
      text.clear();
    }
  }
  out(text + "}\n");
}

// What lies below a region: its producers, and the suppliers and buyers whose producer is
// one of its nodes, each once however many ways lead there.
struct Counts {
  std::size_t producers = 0, suppliers = 0, buyers = 0;
};

std::vector<Counts> counts_below(const Graph& g) {
  std::vector<std::size_t> suppliers(g.names.size()), buyers(g.names.size());
  std::unordered_map<std::string, std::uint32_t> ids;
  for (std::uint32_t n = 0; n < g.names.size(); ++n) ids.emplace(g.names[n], n);
  {
    store::StoreWalk<store::Supplier> walk(store::supplier_store);
    while (const store::Supplier* r = walk.next()) {
      if (auto at = ids.find(r->producer); at != ids.end()) ++suppliers[at->second];
    }
  }
  {
    store::StoreWalk<store::Buyer> walk(store::buyer_store);
    while (const store::Buyer* r = walk.next()) {
      if (auto at = ids.find(r->producer); at != ids.end()) ++buyers[at->second];
    }
  }
  std::vector<Counts> counts(g.names.size());
  std::vector<std::uint32_t> seen(g.names.size(), 0), stack;
  for (std::uint32_t region = 0; region < g.names.size(); ++region) {
    if (!g.is_region(region)) continue;
    const std::uint32_t stamp = region + 1;
    seen[region] = stamp;
    stack.assign(1, region);
    Counts& c = counts[region];
    while (!stack.empty()) {
      const std::uint32_t n = stack.back();
      stack.pop_back();
      for (std::uint32_t o : g.below[n]) {
        if (seen[o] == stamp) continue;
        seen[o] = stamp;
        c.producers += g.is_region(o) ? 0 : 1;
        c.suppliers += suppliers[o];
        c.buyers += buyers[o];
        stack.push_back(o);
      }
    }
  }
  return counts;
}

// Like tree(1): one line a node, the branches drawn with box characters, a producer under
// each of its regions. A region is spread out once; where it comes again, and where a
// link leads back to a node on its own branch, the line says so and goes no deeper.
void write_tree(const Graph& g, const Output& out) {
  const std::vector<Counts> counts = counts_below(g);
  std::vector<bool> spread(g.names.size(), false), on_branch(g.names.size(), false);
  std::string text;
  auto line = [&](const std::string& prefix, std::uint32_t n, const char* note) {
    text += prefix + text::to_utf8(g.names[n]);
    if (note != nullptr) {
      text += note;
    } else if (g.is_region(n) || n == 0) {
      const Counts& c = counts[n];
      text += " [производителей: " + std::to_string(c.producers) + ", поставщиков: " +
              std::to_string(c.suppliers) + ", покупателей: " + std::to_string(c.buyers) + "]";
    }
    text += '\n';
    if (text.size() > (1 << 16)) {
      out(text);
      text.clear();
    }
  };
  struct Step {
    std::uint32_t node;
    std::size_t next;    // the next of its objects
    std::size_t prefix;  // the length of the drawing before its objects' lines
  };
  std::string prefix;
  std::vector<Step> path;
  auto spread_out = [&](std::uint32_t top) {
    if (top != 0) text += '\n';  // a tree of its own
    line("", top, nullptr);
    spread[top] = on_branch[top] = true;
    prefix.clear();
    path.assign(1, Step{top, 0, 0});
    while (!path.empty()) {
      Step& step = path.back();
      const std::vector<std::uint32_t>& objects = g.below[step.node];
      if (step.next == objects.size()) {
        on_branch[step.node] = false;
        prefix.resize(step.prefix);
        path.pop_back();
        continue;
      }
      const std::uint32_t o = objects[step.next++];
      const bool last = step.next == objects.size();
      prefix.resize(step.prefix);
      const std::string drawn = prefix + (last ? "└── " : "├── ");
      if (on_branch[o]) {
        line(drawn, o, " ↺ (цикл: этот узел выше на той же ветви)");
      } else if (g.is_region(o) && spread[o]) {
        line(drawn, o, " ↑ (показан выше)");
      } else {
        line(drawn, o, nullptr);
        if (g.is_region(o)) {
          spread[o] = on_branch[o] = true;
          prefix += last ? "    " : "│   ";
          path.push_back(Step{o, 0, prefix.size()});
        }
      }
    }
  };
  spread_out(0);
  // The nodes the root does not reach: first the tops of other trees, then what only a
  // cycle holds, so that every link is written.
  for (std::uint32_t n = 1; n < g.names.size(); ++n) {
    if (g.is_region(n) && !g.placed[n] && !spread[n]) spread_out(n);
  }
  for (std::uint32_t n = 1; n < g.names.size(); ++n) {
    if (g.is_region(n) && !spread[n]) spread_out(n);
  }
  out(text);
}

}  // namespace

ToolResult export_network(NetworkForm form, const Output& out) {
  ToolResult result;
  if (form == NetworkForm::dot) {
    if (!load_register(store::Register::network, result)) return failed(result);
    say_missing({store::Register::network}, result);
    write_dot(graph_of_network(), out);
  } else {
    if (!load_all_registers(result)) return failed(result);
    say_missing({store::Register::suppliers, store::Register::buyers, store::Register::network}, result);
    write_tree(graph_of_network(), out);
  }
  return result;
}

}  // namespace exchange
