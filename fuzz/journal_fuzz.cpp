// The journal reader under random bytes, onto small stores loaded from fixed files. The
// first byte picks the form: the bytes as a whole journal after a right header, or the
// bytes cut into group payloads, each framed with its right length and checksum (so that
// the entries themselves are reached). Whatever the reader accepts replays without fault,
// and the journal written anew for the same changes reads and replays to the same stores.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "disk/journal.h"
#include "store/datafile.h"
#include "store/datafile_load.h"
#include "store/store.h"

namespace {

const std::string kSuppliers =
    "\xAF\xAE\xE1\xE2\xA0\xA2\xE9\xA8\xAA(1,\"A\",\"S\",\"P\",1,2,3.5,4)\r\n"
    "\xAF\xAE\xE1\xE2\xA0\xA2\xE9\xA8\xAA(2,\"B\",\"S\",\"P\",1,2,3.5,4)\r\n";
const std::string kBuyers = "\xAF\xAE\xAA\xE3\xAF\xA0\xE2\xA5\xAB\xEC(3,\"C\",\"S\",\"P\",1,2,3)\r\n";
const std::string kNetwork = "sup(\"r\",\"P\")\r\n";

void load_fixed_stores() {
  store::remove_all_records(store::supplier_store);
  store::remove_all_records(store::buyer_store);
  store::remove_all_records(store::network_store);
  if (store::load_text(kSuppliers, "kurs1.dat", store::supplier_store) ||
      store::load_text(kBuyers, "kurs2.dat", store::buyer_store) ||
      store::load_text(kNetwork, "web.dat", store::network_store)) {
    std::abort();
  }
  const std::string* texts[] = {&kSuppliers, &kBuyers, &kNetwork};
  for (int i = 0; i < 3; ++i) {
    store::loaded_files[i] =
        store::FileIdentity{true, 0, 0, texts[i]->size(), 0, store::ContentHash::of(*texts[i])};
  }
}

std::string stores_text() {
  return store::store_text(store::supplier_store) + "|" + store::store_text(store::buyer_store) +
         "|" + store::store_text(store::network_store);
}

void put(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  load_fixed_stores();
  std::string journal = disk::journal_text({});
  if (data[0] % 2 == 0) {
    journal += rest;
  } else {
    // Payloads separated by 0xFF bytes, each framed as a whole group.
    while (true) {
      std::size_t cut = rest.find('\xFF');
      std::string_view payload = rest.substr(0, cut);
      journal += 'G';
      put(journal, payload.size(), 4);
      put(journal, store::ContentHash::of(payload), 8);
      journal += payload;
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
  }
  disk::JournalRead read = disk::read_journal(journal);
  if (read.verdict != disk::JournalVerdict::changes) return 0;
  if (read.end > journal.size()) std::abort();
  std::vector<disk::JournalChange> changes = read.changes;
  disk::apply_journal(read.changes);
  std::string replayed = stores_text();

  load_fixed_stores();
  disk::JournalRead again = disk::read_journal(disk::journal_text(changes));
  if (again.verdict != disk::JournalVerdict::changes || again.changes.size() != changes.size()) {
    std::abort();
  }
  disk::apply_journal(again.changes);
  if (stores_text() != replayed) std::abort();
  return 0;
}
