// Loading in pieces gives exactly what loading in one piece gives: the same records in
// the same order, and the same first fault in file order with its line, on randomised
// files with faults at random lines (the first, the last, at the edges of pieces and of
// chunks), CR LF and LF line ends, lone CRs, long lines and a last line without its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "store/datafile_load.h"
#include "store/store.h"
#include "text/cp866.h"
#include "support/registers.h"

using namespace text::literals;
using store::RecordStore;
using store::StoreWalk;
using store::Supplier;

namespace {

// A line of the file: a record, or one of the faults a data file can hold.
std::string random_line(std::mt19937& rng, bool faulty) {
  const std::string keyword = "поставщик"_cp;
  std::string firm(rng() % 4 == 0 ? 40 + rng() % 300 : rng() % 12, 'a' + static_cast<char>(rng() % 26));
  if (rng() % 5 == 0) firm += "\\\"\\n";
  // Names of the index walked, now and then one with an escape, which is put together
  // apart from the line; producers new and old.
  std::string goods = "G" + std::to_string(rng() % 3);
  if (rng() % 9 == 0) goods += "\\\"";
  const std::string producer = "P" + std::to_string(rng() % 40);
  std::string line = keyword + "(" + std::to_string(static_cast<int>(rng() % 60000) - 30000) +
                     ",\"" + firm + "\",\"" + goods + "\",\"" + producer + "\"," +
                     std::to_string(rng() % 100) + "," + std::to_string(rng() % 100) + "," +
                     std::to_string(rng() % 1000) + "." + std::to_string(rng() % 100) + "," +
                     std::to_string(rng() % 30) + ")";
  if (rng() % 6 == 0) line += " trailing text";
  if (!faulty) return line;
  switch (rng() % 7) {
    case 0: return "";                                          // an empty line
    case 6: return keyword + "(40000" + line.substr(line.find(','));  // out of range
    case 1: return " " + line;                                  // a blank before the keyword
    case 2: return keyword + "[" + line.substr(keyword.size() + 1);  // no "("
    case 3: return keyword + "(x" + line.substr(keyword.size() + 1);  // no digit
    case 4: return line.substr(0, line.size() - 1);              // no ")"
    default: return keyword + "(1, \"a\",\"b\",\"c\",1,2,3,4)";  // a blank before a string
  }
}

struct File {
  std::string bytes;
  int lines = 0;
};

// `faults` lines (by number from 0) are malformed; the others are records.
File random_file(std::mt19937& rng, int lines, const std::vector<int>& faults) {
  File f;
  f.lines = lines;
  for (int i = 0; i < lines; ++i) {
    bool faulty = false;
    for (int k : faults) faulty = faulty || k == i;
    std::string line = random_line(rng, faulty);
    if (!faulty && rng() % 10 == 0) line.insert(line.size() / 2, "\r");  // a lone CR reads as a blank
    f.bytes += line;
    const bool last = i + 1 == lines;
    if (last && rng() % 3 == 0) {
      if (rng() % 2 == 0) f.bytes += "\r";  // ends in a CR of its own
      continue;                             // no line end after the last line
    }
    f.bytes += rng() % 3 == 0 ? "\n" : "\r\n";
  }
  return f;
}

struct Outcome {
  std::vector<Supplier> records;
  std::vector<Supplier> by_goods;  // the walks over each goods G0, G1, G2 in turn
  std::vector<Supplier> by_number;  // the walk over number 7
  bool faulted = false;
  int line = 0;
  int number = 0, field = 0;
  std::string reason, detail;
};

// What a store held before loading: nothing, or records some of which were removed
// again, so that their places wait for new records.
using Before = void (*)(RecordStore<Supplier>&);
void nothing_before(RecordStore<Supplier>&) {}

void walks_of(RecordStore<Supplier>& s, Outcome& o) {
  o.records = screen_test::records_of(s);
  for (const char* goods : {"G0", "G1", "G2"}) {
    StoreWalk<Supplier> w(s, store::supplier_by_goods, goods);
    while (const Supplier* r = w.next()) o.by_goods.push_back(*r);
  }
  StoreWalk<Supplier> w(s, store::supplier_by_number, std::int16_t{7});
  while (const Supplier* r = w.next()) o.by_number.push_back(*r);
}

// What a loader ended with: its first fault, and the store it filled.
template <class Loader>
Outcome outcome_of(Loader& loader, RecordStore<Supplier>& s) {
  Outcome o;
  if (auto fault = loader.finish()) {
    o.faulted = true;
    o.detail = fault->detail;
    o.line = loader.fault_line();
    o.number = loader.line_fault_found()->number;
    o.field = loader.line_fault_found()->field;
    o.reason = loader.line_fault_found()->reason;
  }
  walks_of(s, o);
  return o;
}

Outcome in_one_piece(const std::string& bytes, Before before = nothing_before) {
  RecordStore<Supplier> s({&Supplier::number, &Supplier::goods});
  before(s);
  store::RecordLoader<Supplier> loader("kurs1.dat", s);
  loader.feed(bytes);
  return outcome_of(loader, s);
}

// The bytes arrive in blocks of random sizes, as reads give them.
Outcome in_pieces(const std::string& bytes, std::size_t chunk, std::size_t pieces, std::size_t threads,
                  std::mt19937& rng, Before before = nothing_before) {
  RecordStore<Supplier> s({&Supplier::number, &Supplier::goods});
  before(s);
  store::PieceLoader<Supplier> loader("kurs1.dat", s, chunk, pieces, threads);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min(bytes.size() - at, 1 + static_cast<std::size_t>(rng() % 97));
    if (!loader.feed(std::string_view(bytes).substr(at, n))) break;
    at += n;
  }
  return outcome_of(loader, s);
}

