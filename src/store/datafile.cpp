#include "store/datafile.h"

// Reader and writer of the data files: to be built.

namespace store {

void save_store(const std::string&, RecordStore<Supplier>&) {}
void save_store(const std::string&, RecordStore<Buyer>&) {}
void save_store(const std::string&, RecordStore<sup>&) {}
void load_store(const std::string&, RecordStore<Supplier>&) {}
void load_store(const std::string&, RecordStore<Buyer>&) {}
void load_store(const std::string&, RecordStore<sup>&) {}
bool file_exists(const std::string&) { return false; }
void load_all_stores() {}
void save_all_stores() {}

}  // namespace store
