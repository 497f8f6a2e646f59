// The data-file reader under random bytes. The first byte picks the kind of file
// (suppliers, buyers, network); the rest are its bytes, handed to the reader in blocks of
// a size the second byte picks. The loader of large files, in pieces the second byte also
// picks, holds what the reader in one piece holds, and the checker finds the same first
// fault or as many records. Whatever the reader accepts is written back, and the written
// text reads back to the same records and the same text. The byte scans' fast forms
// (SSE2 where the build has it) answer as their plain twins on the same bytes, under the
// sanitizers of the fuzz build.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "store/datafile_load.h"
#include "store/store.h"
#include "text/byte_scan.h"

namespace {

template <class R>
void check(std::string_view bytes, std::size_t block, std::size_t pieces) {
  store::RecordStore<R> first;
  store::RecordLoader<R> loader("f", first);
  for (std::size_t at = 0; at < bytes.size(); at += block) loader.feed(bytes.substr(at, block));
  const auto fault = loader.finish();
  // The loader of large files, in chunks of a few blocks cut into pieces, holds the same
  // records and finds the same first fault.
  store::RecordStore<R> in_pieces;
  store::PieceLoader<R> piece_loader("f", in_pieces, 4 * block, pieces, 0);
  for (std::size_t at = 0; at < bytes.size() && piece_loader.feed(bytes.substr(at, block)); at += block) {
  }
  const auto piece_fault = piece_loader.finish();
  if (fault.has_value() != piece_fault.has_value()) std::abort();
  if (fault && (fault->detail != piece_fault->detail || loader.fault_line() != piece_loader.fault_line())) {
    std::abort();
  }
  std::string text = store::store_text(first);
  if (store::store_text(in_pieces) != text) std::abort();
  // The checker, which makes no records, reads the lines as the loader does: the same
  // first fault, or as many records.
  store::RecordChecker<R> checker;
  for (std::size_t at = 0; at < bytes.size(); at += block) checker.feed(bytes.substr(at, block));
  checker.finish();
  const store::CheckNote* first_fault = nullptr;
  for (const store::CheckNote& note : checker.notes()) {
    if (!note.warning) {
      first_fault = &note;
      break;
    }
  }
  if (fault.has_value() != (first_fault != nullptr)) std::abort();
  if (fault && (first_fault->line != loader.fault_line() ||
                first_fault->fault.number != loader.line_fault_found()->number ||
                first_fault->fault.field != loader.line_fault_found()->field ||
                first_fault->fault.reason != loader.line_fault_found()->reason)) {
    std::abort();
  }
  if (!fault && checker.records() != first.size()) std::abort();
  if (fault) return;  // a malformed line: reported, nothing more to hold
  store::RecordStore<R> second;
  if (store::load_text(text, "f", second)) std::abort();  // its own text must read
  if (store::store_text(second) != text || second.size() != first.size()) std::abort();
  store::StoreWalk<R> a(first), b(second);
  for (const R* x = a.next(); x != nullptr; x = a.next()) {
    const R* y = b.next();
    // Prices come back as their eleven-digit form; everything else exactly.
    std::string lx, ly;
    store::append_line(lx, *x);
    store::append_line(ly, *y);
    if (lx != ly) std::abort();
  }
}

// Each scan from every start the first bytes pick; the cells in a buffer of exactly their
// size, so that a write past them is caught.
void check_scans(std::string_view bytes) {
  for (std::size_t from = 0; from < bytes.size() && from < 17; ++from) {
    const char* p = bytes.data() + from;
    const std::size_t n = bytes.size() - from;
    if (text::first_cr_or_lf(p, n) != text::first_cr_or_lf_plain(p, n)) std::abort();
    if (text::count_line_ends({p, n}) != text::count_line_ends_plain({p, n})) std::abort();
    const auto* from_bytes = reinterpret_cast<const std::uint8_t*>(p);
    std::vector<std::uint8_t> fast(2 * n), plain(2 * n);
    text::interleave(fast.data(), from_bytes, n, static_cast<std::uint8_t>(from));
    text::interleave_plain(plain.data(), from_bytes, n, static_cast<std::uint8_t>(from));
    if (fast != plain) std::abort();
  }
  for (std::size_t at = 0; at + 8 <= bytes.size(); ++at) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + at, 8);
    if (text::any_below_14(w) != text::any_below_14_plain(w)) std::abort();
    for (char c : {'\n', '\r', '"', '\\'}) {
      const std::uint64_t fast = text::bytes_equal(w, c), plain = text::bytes_equal_plain(w, c);
      if ((fast == 0) != (plain == 0)) std::abort();
      if (fast != 0 && __builtin_ctzll(fast) / 8 != __builtin_ctzll(plain) / 8) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t block = 1 + data[1] % 64, pieces = 1 + data[1] / 64;
  check_scans(bytes);
  switch (data[0] % 3) {
    case 0: check<store::Supplier>(bytes, block, pieces); break;
    case 1: check<store::Buyer>(bytes, block, pieces); break;
    default: check<store::sup>(bytes, block, pieces); break;
  }
  return 0;
}
