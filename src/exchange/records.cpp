#include "exchange/records.h"

#include <sys/stat.h>

#include <array>

#include "disk/disk.h"
#include "store/datafile.h"
#include "text/cp866.h"
#include "text/numbers.h"

namespace exchange {

using store::Register;

std::string out_text(std::string_view cp866) { return text::to_utf8_interchange(cp866); }

std::string quoted(std::string_view cp866) { return "«" + out_text(cp866) + "»"; }

std::size_t index_of(Register which) { return static_cast<std::size_t>(which); }
const char* file_of(Register which) { return store::kDataFiles[index_of(which)]; }

namespace {

// A register's load as start-up does it, the identity of its file recorded; false, with
// the fault in `result`, when it could not be loaded.
bool take_load(Register which, const store::StoreLoad& loaded, ToolResult& result) {
  store::loaded_files[index_of(which)] = loaded.id;
  if (loaded.fault) {
    print(result, text::to_utf8(store::describe_fault(*loaded.fault)));
    say(result, "файл " + std::string(file_of(which)) + " не загружен");
    return false;
  }
  return true;
}

}  // namespace

bool load_register(Register which, ToolResult& result) {
  const std::string file = file_of(which);
  switch (which) {
    case Register::suppliers: return take_load(which, store::try_load_store(file, store::supplier_store), result);
    case Register::buyers: return take_load(which, store::try_load_store(file, store::buyer_store), result);
    case Register::network: break;
  }
  return take_load(which, store::try_load_store(file, store::network_store), result);
}

// The three side by side; the first that cannot be loaded, in file order, is told.
bool load_all_registers(ToolResult& result) {
  const std::array<store::StoreLoad, 3> loads = store::try_load_all_stores();
  return take_load(Register::suppliers, loads[0], result) && take_load(Register::buyers, loads[1], result) &&
         take_load(Register::network, loads[2], result);
}

bool ready_to_replace_files(ToolResult& result) {
  if (auto problem = disk::recover_interrupted_save()) {
    say(result, text::to_utf8(*problem));
    return false;
  }
  struct stat journal {};
  if (::lstat(disk::kJournal, &journal) == 0) {
    say(result, std::string("в каталоге данных есть несохранённые изменения прошлого сеанса (") +
                    disk::kJournal + "): запустите программу, чтобы вернуть или отклонить их; реестры не изменены");
    return false;
  }
  return true;
}

const std::vector<Column>& columns_of(Register which) {
  static const std::vector<Column> suppliers = {
      {"number", FieldType::integer},   {"firm", FieldType::string},
      {"goods", FieldType::string},     {"producer", FieldType::string},
      {"min_lot", FieldType::integer},  {"quantity", FieldType::integer},
      {"price", FieldType::real},       {"term", FieldType::integer}};
  static const std::vector<Column> buyers = {
      {"number", FieldType::integer},       {"firm", FieldType::string},
      {"goods", FieldType::string},         {"producer", FieldType::string},
      {"required_lot", FieldType::integer}, {"price", FieldType::real},
      {"term", FieldType::integer}};
  static const std::vector<Column> network = {{"region", FieldType::string},
                                              {"object", FieldType::string}};
  switch (which) {
    case Register::suppliers: return suppliers;
    case Register::buyers: return buyers;
    case Register::network: break;
  }
  return network;
}

std::vector<std::string> header_of(Register which) {
  std::vector<std::string> names;
  for (const Column& c : columns_of(which)) names.emplace_back(c.name);
  return names;
}

std::vector<std::string> export_fields(const store::Supplier& r) {
  return {text::format_integer(r.number), out_text(r.firm),
          out_text(r.goods),              out_text(r.producer),
          text::format_integer(r.min_lot), text::format_integer(r.quantity),
          text::format_real(r.price),     text::format_integer(r.term)};
}
std::vector<std::string> export_fields(const store::Buyer& r) {
  return {text::format_integer(r.number),       out_text(r.firm),
          out_text(r.goods),                    out_text(r.producer),
          text::format_integer(r.required_lot), text::format_real(r.price),
          text::format_integer(r.term)};
}
std::vector<std::string> export_fields(const store::sup& r) {
  return {out_text(r.region), out_text(r.object)};
}

}  // namespace exchange
