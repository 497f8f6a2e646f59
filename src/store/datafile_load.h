// The loaders of the data files, without the disk: the lines of a file's bytes parsed into
// a store as they arrive (RecordLoader), on several threads in pieces for large files
// (PieceLoader, its names made a few lines later: DeferredNames), and checked without
// keeping anything (RecordChecker). The line format they read is datafile_parse.h's.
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

#include "store/datafile_parse.h"
#include "parallel/parallel.h"
#include "store/store.h"

namespace store {

// The names of the lines being parsed, made a few lines after they are read: each name's
// place in the table of names is fetched when it is read, so that the lookups of several
// names wait for memory together instead of one after the other. A name waits only while
// its bytes lie in `stable` (the text the lines are cut from, which stays put until
// make_all()); any other name is made at once. The records must stay where they are until
// then; a record whose names were never made holds empty ones.
class DeferredNames {
 public:
  explicit DeferredNames(std::string_view stable) : stable_(stable) {}
  DeferredNames(const DeferredNames&) = delete;
  DeferredNames& operator=(const DeferredNames&) = delete;

  // Sets `out` to the name `text`, now or later.
  void add(SharedText& out, std::string_view text) {
    const std::uint64_t hash = hash_bytes(text);
    // Pointers into other texts are ordered through std::less, which orders any two.
    const std::less<const char*> before;
    const bool stays = !text.empty() && !before(text.data(), stable_.data()) &&
                       !before(stable_.data() + stable_.size(), text.data() + text.size());
    if (!stays || (added_ - made_ == kAhead && !make_one())) {
      out = SharedText(text, hash);
      return;
    }
    SharedText::prefetch(hash);
    ring_[added_++ % kAhead] = Name{&out, text, hash};
  }
  // The line parsed is a record: its names may be made.
  void line_taken() { line_start_ = added_; }
  // The line parsed is not a record (its place is given back): its names are not made.
  void line_dropped() { added_ = line_start_; }
  // Makes every name still waiting.
  void make_all() {
    line_start_ = added_;
    while (make_one()) {
    }
    make_new();
  }

 private:
  static constexpr std::size_t kAhead = 8;  // names, four lines or more
  // Names met for the first time wait to be added this many together: a register of many
  // distinct names adds them under one lock for all instead of one each, on every core.
  static constexpr std::size_t kNewAtOnce = 64;
  using Name = SharedText::Wanted;
  // Makes the oldest waiting name of a record taken, or keeps it among the new ones; false
  // when there is none.
  bool make_one() {
    if (made_ == line_start_) return false;
    const Name& n = ring_[made_++ % kAhead];
    if (!SharedText::find(*n.out, n.text, n.hash)) {
      new_[new_count_++] = n;
      if (new_count_ == kNewAtOnce) make_new();
    }
    return true;
  }
  void make_new() {
    SharedText::make_all(std::span<const Name>(new_, new_count_));
    new_count_ = 0;
  }

  std::string_view stable_;
  Name ring_[kAhead];
  std::size_t added_ = 0, made_ = 0, line_start_ = 0;
  Name new_[kNewAtOnce];
  std::size_t new_count_ = 0;
};

// parse_line, the names through `names`; a line at fault leaves none of its names there.
std::optional<LineFault> parse_line(std::string_view line, Supplier& out, DeferredNames& names);
std::optional<LineFault> parse_line(std::string_view line, Buyer& out, DeferredNames& names);
std::optional<LineFault> parse_line(std::string_view line, sup& out, DeferredNames& names);

// A malformed line of a file: the fault number and the report's detail naming the file,
// the line and the cause (CP866).
struct LoadFault {
  int number;
  std::string detail;
};

// The fault of line `line` of `file`, as the fault report names it.
LoadFault line_fault(const std::string& file, int line, const LineFault& fault);

// Parses the lines of one file into a store as the file's bytes arrive. Loading appends
// to the store directly: it is no change of the register.
template <class R>
class RecordLoader {
 public:
  RecordLoader(std::string file, RecordStore<R>& s) : file_(std::move(file)), store_(s) {}
  // False once a line was at fault; nothing after it is read.
  bool feed(std::string_view block) {
    if (!fault_) lines_.feed(block, [this](std::string_view line) { take(line); });
    return !fault_;
  }
  // The end of the file: the fault of the first malformed line, if any.
  std::optional<LoadFault> finish() {
    if (!fault_) lines_.finish([this](std::string_view line) { take(line); });
    return std::move(fault_);
  }
  // After a fault: the number of the malformed line and what is wrong with it.
  int fault_line() const { return fault_line_; }
  const std::optional<LineFault>& line_fault_found() const { return line_fault_; }

 private:
  // The line is parsed straight into the store's next place.
  void take(std::string_view line) {
    if (fault_) return;
    std::optional<LineFault> fault;
    if (store_.append_made_by([&](R& record) {
          fault = parse_line(line, record);
          return !fault;
        })) {
      return;
    }
    fault_ = line_fault(file_, lines_.number(), *fault);
    fault_line_ = lines_.number();
    line_fault_ = std::move(fault);
  }