void expect_same(const Outcome& one, const Outcome& pieces, const std::string& where) {
  ASSERT_EQ(pieces.faulted, one.faulted) << where;
  EXPECT_EQ(pieces.line, one.line) << where;
  EXPECT_EQ(pieces.number, one.number) << where;
  EXPECT_EQ(pieces.field, one.field) << where;
  EXPECT_EQ(pieces.reason, one.reason) << where;
  EXPECT_EQ(pieces.detail, one.detail) << where;
  ASSERT_EQ(pieces.records.size(), one.records.size()) << where;
  EXPECT_TRUE(pieces.records == one.records) << where;
  EXPECT_TRUE(pieces.by_goods == one.by_goods) << where;
  EXPECT_TRUE(pieces.by_number == one.by_number) << where;
}

TEST(PieceLoading, SameStoresAndFirstFaultAsOnePiece) {
  std::mt19937 rng(1912);
  int faulted = 0;
  for (int round = 0; round < 1500; ++round) {
    const int lines = 1 + static_cast<int>(rng() % 40);
    std::vector<int> faults;
    switch (rng() % 6) {
      case 0: break;                                        // no fault
      case 1: faults = {0}; break;                          // the first line
      case 2: faults = {lines - 1}; break;                  // the last line
      case 3: faults = {static_cast<int>(rng() % lines)}; break;
      default:                                              // several: the first one counts
        for (int k = 0; k < 3; ++k) faults.push_back(static_cast<int>(rng() % lines));
    }
    const File f = random_file(rng, lines, faults);
    // Chunks of a few lines split into pieces of one or two lines put every line, the
    // faulty ones among them, at the edge of a piece or of a chunk in some round.
    const std::size_t chunk = 1 + rng() % 600;
    const std::size_t pieces = 1 + rng() % 6;
    const std::size_t threads = rng() % 5;  // 0: every piece on the feeding thread
    // Every other round the store already holds records, some removed again.
    const Before before = round % 2 == 0 ? nothing_before : [](RecordStore<Supplier>& s) {
      for (int i = 0; i < 100; ++i) {
        s.append(Supplier{static_cast<std::int16_t>(i % 9), "old", i % 2 == 0 ? "G1" : "H", "P", 1, 2, 3, 4});
      }
      StoreWalk<Supplier> w(s);
      int i = 0;
      while (const Supplier* r = w.next()) {
        if (i++ % 3 == 0) s.remove(*r);
      }
    };
    const Outcome one = in_one_piece(f.bytes, before);
    faulted += one.faulted ? 1 : 0;
    expect_same(one, in_pieces(f.bytes, chunk, pieces, threads, rng, before),
                "round " + std::to_string(round) + ", chunk " + std::to_string(chunk) + ", pieces " +
                    std::to_string(pieces) + ", threads " + std::to_string(threads));
  }
  EXPECT_GT(faulted, 800);
}

