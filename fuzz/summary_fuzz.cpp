// The reader of a generation's summary under random bytes: it never crashes, and what it
// accepts is written again to a text it reads back to the same generation.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "disk/history.h"

namespace {

bool same(const disk::VersionFile& a, const disk::VersionFile& b) {
  return a.present == b.present && a.size == b.size && a.hash == b.hash && a.records == b.records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto g = disk::parse_summary("2026-01-01_00-00-00", bytes);
  if (!g) return 0;
  auto again = disk::parse_summary(g->name, disk::summary_text(g->kept, g->written, g->added, g->removed));
  if (!again) std::abort();
  for (std::size_t i = 0; i < 3; ++i) {
    if (!same(g->kept[i], again->kept[i]) || !same(g->written[i], again->written[i]) ||
        g->added[i] != again->added[i] || g->removed[i] != again->removed[i]) {
      std::abort();
    }
  }
  return 0;
}
