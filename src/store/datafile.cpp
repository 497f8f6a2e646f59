#include "store/datafile.h"

#include <sys/stat.h>
#include <time.h>
#include <xxhash.h>
#if (defined(__x86_64__) || defined(__i386__)) && __has_include(<xxh_x86dispatch.h>)
// The files' hashes through the widest vector unit the processor has, which the library
// picks at the first call: the same hashes, in about half the time on a large file.
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "console/console.h"
#include "store/datafile_load.h"
#include "parallel/parallel.h"
#include "text/cp866.h"
#include "text/reasons.h"

using namespace text::literals;

namespace store {

std::array<FileIdentity, 3> loaded_files;

ContentHash::ContentHash() : state_(XXH3_createState()) {
  if (state_ == nullptr) throw std::bad_alloc();
  XXH3_64bits_reset(static_cast<XXH3_state_t*>(state_));
}
ContentHash::~ContentHash() { XXH3_freeState(static_cast<XXH3_state_t*>(state_)); }
void ContentHash::update(std::string_view bytes) {
  XXH3_64bits_update(static_cast<XXH3_state_t*>(state_), bytes.data(), bytes.size());
}
std::uint64_t ContentHash::digest() const {
  return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(state_));
}
std::uint64_t ContentHash::of(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

FileIdentity identity_of(const struct stat& st) {
  FileIdentity id;
  id.present = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  struct timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) == 0) {
    id.settled = change_time_settled(id.ctime_ns, static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec);
  }
  return id;
}

bool change_time_settled(std::int64_t ctime_ns, std::int64_t now_ns) {
  // Ten times the longest tick of the clock that stamps the files.
  constexpr std::int64_t kMargin = 100'000'000;
  return ctime_ns % 1'000'000'000 != 0 && ctime_ns > 0 && ctime_ns < now_ns - kMargin;
}

