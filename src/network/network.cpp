#include "network/network.h"

#include "text/cp866.h"

// The classifying network: to be built.

namespace network {

const std::string& root_name() {
  static const std::string root = text::to_cp866("производитель");
  return root;
}
std::optional<std::string> region_of(const std::string&) { return std::nullopt; }
std::vector<std::string> objects_in(const std::string&) { return {}; }
std::size_t link_exists(const std::string&, const std::string&) { return 0; }
bool place_object(const std::string&) { return true; }
std::size_t lies_below(const std::string&, const std::string&) { return 0; }
std::size_t same_or_below(const std::string& r, const std::string& o) { return r == o ? 1 : 0; }
bool satisfies(const std::string& r, const std::string& o) { return same_or_below(r, o) > 0; }
void delete_branch(const std::string&) {}
void list_branch(const std::string&) {}
void show_network() {}

}  // namespace network