  std::string file_;
  RecordStore<R>& store_;
  LineSplitter lines_;
  std::optional<LoadFault> fault_;
  int fault_line_ = 0;
  std::optional<LineFault> line_fault_;
};

// The LFs in a text (text/byte_scan.h).
using text::count_line_ends;

// RecordLoader for large files, on several threads: the bytes are gathered into chunks of
// about `chunk` bytes; the whole lines of a chunk are split at line ends into `pieces`
// pieces, parsed side by side on up to `threads` threads, each line straight into the
// store's place reserved for it, its names made a few lines later (DeferredNames), and
// appended to the store in file order, each chunk while the next one is read and parsed
// (two chunks in flight, on the ordered pipeline). With no threads, each chunk is parsed
// on the feeding thread as it comes. The store, the fault and its line are exactly
// RecordLoader's: the records of the lines before the first malformed line in file order
// are appended, and nothing after it.
template <class R>
class PieceLoader {
 public:
  PieceLoader(std::string file, RecordStore<R>& s, std::size_t chunk, std::size_t pieces,
              std::size_t threads)
      : file_(std::move(file)),
        store_(s),
        chunk_(chunk),
        pieces_(pieces),
        threads_(threads),
        chunks_(threads > 0 ? 2 : 1, 2, [this](Chunk& c) { parse_all(c); },
                [this](Chunk& c) { return take(c); }, [this](Chunk& c) { give_back(c); }) {}
  PieceLoader(const PieceLoader&) = delete;
  PieceLoader& operator=(const PieceLoader&) = delete;

  // False once a line was at fault; nothing after it is read.
  bool feed(std::string_view bytes) {
    if (fault_) return false;
    try {
      buffer_.append(bytes);
      if (buffer_.size() >= chunk_) {
        // The whole lines so far; the start of a line that goes on waits for its end.
        const std::size_t end = buffer_.rfind('\n');
        if (end != std::string::npos) {
          Chunk* c = chunks_.next();
          if (c == nullptr) return false;
          // The buffer becomes the chunk's text, and the room of the chunk's last text the
          // buffer, with the start of the line that goes on.
          c->text.swap(buffer_);
          buffer_.assign(c->text, end + 1);
          c->text.resize(end + 1);
          cut(*c, false);
          chunks_.start();
        }
      }
    } catch (...) {
      chunks_.abandon();
      throw;
    }
    return !fault_;
  }
  // The end of the file: the fault of the first malformed line, if any.
  std::optional<LoadFault> finish() {
    try {
      if (Chunk* c = fault_ ? nullptr : chunks_.next()) {
        c->text.swap(buffer_);
        cut(*c, true);
        chunks_.start();
      }
      chunks_.finish();
    } catch (...) {
      chunks_.abandon();
      throw;
    }
    buffer_.clear();
    buffer_.shrink_to_fit();
    return std::move(fault_);
  }
  int fault_line() const { return fault_line_; }
  const std::optional<LineFault>& line_fault_found() const { return line_fault_; }

 private:
  using Places = typename RecordStore<R>::Reserved;
  // On cache lines of its own: the pieces of a chunk are parsed side by side, each
  // counting its lines in its own piece.
  struct alignas(64) Piece {
    std::string_view text;
    std::size_t first = 0;   // its first place among the chunk's
    std::size_t places = 0;  // places reserved for it: its lines
    std::size_t made = 0;    // records made, in its first places
    int lines = 0;           // up to and including a malformed one
    std::optional<LineFault> fault;
    bool out_of_memory = false;
  };
  // A chunk's text and pieces, kept with their room from one use to the next.
  struct Chunk {
    std::string text;
    std::vector<Piece> pieces;
    std::size_t count = 0;  // pieces in use
    Places places;
    bool reserved = false;  // places neither appended nor given back yet
    bool at_end = false;    // the file's last chunk
  };

  static void parse(Piece& p, const Places& places, bool last) {
    try {
      LineSplitter lines;
      DeferredNames names(p.text);
      std::optional<LineFault> fault;
      auto take = [&](std::string_view line) {
        if (p.fault) return;
        ++p.lines;
        if (p.made == p.places) throw std::bad_alloc();  // more lines than were counted: cannot be
        if (places.make(p.first + p.made, [&](R& record) {
              fault = parse_line(line, record, names);
              return !fault;
            })) {
          ++p.made;
        } else {
          p.fault = std::move(fault);
        }
      };
      lines.feed(p.text, take);
      if (last) lines.finish(take);
      names.make_all();
    } catch (const std::bad_alloc&) {
      p.out_of_memory = true;
    }
  }

  void parse_all(Chunk& c) {
    parallel::run_jobs(c.count, threads_, [&c](std::size_t i) {
      parse(c.pieces[i], c.places, c.at_end && i + 1 == c.count);
    });
  }