namespace {

constexpr std::size_t kReadBlock = 1 << 20;

// Reads the open file block by block, handing each block to `take` and to the hash.
// False when a read fails.
template <class Take>
bool read_blocks(const ReadBytes& read, ContentHash& hash, Take&& take,
                 std::size_t size = kReadBlock) {
  std::unique_ptr<char[]> block(new char[size]);
  for (;;) {
    long n = read(block.get(), size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    std::string_view bytes(block.get(), static_cast<std::size_t>(n));
    hash.update(bytes);
    if (!take(bytes)) return true;
  }
}

// The missing-file window: shown for the length of the error beep, no key awaited.
void show_missing_file() {
  console::open_window(2, 0x4A, 0x4F, "ОШИБКА"_cp, 6, 18, 8, 40);
  console::set_cursor(2, 10);
  console::write_text("Нет базы на диске"_cp);
  console::play_tone(70, 294);
  console::remove_window();
}

FileFault whole_file_fault(const std::string& file, int number, std::string reason) {
  return FileFault{file, 0, 0, number, std::move(reason)};
}

// Reads an open data file block by block into `take` (which gives false to stop): the
// fault (1027, 1030) when it cannot be read; `id` gets the hash.
template <class Take>
std::optional<FileFault> read_open_file(const std::string& file, FileIdentity& id,
                                        const ReadBytes& read, Take&& take,
                                        std::size_t block = kReadBlock) {
  try {
    ContentHash hash;
    errno = 0;
    if (!read_blocks(read, hash, take, block)) {
      return whole_file_fault(file, 1027, "не удалось прочитать: "_cp + text::to_cp866(text::system_reason(errno)));
    }
    id.hash = hash.digest();
  } catch (const std::bad_alloc&) {
    return whole_file_fault(file, 1030, "не хватило памяти"_cp);
  }
  return std::nullopt;
}

// Files are parsed in chunks of this size, read in blocks of half that: two chunks are all
// the loading holds beside the store, whose places the records are parsed into. With more
// than one core, a chunk is cut into pieces parsed on every core while the file's thread
// reads, counts and links (on 3 cores that loads a quarter faster than each large file
// parsed on its own thread, on 2 as fast); on one, a chunk is parsed whole on the file's
// thread.
constexpr std::size_t kLoadChunk = 256 << 10;
constexpr std::size_t kCoresForPieces = 2;

// Loads the store through `read_file`, which reads the file in blocks of the size it is
// given into the loader it is given and tells what the file was. A fault leaves the store
// to the caller to empty, once the loader is gone: the loader may still have chunks in
// flight, parsed into places of the store, when a read fails.
template <class Loader, class ReadFile>
StoreLoad load_into(const std::string& file, Loader& loader, std::size_t block, ReadFile&& read_file,
                    const LooksUtf8& looks_utf8) {
  StoreLoad result;
  try {
    result.fault = read_file(result.id, [&](std::string_view bytes) { return loader.feed(bytes); }, block);
    if (!result.fault && result.id.present) loader.finish();
  } catch (const std::bad_alloc&) {
    result.fault = whole_file_fault(file, 1030, "не хватило памяти"_cp);
  }
  if (!result.fault && loader.line_fault_found()) {
    const LineFault& f = *loader.line_fault_found();
    result.fault = FileFault{file, loader.fault_line(), f.field, f.number, f.reason, looks_utf8()};
  }
  return result;
}

template <class R, class ReadFile>
StoreLoad load_with(const std::string& file, RecordStore<R>& s, ReadFile&& read_file, const LooksUtf8& looks_utf8) {
  const std::size_t cores = parallel::usable_cores();
  const bool pieces = cores >= kCoresForPieces;
  StoreLoad result;
  {
    PieceLoader<R> loader(file, s, kLoadChunk, pieces ? cores : 1, pieces ? cores : 0);
    result = load_into(file, loader, kLoadChunk / 2, read_file, looks_utf8);
  }
  // Every chunk in flight waited for and its places given back: the store is the
  // loading's alone again.
  if (result.fault) s.remove_all();
  return result;
}


template <class R>
StoreLoad load_open(const std::string& file, const FileIdentity& id, const ReadBytes& read,
                    RecordStore<R>& s, const LooksUtf8& looks_utf8) {
  return load_with(
      file, s,
      [&](FileIdentity& out, auto&& take, std::size_t block) {
        out = id;
        return read_open_file(file, out, read, take, block);
      },
      looks_utf8);
}

// The fault report's detail for a fault of loading: the file, and the line and field; for
// a file that looks like UTF-8, the hint on two lines of their own, each within a row of
// the screen.
std::string report_detail(const FileFault& f) {
  if (f.line == 0) return "Файл "_cp + f.file + ": "_cp + f.reason;
  std::string detail = line_fault(f.file, f.line, LineFault{f.number, f.field, f.reason}).detail;
  if (f.looks_utf8) {
    const Utf8Hint hint = utf8_hint(f.file);
    detail += "\n"_cp + "Файл "_cp + hint.says + ".\n" + hint.command;
  }
  return detail;
}


// Checks the file through `read_file`, as load_with loads it.
template <class R, class ReadFile>
FileCheck check_with(ReadFile&& read_file, const LooksUtf8& looks_utf8) {
  FileCheck result;
  RecordChecker<R> checker;
  result.unreadable = read_file(result.id, [&](std::string_view bytes) {
    checker.feed(bytes);
    return true;
  });
  result.present = result.id.present || result.unreadable.has_value();
  if (result.id.present && !result.unreadable) checker.finish();
  result.notes = checker.notes();
  result.records = checker.records();
  const bool faults = std::any_of(result.notes.begin(), result.notes.end(),
                                  [](const CheckNote& note) { return !note.warning; });
  if (faults) result.looks_utf8 = looks_utf8();
  return result;
}

template <class R>
FileCheck check_open(const std::string& file, const FileIdentity& id, const ReadBytes& read,
                     const LooksUtf8& looks_utf8) {
  return check_with<R>(
      [&](FileIdentity& out, auto&& take) {
        out = id;
        return read_open_file(file, out, read, take);
      },
      looks_utf8);
}

}  // namespace

std::string describe_fault(const FileFault& f) {
  std::string text = f.file;
  if (f.line > 0) text += ":" + std::to_string(f.line);
  text += ": ";
  if (f.field > 0) text += "поле "_cp + std::to_string(f.field) + ": ";
  return text + f.reason + " (ошибка "_cp + std::to_string(f.number) + ")";
}

bool Utf8Look::feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (!valid_) return false;
    const auto b = static_cast<std::uint8_t>(c);
    if (due_ > 0) {
      if ((b & 0xC0) != 0x80) {
        valid_ = false;
        break;
      }
      code_ = (code_ << 6) | (b & 0x3F);
      if (--due_ > 0) continue;
      // Overlong forms, surrogates and code points beyond Unicode are no UTF-8.
      if (code_ < least_ || (code_ >= 0xD800 && code_ <= 0xDFFF) || code_ > 0x10FFFF) {
        valid_ = false;
        break;
      }
      const bool latin = code_ >= 0xC0 && code_ <= 0x24F && code_ != 0xD7 && code_ != 0xF7;
      const bool greek_or_cyrillic = code_ >= 0x370 && code_ <= 0x52F;
      letters_ = letters_ || latin || greek_or_cyrillic;
    } else if (b < 0x80) {
      continue;
    } else if (b >= 0xC2 && b <= 0xF4) {
      // A lead byte: the length of its sequence and the bits it carries.
      due_ = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
      code_ = b & (0x3F >> due_);
      least_ = due_ == 1 ? 0x80 : due_ == 2 ? 0x800 : 0x10000;
    } else {
      valid_ = false;  // a continuation byte without its lead, or a byte UTF-8 never has
    }
  }
  return valid_;
}

