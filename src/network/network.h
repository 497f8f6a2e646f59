// The classifying network: links (region, object) in network_store that place producers
// in regions and regions in larger regions under the root "производитель".
// Names are CP866 byte strings compared exactly.
//
// Every downward walk (lies_below, delete_branch, list_branch) never descends again into
// a node already on its current path, so a network whose links form a cycle cannot make
// it run forever; on a network without cycles they behave exactly as plain walks.
#pragma once

#include <chrono>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace network {

// "производитель" in CP866.
const std::string& root_name();

// The region of the first link in store order whose object is `object`.
std::optional<std::string> region_of(const std::string& object);
// The objects of every link whose region is `region`, in store order.
std::vector<std::string> objects_in(const std::string& region);
// The number of links (region, object).
std::size_t link_exists(const std::string& region, const std::string& object);

// Region prompting for a producer just stored: asks for its region, and for the region's
// region, until a reply names a placed node or the root. False when a reply is abandoned.
bool place_object(const std::string& object);

// The number of downward paths from `region` to `object`.
std::size_t lies_below(const std::string& object, const std::string& region);
// The number of ways `offered` satisfies `required`: equality, plus lies_below. What it
// learns of the network is kept until the network changes, so that many tests against
// one required node walk its branch once. Safe to call from several threads at once.
std::size_t same_or_below(const std::string& required, const std::string& offered);
// Whether any link places a node directly below `region`: without one, only `region`
// itself satisfies it.
bool has_nodes_below(const std::string& region);

// Removes every link that places `object` or any node below it in a region. One that goes
// on for longer than `notice_after` says so on the prompt's row until it is done.
void delete_branch(const std::string& object,
                   std::chrono::milliseconds notice_after = std::chrono::milliseconds(500));

// The listing walk of the network view, into the current window, with a key wait per
// node. False when F10 at one of them ended it there.
bool list_branch(const std::string& region);
// The network view (view submenu, choice 3).
void show_network();

}  // namespace network
