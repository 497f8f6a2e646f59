// The text form of the three data files (kurs1.dat, kurs2.dat, web.dat): one record
// per line, CR LF line ends, a keyword and the fields in parentheses, CP866 bytes.
#pragma once

#include <string>

#include "store/store.h"

namespace store {

inline constexpr const char* kSupplierFile = "kurs1.dat";
inline constexpr const char* kBuyerFile = "kurs2.dat";
inline constexpr const char* kNetworkFile = "web.dat";

// Writes every record of the store, in store order, replacing the file atomically: a
// failure at any step leaves the old file as it was and ends the run with a fault
// report naming the file (1027, 2001).
void save_store(const std::string& file, RecordStore<Supplier>& s);
void save_store(const std::string& file, RecordStore<Buyer>& s);
void save_store(const std::string& file, RecordStore<sup>& s);

// Appends every line of the file as one record, in file order. A malformed line ends
// the run with a fault report (1101-1109) naming the file and the line; 1027 when the
// file cannot be read.
void load_store(const std::string& file, RecordStore<Supplier>& s);
void load_store(const std::string& file, RecordStore<Buyer>& s);
void load_store(const std::string& file, RecordStore<sup>& s);

// True when the file can be opened for reading.
bool file_exists(const std::string& file);

// Start-up: fills the three persistent stores from their files, with "*Базы загружены*"
// or the missing-file window in the main window.
void load_all_stores();

// Exit: writes the three persistent stores to their files.
void save_all_stores();

}  // namespace store