  // Cuts the chunk's whole lines (the last one without its line end only at the end of
  // the file) into pieces, and reserves a place for each line.
  void cut(Chunk& c, bool at_end) {
    const std::string_view text = c.text;
    c.count = 0;
    c.at_end = at_end;
    std::size_t places = 0;
    for (std::size_t from = 0, k = 1; k <= pieces_ && from < text.size(); ++k, ++c.count) {
      std::size_t to = text.size();
      if (k < pieces_) {
        const std::size_t aim = std::max(from, text.size() * k / pieces_);
        const std::size_t lf = text.find('\n', aim);
        to = lf == std::string_view::npos ? text.size() : lf + 1;
      }
      if (c.count == c.pieces.size()) c.pieces.emplace_back();
      Piece& p = c.pieces[c.count];
      p.text = text.substr(from, to - from);
      p.first = places;
      // A line ends at every LF; only at the end of the file is there a last line without.
      p.places = count_line_ends(p.text);
      if (to == text.size() && at_end && p.text.back() != '\n') ++p.places;
      p.made = 0;
      p.lines = 0;
      p.fault.reset();
      p.out_of_memory = false;
      places += p.places;
      from = to;
    }
    c.places = store_.reserve(places);
    c.reserved = true;
  }

  // Appends a parsed chunk, up to its first malformed line; false after one, so that
  // nothing more of the chunks in flight is appended.
  bool take(Chunk& c) {
    bool out_of_memory = false;
    std::size_t appended = 0;  // pieces
    for (; appended < c.count && !fault_; ++appended) {
      Piece& p = c.pieces[appended];
      if (p.out_of_memory) {
        out_of_memory = true;
        break;
      }
      store_.append_made(c.places, p.first, p.made);
      if (p.fault) {
        fault_line_ = lines_ + p.lines;
        fault_ = line_fault(file_, fault_line_, *p.fault);
        line_fault_ = std::move(p.fault);
      } else {
        lines_ += p.lines;
      }
    }
    for (std::size_t i = 0; i < c.count; ++i) {
      const Piece& p = c.pieces[i];
      if (i < appended) {
        store_.give_back(c.places, p.first + p.made, p.places - p.made, 0);
      } else {
        store_.give_back(c.places, p.first, p.places, p.made);
      }
    }
    c.reserved = false;
    if (out_of_memory) throw std::bad_alloc();
    return !fault_;
  }

  // A chunk in flight not appended: its places go back, records and all.
  void give_back(Chunk& c) {
    if (!c.reserved) return;
    for (std::size_t i = 0; i < c.count; ++i) {
      const Piece& p = c.pieces[i];
      store_.give_back(c.places, p.first, p.places, p.made);
    }
    c.reserved = false;
  }

  std::string file_;
  RecordStore<R>& store_;
  std::size_t chunk_, pieces_, threads_;
  std::string buffer_;
  int lines_ = 0;  // the lines appended so far
  std::optional<LoadFault> fault_;
  int fault_line_ = 0;
  std::optional<LineFault> line_fault_;
  // Last: its end waits for the work in flight before the rest goes.
  parallel::InOrder<Chunk> chunks_;
};

// Reads a file's lines as loading does, with the same parser, but keeps nothing: every
// malformed line is noted and the next line read, and so is every line with text after
// its ")" or with a lone CR inside it.
template <class R>
class RecordChecker {
 public:
  void feed(std::string_view block) {
    lines_.feed(block, [this](std::string_view line) { take(line); });
  }
  void finish() {
    lines_.finish([this](std::string_view line) { take(line); });
  }
  const std::vector<CheckNote>& notes() const { return notes_; }
  // The lines that are records: what the store would hold were the file without faults.
  std::size_t records() const { return records_; }

 private:
  void take(std::string_view line);

  LineSplitter lines_;
  std::vector<CheckNote> notes_;
  std::size_t records_ = 0;
};

// The reasons of the two warnings (CP866).
std::string text_after_record_warning();
std::string lone_cr_warning();

template <class R>
void RecordChecker<R>::take(std::string_view line) {
  std::string_view rest;
  const int number = lines_.number();
  if (auto fault = check_line(line, static_cast<const R*>(nullptr), rest)) {
    notes_.push_back(CheckNote{number, false, std::move(*fault)});
  } else {
    ++records_;
    if (!rest.empty()) notes_.push_back(CheckNote{number, true, {0, 0, text_after_record_warning()}});
  }
  if (lines_.had_lone_cr()) notes_.push_back(CheckNote{number, true, {0, 0, lone_cr_warning()}});
}

// Appends every line of `bytes` (the contents of `file`) to the store, in order. Stops at
// the first malformed line, the records before it appended.
std::optional<LoadFault> load_text(std::string_view bytes, const std::string& file,
                                   RecordStore<Supplier>& s);
std::optional<LoadFault> load_text(std::string_view bytes, const std::string& file,
                                   RecordStore<Buyer>& s);
std::optional<LoadFault> load_text(std::string_view bytes, const std::string& file,
                                   RecordStore<sup>& s);

}  // namespace store
