// SharedText: a name that many records carry (goods, producer), held once for the whole
// run however many records carry it. It reads like a const std::string; two shared texts
// are equal exactly when they hold the same bytes, which costs one pointer comparison.
// Shared texts may be made on several threads at once (the files load side by side).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace store {

class SharedText {
 public:
  SharedText() : entry_(empty_entry()) {}
  SharedText(std::string_view s);  // NOLINT: names convert freely, as std::string does
  SharedText(const std::string& s) : SharedText(std::string_view(s)) {}
  SharedText(const char* s) : SharedText(std::string_view(s)) {}

  const std::string& str() const { return entry_->text; }
  operator const std::string&() const { return entry_->text; }
  operator std::string_view() const { return entry_->text; }
  // hash_bytes() of the text, computed once for the name.
  std::uint64_t hash() const { return entry_->hash; }
  // The name's number: names are numbered 0, 1, 2 ... in the order they first appear.
  std::uint32_t id() const { return entry_->id; }
  // The number of the name `s`, or -1 when no shared text has ever held it.
  static std::int64_t id_of(std::string_view s);
  // How many names there are: every number given so far is below it.
  static std::uint32_t count();

  std::size_t size() const { return str().size(); }
  bool empty() const { return str().empty(); }
  const char* data() const { return str().data(); }
  const char* c_str() const { return str().c_str(); }
  std::string::const_iterator begin() const { return str().begin(); }
  std::string::const_iterator end() const { return str().end(); }
  char operator[](std::size_t i) const { return str()[i]; }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.entry_ == b.entry_; }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& t) { return out << t.str(); }

  struct Entry {
    std::string text;
    std::uint64_t hash;
    std::uint32_t id;
  };

 private:
  static const Entry* empty_entry();
  const Entry* entry_;  // one of the table's entries; never released
};

}  // namespace store