bool reads_look_utf8(const ReadBytes& read) {
  Utf8Look look;
  ContentHash hash;
  if (!read_blocks(read, hash, [&](std::string_view bytes) { return look.feed(bytes); })) return false;
  return look.looks_utf8();
}

std::optional<std::uint64_t> hash_of_reads(const ReadBytes& read) {
  ContentHash hash;
  if (!read_blocks(read, hash, [](std::string_view) { return true; })) return std::nullopt;
  return hash.digest();
}

Utf8Hint utf8_hint(const std::string& file) {
  const std::string converted = file.substr(0, file.rfind('.')) + ".866";
  return Utf8Hint{file + " похож на UTF-8, а файлы данных пишутся в кодовой странице 866"_cp,
                  "iconv -f UTF-8 -t CP866 " + file + " > " + converted + " && mv " + converted + " " + file};
}

FileIdentity identity_or_fault(const StoreLoad& load) {
  if (load.fault) console::fatal_fault(load.fault->number, report_detail(*load.fault));
  return load.id;
}

FileFault unreadable_file(const std::string& file, int error) {
  return whole_file_fault(file, 1027, "не удалось прочитать: "_cp + text::to_cp866(text::system_reason(error)));
}

FileFault irregular_file(const std::string& file) {
  return whole_file_fault(file, 1027, "не обычный файл"_cp);
}

StoreLoad load_store(const std::string& file, const FileIdentity& id, const ReadBytes& read,
                     RecordStore<Supplier>& s, const LooksUtf8& looks_utf8) {
  return load_open(file, id, read, s, looks_utf8);
}
StoreLoad load_store(const std::string& file, const FileIdentity& id, const ReadBytes& read,
                     RecordStore<Buyer>& s, const LooksUtf8& looks_utf8) {
  return load_open(file, id, read, s, looks_utf8);
}
StoreLoad load_store(const std::string& file, const FileIdentity& id, const ReadBytes& read,
                     RecordStore<sup>& s, const LooksUtf8& looks_utf8) {
  return load_open(file, id, read, s, looks_utf8);
}

FileCheck check_open_file(const std::string& file, const FileIdentity& id, const ReadBytes& read,
                          Register which, const LooksUtf8& looks_utf8) {
  switch (which) {
    case Register::suppliers: return check_open<Supplier>(file, id, read, looks_utf8);
    case Register::buyers: return check_open<Buyer>(file, id, read, looks_utf8);
    case Register::network: break;
  }
  return check_open<sup>(file, id, read, looks_utf8);
}

void show_loaded(const std::array<StoreLoad, 3>& loads, const std::string& loaded_line, int column) {
  // Every file is read even after a missing one, so that the stores hold what is on the
  // disk and a save on exit writes it back; the window is shown once, at the first
  // missing file, and the first file in order that cannot be loaded ends the run.
  bool all_present = true;
  for (std::size_t i = 0; i < loads.size(); ++i) {
    if (!loads[i].id.present && !loads[i].fault) {
      if (all_present) show_missing_file();
      all_present = false;
    }
    loaded_files[i] = identity_or_fault(loads[i]);
  }
  if (all_present) {
    console::set_cursor(21, column);
    console::write_text(loaded_line);
  }
}

}  // namespace store
