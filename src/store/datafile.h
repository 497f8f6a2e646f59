// The three data files (kurs1.dat, kurs2.dat, web.dat) read into the stores: one record
// per line, CR LF line ends, a keyword and the fields in parentheses, CP866 bytes. The
// text form itself is in datafile_parse.h; writing the files back is the register set's
// save (disk/disk.h).
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "store/datafile_parse.h"
#include "store/store.h"

namespace store {

inline constexpr const char* kSupplierFile = "kurs1.dat";
inline constexpr const char* kBuyerFile = "kurs2.dat";
inline constexpr const char* kNetworkFile = "web.dat";
// The three files in the order they are loaded and saved.
inline constexpr std::array<const char*, 3> kDataFiles = {kSupplierFile, kBuyerFile,
                                                           kNetworkFile};

// A fast hash of file contents, fed as the bytes go by. It tells a changed file from the
// one loaded; it is no protection against anyone who wants to hide a change.
class ContentHash {
 public:
  ContentHash();
  ~ContentHash();
  ContentHash(const ContentHash&) = delete;
  ContentHash& operator=(const ContentHash&) = delete;
  void update(std::string_view bytes);
  std::uint64_t digest() const;
  // The hash of bytes all at hand: the digest they would give fed in any pieces.
  static std::uint64_t of(std::string_view bytes);

 private:
  void* state_;
};

// What a data file was when it was read: whether it was there, which file it was, and
// its size, modification time and hash. Its change time, and whether that time alone
// tells a later write (`settled`), serve the save's look at the file; two identities are
// the same file when the rest agrees.
struct FileIdentity {
  bool present = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t hash = 0;
  std::int64_t ctime_ns = 0;
  bool settled = false;
  bool operator==(const FileIdentity& o) const {
    return present == o.present && device == o.device && inode == o.inode && size == o.size &&
           mtime_ns == o.mtime_ns && hash == o.hash;
  }
};

// Whether a file's change time `ctime_ns`, seen by a stat at `now_ns` (both on the
// system's real-time clock), was far enough behind that any write to the file after the
// stat moves it on. A write stamps the file with the clock of its moment, read at the
// granularity of the clock's tick and of the file system: a write in the same tick as the
// last one before the stat would leave the time as it was. So the time must lie well
// behind the stat, and carry nanoseconds: a file system that keeps whole seconds (or
// coarser) stamps many writes alike, and one that is ahead of this clock proves nothing.
bool change_time_settled(std::int64_t ctime_ns, std::int64_t now_ns);

// The data files as load_all_stores found them, in the order of kDataFiles. A save that
// replaced them records the files it wrote.
extern std::array<FileIdentity, 3> loaded_files;


// ---- For the tools that work without the screen ----

// A fault of a data file as the tools report it: the line (0 for the file as a whole),
// the field (0 for none), the fault number and the reason (CP866).
struct FileFault {
  std::string file;
  int line = 0;
  int field = 0;
  int number = 0;
  std::string reason;
  // A fault of a line, in a file that looks like UTF-8 (Utf8Look): the messages add the
  // hint of utf8_hint().
  bool looks_utf8 = false;
};
// "FILE:LINE: поле F: reason (ошибка N)", or "FILE: reason (ошибка N)" for the file as a
// whole (CP866).
std::string describe_fault(const FileFault& fault);

// Whether bytes fed in pieces are UTF-8 text with letters beyond ASCII (Cyrillic, Greek,
// accented Latin): what an editor that writes UTF-8 makes of a data file, whose keywords
// and names are then no CP866 text. CP866 text of Russian words is almost never valid
// UTF-8. The files are looked at so only when they have faults of their lines already, so
// that loading and the check of valid files read every byte once.
class Utf8Look {
 public:
  // False once the bytes are no UTF-8: nothing more need be fed.
  bool feed(std::string_view bytes);
  // After the last piece.
  bool looks_utf8() const { return valid_ && due_ == 0 && letters_; }

