// The line format of the data files, without the disk: record lines as the writer produces
// them, the splitting of file bytes into lines, and the parsing of one line into a record.
// The loaders that read whole files with them are in datafile_load.h; datafile.cpp puts
// both on the disk; tests call them directly.
#pragma once


#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "text/byte_scan.h"

namespace store {

// What is wrong with one line: the fault number (1101-1109), the field at fault (1 for
// the first field; 0 for the keyword and the "(") and a short reason in CP866.
struct LineFault {
  int number;
  int field;
  std::string reason;
};

// What checking a file finds on one of its lines: a fault that loading stops at, or a
// warning about what loading accepts but does not keep (a save then loses it for good).
struct CheckNote {
  int line;
  bool warning;
  LineFault fault;  // for a warning: number and field 0 and the reason
};

// Parses one line (without its line end) into `out`. Nothing when the line is a record;
// then `rest`, when given, is what follows its ")", which loading does not read.
std::optional<LineFault> parse_line(std::string_view line, Supplier& out,
                                    std::string_view* rest = nullptr);
std::optional<LineFault> parse_line(std::string_view line, Buyer& out,
                                    std::string_view* rest = nullptr);
std::optional<LineFault> parse_line(std::string_view line, sup& out,
                                    std::string_view* rest = nullptr);

// Whether the line is a record of R, read as parse_line reads it, with the same fault; no
// record is made and no name looked up, so that checking a file costs only its reading.
// `rest` is what follows the ")" of a record line.
std::optional<LineFault> check_line(std::string_view line, const Supplier*, std::string_view& rest);
std::optional<LineFault> check_line(std::string_view line, const Buyer*, std::string_view& rest);
std::optional<LineFault> check_line(std::string_view line, const sup*, std::string_view& rest);

// The text of one integer or real field alone, read as a record line reads it (blanks
// before it skipped, the same scanner and range); anything after the number is a fault.
// The fault's field is 1.
std::optional<LineFault> parse_number_text(std::string_view text, std::int16_t& out);
std::optional<LineFault> parse_number_text(std::string_view text, double& out);

// Appends the record's line, CR LF included.
void append_line(std::string& out, const Supplier& r);
void append_line(std::string& out, const Buyer& r);
void append_line(std::string& out, const sup& r);
// The same line written at `at`, which has room for line_room(r) bytes: the end of what
// was written.
std::size_t line_room(const Supplier& r);
std::size_t line_room(const Buyer& r);
std::size_t line_room(const sup& r);
char* write_line(char* at, const Supplier& r);
char* write_line(char* at, const Buyer& r);
char* write_line(char* at, const sup& r);

// Splits file bytes into lines as they arrive, block by block: CR LF ends a line like
// LF, a CR not followed by LF reads as a blank. A last line without a line end is a full
// line; nothing after the last line end is no line at all. A line that lies inside one
// block is handed over where it lies; only a line that spans blocks is copied.
class LineSplitter {
 public:
  // Hands every line completed by `block` to `on_line(std::string_view)`.
  template <class OnLine>
  void feed(std::string_view block, OnLine&& on_line);
  // The end of the bytes: hands over the last line when it has no line end.
  template <class OnLine>
  void finish(OnLine&& on_line);
  // Number of the line last handed over, counted from 1.
  int number() const { return number_; }
  // Whether the line last handed over had a CR inside it that reads as a blank.
  bool had_lone_cr() const { return lone_cr_; }

 private:
  // Appends `piece` with a blank for every CR in it.
  void append_blanked(std::string& out, std::string_view piece) {
    const std::size_t from = out.size();
    out.append(piece);
    for (std::size_t i = from; i < out.size(); ++i) {
      if (out[i] == '\r') {
        out[i] = ' ';
        lone_cr_ = true;
      }
    }
  }
  static std::size_t first_cr_or_lf(const char* p, std::size_t n) { return text::first_cr_or_lf(p, n); }

  std::string partial_;      // the start of a line that spans blocks
  bool pending_cr_ = false;  // the last block ended with a CR
  bool lone_cr_ = false;     // of the line being put together
  int number_ = 0;
};

template <class OnLine>
void LineSplitter::feed(std::string_view block, OnLine&& on_line) {
  std::size_t pos = 0;
  if (pending_cr_ && !block.empty()) {
    pending_cr_ = false;
    if (block[0] == '\n') {
      ++number_;
      on_line(std::string_view(partial_));
      partial_.clear();
      lone_cr_ = false;
      pos = 1;
    } else {
      partial_ += ' ';
      lone_cr_ = true;
    }
  }
  // A line runs to the next LF, a CR just before it belonging to the line end; every
  // other CR in it reads as a blank. A CR that ends the block waits for the next block.
  while (pos < block.size()) {
    const char* start = block.data() + pos;
    const std::size_t left = block.size() - pos;
    if (partial_.empty()) {
      // Nearly every line: whole in the block, no CR in it but one just before its LF.
      const std::size_t end = first_cr_or_lf(start, left);
      const bool lf_end = end < left && start[end] == '\n';
      if (lf_end || (end + 1 < left && start[end] == '\r' && start[end + 1] == '\n')) {
        pos += end + (lf_end ? 1 : 2);
        ++number_;
        on_line(std::string_view(start, end));
        continue;
      }
    }
    const void* lf = std::memchr(start, '\n', left);
    if (lf == nullptr) {
      std::string_view piece(start, left);
      pending_cr_ = piece.back() == '\r';
      if (pending_cr_) piece.remove_suffix(1);
      append_blanked(partial_, piece);
      return;
    }
    std::string_view piece(start, static_cast<std::size_t>(static_cast<const char*>(lf) - start));
    pos += piece.size() + 1;
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    ++number_;
    if (partial_.empty() && std::memchr(piece.data(), '\r', piece.size()) == nullptr) {
      on_line(piece);
    } else {
      append_blanked(partial_, piece);
      on_line(std::string_view(partial_));
      partial_.clear();
      lone_cr_ = false;
    }
  }
}

template <class OnLine>
void LineSplitter::finish(OnLine&& on_line) {
  if (pending_cr_) {
    partial_ += ' ';
    lone_cr_ = true;
  }
  if (pending_cr_ || !partial_.empty()) {
    ++number_;
    on_line(std::string_view(partial_));
  }
  partial_.clear();
  pending_cr_ = false;
  lone_cr_ = false;
}

// The whole text of a file holding the store.
std::string store_text(RecordStore<Supplier>& s);
std::string store_text(RecordStore<Buyer>& s);
std::string store_text(RecordStore<sup>& s);

}  // namespace store
