#include "store/store.h"

#include <new>

#include "store/datafile_parse.h"

namespace store {

std::string integer_key(std::int16_t value) { return std::string(IntegerKey(value)); }

// Large pieces, so that the allocator maps them from the system on their own (and the
// leak checker still sees the records' texts they point to).
//
// They are made of small pages on purpose. Asked for on large pages (2 MiB), the pieces of
// 600 000 records are made in a tenth of the time, and loading them on one core takes a
// fifth less, but only while the machine has large free blocks at hand: a virtual machine
// whose memory balloon reports free memory to its host gives every freed 2 MiB block back
// to the host within a second or so, and the next program to start waits for the host to
// back its large pages again (on the machine measured, a load of 0.075 s took 0.17-0.23 s
// after one second idle). Small pages come from the blocks the system has just used.
void* take_record_memory(std::size_t bytes) { return ::operator new(bytes); }

void give_record_memory(void* memory, std::size_t) { ::operator delete(memory); }

RecordStore<Supplier>& supplier_store =
    *new RecordStore<Supplier>({&Supplier::number, &Supplier::goods});
RecordStore<Buyer>& buyer_store = *new RecordStore<Buyer>({&Buyer::number, &Buyer::goods});
RecordStore<sup>& network_store = *new RecordStore<sup>({&sup::region, &sup::object});
RecordStore<contract>& contract_store = *new RecordStore<contract>({&contract::buyer_number});
RecordStore<best>& best_store = *new RecordStore<best>({&best::buyer_number});
RecordStore<best2>& best2_store = *new RecordStore<best2>({&best2::buyer_number});
RecordStore<flag>& flag_store = *new RecordStore<flag>({&flag::value});

const Supplier* first_supplier(std::int16_t number) {
  return supplier_store.first_of(supplier_by_number, number);
}

const Buyer* first_buyer(std::int16_t number) {
  return buyer_store.first_of(buyer_by_number, number);
}

namespace detail {

std::array<ChangeHooks, 2> change_hooks;
StepHooks step_hooks;
std::vector<const void*> scratch_records;

bool take_scratch(const void* record) {
  auto it = std::find(scratch_records.begin(), scratch_records.end(), record);
  if (it == scratch_records.end()) return false;
  scratch_records.erase(it);
  return true;
}

template <class R>
std::string line_text(const R& r) {
  std::string line;
  append_line(line, r);
  line.resize(line.size() - 2);  // without its CR LF
  return line;
}
std::string line_of(const Supplier& r) { return line_text(r); }
std::string line_of(const Buyer& r) { return line_text(r); }
std::string line_of(const sup& r) { return line_text(r); }

}  // namespace detail

void set_change_hooks(Observer who, ChangeHooks hooks) { detail::change_hooks[static_cast<std::size_t>(who)] = hooks; }
void set_change_hooks(ChangeHooks hooks) {
  detail::change_hooks = {};
  set_change_hooks(Observer::journal, hooks);
}
void set_step_hooks(StepHooks hooks) { detail::step_hooks = hooks; }

namespace {
bool for_viewing_only = false;
}  // namespace

void open_for_viewing_only(bool only) { for_viewing_only = only; }
bool viewing_only() { return for_viewing_only; }

void set_changed_mark() { append_record(flag_store, flag{kChangedMark}); }

bool has_mark(std::int16_t value) {
  return flag_store.first_of(flag_by_value, value) != nullptr;
}

bool remove_mark(std::int16_t value) {
  const flag* f = flag_store.first_of(flag_by_value, value);
  if (f == nullptr) return false;
  remove_record(flag_store, *f);
  return true;
}

}  // namespace store