 private:
  bool valid_ = true;
  bool letters_ = false;
  int due_ = 0;            // continuation bytes still due for `code_`
  std::uint32_t code_ = 0;
  std::uint32_t least_ = 0;  // the least code point of the sequence's length
};

// What the messages add for a file with faults that looks like UTF-8 (CP866): `says` that
// it does ("FILE похож на UTF-8, ..."), and the command that converts it into the data
// files' code page, the file replaced only when the conversion succeeded.
struct Utf8Hint {
  std::string says;
  std::string command;
};
Utf8Hint utf8_hint(const std::string& file);

// A load's outcome: what the file was, and its fault (the first malformed line, 1027 when
// the file cannot be read, 1030 when memory runs out).
struct StoreLoad {
  FileIdentity id;
  std::optional<FileFault> fault;
};

// Every fault and warning of one data file of a register, found with the parser of
// loading; nothing is kept. `unreadable` when it cannot be read (1027, 1030).
struct FileCheck {
  bool present = false;
  FileIdentity id;  // of the file read, its hash included
  std::optional<FileFault> unreadable;
  std::vector<CheckNote> notes;
  std::size_t records = 0;
  bool looks_utf8 = false;  // faults of its lines, and it looks like UTF-8 (Utf8Look)
};

// ---- A data file opened by the register set on disk ----
//
// The register set on disk opens, reads and looks at the files through its own system
// calls (disk/disk.h); what loading and checking make of the bytes is here.

// The reads of an open data file, like read(2): the bytes read, 0 at its end, -1 with
// errno set.
using ReadBytes = std::function<long(char* into, std::size_t size)>;

// What fstat tells of a file, as its identity (the hash not yet known); `settled` from
// the clock read now, just after the stat.
FileIdentity identity_of(const struct stat& st);

// The fault of a data file that is there but cannot be opened for reading (`error`), and
// of one that is no regular file (1027).
FileFault unreadable_file(const std::string& file, int error);
FileFault irregular_file(const std::string& file);

// Whether the bytes `read` gives, from where it stands to their end, read so (false when
// a read fails).
bool reads_look_utf8(const ReadBytes& read);
// The hash of the bytes `read` gives, from where it stands to their end, as a load
// hashes them; nothing when a read fails (errno then says why).
std::optional<std::uint64_t> hash_of_reads(const ReadBytes& read);
// Whether a file with faults of its lines looks like UTF-8, read again by the one who
// opened it (reads_look_utf8 of its reads from the start, say).
using LooksUtf8 = std::function<bool()>;

// Loading a regular data file the caller has opened (`id` is what its fstat gave; it
// comes back with the hash of the bytes read): every line becomes one record appended at
// the end of the store, in file order; the store is not emptied first. The first
// malformed line (1101-1109, naming the file and the line) or memory running out (1030)
// is given back as the fault; identity_or_fault() ends the run with it.
StoreLoad load_store(const std::string& file, const FileIdentity& id, const ReadBytes& read,
                     RecordStore<Supplier>& s, const LooksUtf8& looks_utf8);
StoreLoad load_store(const std::string& file, const FileIdentity& id, const ReadBytes& read,
                     RecordStore<Buyer>& s, const LooksUtf8& looks_utf8);
StoreLoad load_store(const std::string& file, const FileIdentity& id, const ReadBytes& read,
                     RecordStore<sup>& s, const LooksUtf8& looks_utf8);
// Checking a regular data file the caller has opened, as load_store reads it.
FileCheck check_open_file(const std::string& file, const FileIdentity& id, const ReadBytes& read,
                          Register which, const LooksUtf8& looks_utf8);

// Ends the run with the fault report of a load that failed; the file's identity when it
// did not.
FileIdentity identity_or_fault(const StoreLoad& load);

// ---- The screen of start-up loading ----

// The loading line of the main window when all three files were there.
inline constexpr const char* kLoadedLine = "*Базы загружены*";
// The read-only program's line instead, which stays under the main menu for the whole run.
inline constexpr const char* kViewingOnlyLine = "*Базы загружены только для просмотра*";

// What start-up shows and does once the three files are loaded (`loads` in the order of
// kDataFiles): the missing-file window once, at the first missing file, or `loaded_line`
// (CP866) at row 21, column `column` of the main window when all three are there; the
// first file in order that could not be loaded ends the run with its fault report.
// Records loaded_files.
void show_loaded(const std::array<StoreLoad, 3>& loads, const std::string& loaded_line, int column);

}  // namespace store