TEST(PieceLoading, LineEndsAreCountedInTextsOfEveryLength) {
  std::mt19937 rng(16);
  // Lengths about the sixteen bytes compared at once and the 255 rounds summed at once.
  for (std::size_t size : {0, 1, 15, 16, 17, 31, 4079, 4080, 4081, 4095, 4096, 4097, 9000, 65536}) {
    for (int density : {0, 1, 8, 100}) {
      std::string text(size, 'x');
      for (char& c : text) {
        if (density > 0 && static_cast<int>(rng() % 100) < density) c = '\n';
        else if (rng() % 50 == 0) c = static_cast<char>(0x8A);  // CP866 bytes with the high bit
      }
      EXPECT_EQ(store::count_line_ends(text), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')))
          << size << " bytes, " << density << "% LF";
    }
  }
  EXPECT_EQ(store::count_line_ends(std::string(70000, '\n')), 70000u);
}

// Names never met before in the run, many to a piece, some again and again: each gets one
// number however many threads meet it first, and the line at fault makes none of its own.
// Loaded in pieces first, so that the names are new to the pieces; then in one piece.
TEST(PieceLoading, NamesMetForTheFirstTimeAreMadeOnceOnEveryThread) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 40; ++round) {
    const std::string prefix = "new " + std::to_string(round) + " ";
    const int lines = 50 + static_cast<int>(rng() % 400);
    // Every other round, a line in the second half is at fault in its last field, after
    // its names were read: names that no other line holds.
    const int fault = round % 2 == 0 ? -1 : lines / 2 + static_cast<int>(rng() % (lines / 2));
    const std::string unmade = prefix + "only at fault";
    std::string bytes;
    for (int i = 0; i < lines; ++i) {
      // Goods mostly new at each line, producers from a few hundred.
      const std::string goods = i == fault ? unmade : prefix + "goods " + std::to_string(rng() % 3 == 0 ? rng() % 5 : i);
      const std::string producer = prefix + "producer " + std::to_string(rng() % 300);
      bytes += "поставщик("_cp + std::to_string(rng() % 100) + ",\"firm\",\"" + goods + "\",\"" + producer +
               "\",1,2,3.5," + (i == fault ? "x" : "4") + ")\r\n";
    }
    const std::size_t chunk = 200 + rng() % 4000;
    const std::size_t pieces = 1 + rng() % 6;
    const std::size_t threads = rng() % 5;
    const std::string where = "round " + std::to_string(round) + ", chunk " + std::to_string(chunk) +
                              ", pieces " + std::to_string(pieces) + ", threads " + std::to_string(threads);
    const Outcome pieces_first = in_pieces(bytes, chunk, pieces, threads, rng);
    EXPECT_EQ(pieces_first.faulted, fault >= 0) << where;
    EXPECT_EQ(store::SharedText::id_of(unmade), -1) << where;
    expect_same(in_one_piece(bytes), pieces_first, where);
    for (const Supplier& r : pieces_first.records) {
      EXPECT_EQ(store::SharedText::id_of(r.goods.str()), static_cast<std::int64_t>(r.goods.id())) << where;
      EXPECT_EQ(store::SharedText::id_of(r.producer.str()), static_cast<std::int64_t>(r.producer.id())) << where;
      EXPECT_EQ(r.goods.str().rfind(prefix, 0), 0u) << where;
    }
  }
}

TEST(PieceLoading, ALineLongerThanAChunkAndTheEmptyFile) {
  std::mt19937 rng(7);
  const std::string line = "поставщик(1,\""_cp + std::string(5000, 'x') + "\",\"G\",\"P\",1,2,3,4)\r\n";
  const std::string bytes = line + line + "поставщик(2,\"a\",\"G\",\"P\",1,2,3,4)"_cp;
  expect_same(in_one_piece(bytes), in_pieces(bytes, 100, 4, 3, rng), "long lines");
  expect_same(in_one_piece(""), in_pieces("", 100, 4, 3, rng), "empty file");
  expect_same(in_one_piece("\r\n"), in_pieces("\r\n", 1, 4, 3, rng), "one empty line");
}

}  // namespace
