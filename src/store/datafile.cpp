#include "store/datafile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "store/datafile_parse.h"
#include "text/cp866.h"

using namespace text::literals;

namespace store {
namespace {

// ---- Reading ----

// The whole contents of a file, or nothing when it cannot be opened or read.
std::optional<std::string> read_file(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char block[65536];
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

template <class R>
void load_file(const std::string& file, RecordStore<R>& s) {
  auto bytes = read_file(file);
  if (!bytes) console::fatal_fault(1027, "Файл "_cp + file + ": не удалось прочитать"_cp);
  if (auto fault = load_text(*bytes, file, s)) console::fatal_fault(fault->number, fault->detail);
}

// ---- Writing ----

// A data file is never written in place: its new contents go to a temporary file beside
// it, which replaces the old file only once it is complete and on the disk. A save that
// fails at any step therefore leaves the old file as it was.
std::string temporary_of(const std::string& file) { return file + ".tmp"; }

struct SaveFault {
  int number;
  std::string detail;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes the store's lines to the temporary of `file`, flushed to the disk. On failure
// the temporary is gone again.
template <class R>
std::optional<SaveFault> write_temporary(const std::string& file, RecordStore<R>& s) {
  const std::string temp = temporary_of(file);
  // A temporary left by an earlier run is stale; a name taken by anything else (a
  // directory) makes the creation fail.
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return SaveFault{1027, "Файл "_cp + file + ": не удалось создать "_cp + temp};
  }
  // The new file keeps the permissions of the old one.
  struct stat old {};
  if (::stat(file.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);

  constexpr std::size_t kBlock = 65536;
  std::string block;
  block.reserve(kBlock + 4096);
  bool ok = true;
  StoreWalk<R> walk(s);
  while (ok) {
    const R* r = walk.next();
    if (r != nullptr) append_line(block, *r);
    if (block.size() >= kBlock || (r == nullptr && !block.empty())) {
      ok = write_all(fd, block);
      block.clear();
    }
    if (r == nullptr) break;
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    return SaveFault{2001, "Файл "_cp + file + ": ошибка записи на диск"_cp};
  }
  return std::nullopt;
}

// The directory entry of a rename reaches the disk only with its directory.
void flush_directory(const std::string& file) {
  auto slash = file.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // some file systems cannot flush a directory; the rename stands anyway
  ::close(fd);
}

std::optional<SaveFault> replace_with_temporary(const std::string& file) {
  const std::string temp = temporary_of(file);
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return SaveFault{1027, "Файл "_cp + file + ": не удалось заменить"_cp};
  }
  flush_directory(file);
  return std::nullopt;
}

template <class R>
void save_file(const std::string& file, RecordStore<R>& s) {
  auto fault = write_temporary(file, s);
  if (!fault) fault = replace_with_temporary(file);
  if (fault) console::fatal_fault(fault->number, fault->detail);
}

// ---- Start-up ----

// The missing-file window: shown for the length of the error beep, no key awaited.
void show_missing_file() {
  console::open_window(2, 0x4A, 0x4F, "ОШИБКА"_cp, 6, 18, 8, 40);
  console::set_cursor(2, 10);
  console::write_text("Нет базы на диске"_cp);
  console::play_tone(70, 294);
  console::remove_window();
}

// Empties the store and fills it from its file. A missing file leaves the store empty;
// false then. A file that is there but cannot be opened is not missing: reading it ends
// the run with a fault, since taking it as missing would let a save replace it.
template <class R>
bool load_if_present(const std::string& file, RecordStore<R>& s) {
  remove_all_records(s);
  if (!file_exists(file)) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
  }
  load_file(file, s);
  return true;
}

}  // namespace

void save_store(const std::string& file, RecordStore<Supplier>& s) { save_file(file, s); }
void save_store(const std::string& file, RecordStore<Buyer>& s) { save_file(file, s); }
void save_store(const std::string& file, RecordStore<sup>& s) { save_file(file, s); }

void load_store(const std::string& file, RecordStore<Supplier>& s) { load_file(file, s); }
void load_store(const std::string& file, RecordStore<Buyer>& s) { load_file(file, s); }
void load_store(const std::string& file, RecordStore<sup>& s) { load_file(file, s); }

bool file_exists(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void load_all_stores() {
  // Every file is read even after a missing one, so that the stores hold what is on the
  // disk and a save on exit writes it back; the window is shown once, at the first
  // missing file.
  bool all_present = true;
  auto note = [&](bool present) {
    if (!present && all_present) show_missing_file();
    all_present = all_present && present;
  };
  note(load_if_present(kSupplierFile, supplier_store));
  note(load_if_present(kBuyerFile, buyer_store));
  note(load_if_present(kNetworkFile, network_store));
  if (all_present) {
    console::set_cursor(21, 30);
    console::write_text("*Базы загружены*"_cp);
  }
}

void save_all_stores() {
  // All three temporaries are complete before any data file is replaced, so a save that
  // fails on one file changes none of them.
  std::vector<std::string> written;
  std::optional<SaveFault> fault = write_temporary(kSupplierFile, supplier_store);
  if (!fault) written.push_back(kSupplierFile);
  if (!fault) fault = write_temporary(kBuyerFile, buyer_store);
  if (!fault) written.push_back(kBuyerFile);
  if (!fault) fault = write_temporary(kNetworkFile, network_store);
  if (!fault) written.push_back(kNetworkFile);
  if (fault) {
    for (const auto& file : written) ::unlink(temporary_of(file).c_str());
    console::fatal_fault(fault->number, fault->detail);
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (auto f = replace_with_temporary(written[i])) {
      for (std::size_t j = i + 1; j < written.size(); ++j) {
        ::unlink(temporary_of(written[j]).c_str());
      }
      console::fatal_fault(f->number, f->detail);
    }
  }
}

}  // namespace store
