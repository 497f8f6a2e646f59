// The journal: a header naming the data files it applies to (present, size and hash of
// each as loaded, with a checksum), then groups, each
//   'G', payload length (4 bytes), XXH3 of the payload (8 bytes), payload,
// the payload a sequence of entries
//   'A', register (1 byte), line length (4 bytes), the record's line without CR LF;
//   'R', register (1 byte), position in its store (8 bytes);
//   'I', register (1 byte), position (8 bytes), where it stood in each of the register's
//        two index chains (8 bytes each: the position of the record before it there, or
//        all ones but the last bit for none, all ones when not known), line length (4
//        bytes), the line: a record put back at that position by an undo or a redo;
//   'M', mark (1 byte: 'C' a change begins, 'U' an undo, 'Y' a redo, 'E' it ends), label
//        length (4 bytes), the change's label: the grouping of the entries that follow
//        into the changes the operator undoes and redoes. Entries outside any mark (a
//        journal written before marks were made) are one change together.
// Numbers are little-endian. A group whose length runs past the end of the file, or
// whose checksum does not match, was torn by a crash: it and whatever follows is dropped.

#include "disk/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <variant>

#include "disk/disk.h"
#include "disk/files.h"
#include "disk/history.h"
#include "store/datafile.h"
#include "store/datafile_parse.h"
#include "store/store.h"
#include "text/cp866.h"
#include "text/reasons.h"

namespace disk {
namespace {

constexpr std::string_view kMagic = "tarvel-journal 1\n";

void put(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool get(std::uint64_t& v, int bytes) {
    if (bytes_.size() - pos_ < static_cast<std::size_t>(bytes)) return false;
    v = 0;
    for (int i = 0; i < bytes; ++i) {
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    }
    pos_ += bytes;
    return true;
  }
  bool take(std::size_t n, std::string_view& out) {
    if (bytes_.size() - pos_ < n) return false;
    out = bytes_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  std::size_t pos() const { return pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

std::string header_text() {
  std::string out(kMagic);
  for (const store::FileIdentity& f : store::loaded_files) {
    put(out, f.present ? 1 : 0, 1);
    put(out, f.present ? f.size : 0, 8);
    put(out, f.present ? f.hash : 0, 8);
  }
  put(out, store::ContentHash::of(out), 8);
  return out;
}

using Record = decltype(JournalChange::record);
using Change = JournalChange;

struct Journal {
  int fd = -1;
  bool created = false;  // this run's journal file exists
  bool failed = false;
  bool told = false;  // the shell has been given failed_now
  std::string failure;
  std::string pending;  // the entries of the group being gathered
  // The mark that begins a change, an undo or a redo, written before its first entry: a
  // change that changes nothing leaves no trace. Whether it was written, for its end.
  std::string opening;
  bool opened = false;
  // Found at start-up.
  JournalRead found;
};
Journal journal;

void put_appended(std::string& out, store::Register reg, const std::string& line) {
  out += 'A';
  put(out, static_cast<std::uint64_t>(reg), 1);
  put(out, line.size(), 4);
  out += line;
}

void put_removed(std::string& out, store::Register reg, std::uint64_t position) {
  out += 'R';
  put(out, static_cast<std::uint64_t>(reg), 1);
  put(out, position, 8);
}

void put_inserted(std::string& out, store::Register reg, std::uint64_t position,
                  const std::array<std::uint64_t, 2>& hints, const std::string& line) {
  out += 'I';
  put(out, static_cast<std::uint64_t>(reg), 1);
  put(out, position, 8);
  for (std::uint64_t h : hints) put(out, h, 8);
  put(out, line.size(), 4);
  out += line;
}

constexpr std::string_view kMarkLetters = "CUYE";  // in the order of undo::Mark

void put_mark(std::string& out, undo::Mark mark, const std::string& label) {
  out += 'M';
  out += kMarkLetters[static_cast<std::size_t>(mark)];
  put(out, label.size(), 4);
  out += label;
}

std::string group_of(std::string_view payload) {
  std::string group = "G";
  put(group, payload.size(), 4);
  put(group, store::ContentHash::of(payload), 8);
  group += payload;
  return group;
}

// An entry follows: the mark of its change first.
void open_marked() {
  if (journal.opening.empty()) return;
  journal.pending += journal.opening;
  journal.opening.clear();
  journal.opened = true;
}

void note_appended(store::Register reg, const std::string& line) {
  if (journal.failed) return;
  open_marked();
  put_appended(journal.pending, reg, line);
}

void note_removed(store::Register reg, std::size_t position, const std::string&) {
  if (journal.failed) return;
  open_marked();
  put_removed(journal.pending, reg, position);
}

void note_inserted(store::Register reg, std::size_t position, const std::string& line,
                   const store::RegisterHints& hints) {
  if (journal.failed) return;
  open_marked();
  put_inserted(journal.pending, reg, position, {hints[0], hints[1]}, line);
}

void note_mark(undo::Mark mark, const std::string& label) {
  if (journal.failed) return;
  if (mark != undo::Mark::end) {
    journal.opening.clear();
    put_mark(journal.opening, mark, label);
    journal.opened = false;
    return;
  }
  if (journal.opened) put_mark(journal.pending, mark, "");
  journal.opening.clear();
  journal.opened = false;
}

Failure create_journal() {
  Descriptor d(create_exclusive(kJournal, data_mode()));
  if (d.fd < 0) return errno;
  journal.created = true;
  Failure f = write_all(d.fd, header_text());
  if (!f && system_calls().fsync(d.fd) != 0) f = errno;
  if (!f) f = flush_directory(".");
  if (!f) std::swap(journal.fd, d.fd);
  return f;
}

template <class R>
std::optional<Record> parse_record(std::string_view line) {
  R r;
  if (store::parse_line(line, r)) return std::nullopt;
  return Record{std::move(r)};
}

// The marks as the undo of the run takes them: an undo or a redo only with a change to
// take back (counted as the undo's stacks count them).
struct MarkCheck {
  enum class Open { none, change, undo, redo } open = Open::none;
  std::size_t undos = 0, redos = 0, steps = 0;
  void close() {
    if ((open == Open::change || open == Open::none) && steps > 0) {
      ++undos;
      redos = 0;
    } else if (open == Open::undo) {
      ++redos;
    } else if (open == Open::redo) {
      ++undos;
    }
    open = Open::none;
    steps = 0;
  }
  bool follows(undo::Mark mark) {
    close();
    switch (mark) {
      case undo::Mark::change: open = Open::change; return true;
      case undo::Mark::end: return true;
      case undo::Mark::undo:
        if (undos == 0) return false;
        --undos;
        open = Open::undo;
        return true;
      case undo::Mark::redo:
        if (redos == 0) return false;
        --redos;
        open = Open::redo;
        return true;
    }
    return false;
  }
  void step() { ++steps; }
};

// The groups of the journal after its header, each checked whole; false when a group
// that is whole holds something that cannot be a change of these stores.
bool read_groups(Reader& in, std::vector<Change>& changes, std::size_t& end) {
  MarkCheck marks;
  std::array<std::uint64_t, 3> sizes = {store::supplier_store.size(), store::buyer_store.size(),
                                        store::network_store.size()};
  end = in.pos();
  for (;;) {
    std::string_view mark, payload;
    std::uint64_t length = 0, check = 0;
    if (!in.take(1, mark) || mark != "G" || !in.get(length, 4) || !in.get(check, 8) ||
        !in.take(length, payload) || store::ContentHash::of(payload) != check) {
      return true;  // the end, or a torn last group
    }
    Reader p(payload);
    std::vector<Change> group;
    while (!p.at_end()) {
      std::string_view op;
      std::uint64_t reg = 0;
      if (p.take(1, op) && op == "M") {
        std::string_view letter, label;
        std::uint64_t n = 0;
        if (!p.take(1, letter) || kMarkLetters.find(letter) == std::string_view::npos ||
            !p.get(n, 4) || !p.take(n, label)) {
          return false;
        }
        Change c{store::Register::suppliers, false, {}, 0};
        c.mark = static_cast<undo::Mark>(kMarkLetters.find(letter));
        if (!marks.follows(*c.mark)) return false;
        c.label = label;
        group.push_back(std::move(c));
        continue;
      }
      if (op.empty() || !p.get(reg, 1) || reg > 2) return false;
      Change c{static_cast<store::Register>(reg), op == "A", {}, 0};
      marks.step();
      if (op == "A" || op == "I") {
        if (op == "I") {
          c.inserted = true;
          if (!p.get(c.position, 8) || c.position > sizes[reg] || !p.get(c.hints[0], 8) || !p.get(c.hints[1], 8)) {
            return false;
          }
        }
        std::uint64_t n = 0;
        std::string_view line;
        if (!p.get(n, 4) || !p.take(n, line)) return false;
        std::optional<Record> r = reg == 0   ? parse_record<store::Supplier>(line)
                                  : reg == 1 ? parse_record<store::Buyer>(line)
                                             : parse_record<store::sup>(line);
        if (!r) return false;
        c.record = std::move(*r);
        ++sizes[reg];
      } else if (op == "R") {
        if (!p.get(c.position, 8) || c.position >= sizes[reg]) return false;
        --sizes[reg];
      } else {
        return false;
      }
      group.push_back(std::move(c));
    }
    for (auto& c : group) changes.push_back(std::move(c));
    end = in.pos();
  }
}

// Applies one change; the history's count of the run's changes hears of it, and the
// undo of the run, through the stores' step hooks.
template <class R>
void apply(store::RecordStore<R>& s, Change& c) {
  const store::StepHooks& steps = store::detail::step_hooks;
  if (c.append || c.inserted) {
    const std::size_t position = c.inserted ? c.position : s.size();
    const typename store::RecordStore<R>::ChainHints hints = {c.hints[0], c.hints[1]};
    const R& added = c.inserted ? s.insert_at(position, std::move(std::get<R>(c.record)), &hints)
                                : s.append(std::move(std::get<R>(c.record)));
    count_appended(c.reg, store::detail::line_of(added));
    auto told = c.inserted ? steps.inserted : steps.appended;
    if (told != nullptr) told(c.reg, position);
    return;
  }
  const R& r = s.at_position(c.position);
  count_removed(c.reg, store::detail::line_of(r));
  if (steps.removed != nullptr) steps.removed(c.reg, c.position, &r);
  s.remove(r);
}

}  // namespace

void start_journal() {
  // Beside the history's count, which hears the changes in a slot of its own.
  store::set_change_hooks(store::Observer::journal, {note_appended, note_removed, note_inserted});
  undo::set_mark_hook(note_mark);
}

JournalSync sync_journal() {
  if (journal.failed) {
    journal.pending.clear();
    if (journal.told) return JournalSync::not_kept;
    journal.told = true;
    return JournalSync::failed_now;
  }
  if (journal.pending.empty()) return JournalSync::done;
  Failure f;
  if (journal.fd < 0) f = create_journal();
  if (!f) {
    f = write_all(journal.fd, group_of(journal.pending));
    if (!f && system_calls().fsync(journal.fd) != 0) f = errno;
  }
  journal.pending.clear();
  if (!f) return JournalSync::done;
  journal.failed = true;
  journal.told = true;
  journal.failure = text::to_cp866(text::system_reason(*f));
  if (journal.fd >= 0) system_calls().close(journal.fd);
  journal.fd = -1;
  return JournalSync::failed_now;
}

const std::string& journal_failure() { return journal.failure; }

JournalRead read_journal(std::string_view bytes) {
  JournalRead read;
  Reader in(bytes);
  std::string_view magic, body;
  if (!in.take(kMagic.size(), magic) || magic != kMagic) return read;
  std::string expected = header_text();
  std::uint64_t check = 0;
  if (!in.take(expected.size() - kMagic.size() - 8, body) || !in.get(check, 8) ||
      store::ContentHash::of(bytes.substr(0, in.pos() - 8)) != check) {
    return read;
  }
  if (bytes.substr(0, in.pos()) != expected) {
    read.verdict = JournalVerdict::foreign;
    return read;
  }
  if (!read_groups(in, read.changes, read.end)) {
    read.changes.clear();
    return read;
  }
  read.verdict = JournalVerdict::changes;
  return read;
}

void apply_journal(std::vector<JournalChange>& changes) {
  for (Change& c : changes) {
    if (c.mark) {
      undo::replay_mark(*c.mark, c.label);
      continue;
    }
    switch (c.reg) {
      case store::Register::suppliers: apply(store::supplier_store, c); break;
      case store::Register::buyers: apply(store::buyer_store, c); break;
      case store::Register::network: apply(store::network_store, c); break;
    }
  }
  // A change cut by the crash ends with the entries it made.
  undo::end_replay();
}

std::string journal_text(const std::vector<JournalChange>& changes) {
  std::string payload;
  for (const Change& c : changes) {
    if (c.mark) {
      put_mark(payload, *c.mark, c.label);
      continue;
    }
    if (c.inserted) {
      std::visit([&](const auto& r) { put_inserted(payload, c.reg, c.position, c.hints, store::detail::line_of(r)); },
                 c.record);
      continue;
    }
    if (!c.append) {
      put_removed(payload, c.reg, c.position);
      continue;
    }
    std::visit([&](const auto& r) { put_appended(payload, c.reg, store::detail::line_of(r)); }, c.record);
  }
  return header_text() + (payload.empty() ? std::string() : group_of(payload));
}

bool holds_no_change(std::string_view bytes) {
  if (bytes.size() > header_text().size()) return false;
  const std::size_t n = std::min(bytes.size(), kMagic.size());
  return bytes.substr(0, n) == kMagic.substr(0, n);
}

FoundJournal find_journal() {
  journal.found = JournalRead{};
  struct stat st {};
  // A journal that may be there but cannot be looked at is not taken for none: the
  // changes it may hold would be written over by the next run's journal.
  if (system_calls().lstat(kJournal, &st) != 0) return errno == ENOENT ? FoundJournal::none : FoundJournal::unreadable;
  std::optional<std::string> bytes = read_regular_file(kJournal, SIZE_MAX);
  if (!bytes) return FoundJournal::unreadable;
  if (holds_no_change(*bytes)) {
    // Cut by a crash right after it was made: empty, or its header alone or in part.
    remove_file(kJournal);
    flush_directory(".");
    return FoundJournal::none;
  }
  journal.found = read_journal(*bytes);
  switch (journal.found.verdict) {
    case JournalVerdict::foreign: return FoundJournal::foreign;
    case JournalVerdict::unreadable: return FoundJournal::unreadable;
    case JournalVerdict::changes: break;
  }
  if (journal.found.changes.empty()) {
    // Nothing whole in it: no work to bring back.
    remove_file(kJournal);
    return FoundJournal::none;
  }
  return FoundJournal::changes;
}

void replay_journal() {
  apply_journal(journal.found.changes);
  const std::size_t end = journal.found.end;
  journal.found = JournalRead{};
  // The journal goes on after its last whole group; a torn one is cut off.
  int fd = system_calls().open(kJournal, O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  journal.created = true;
  if (fd < 0 || system_calls().ftruncate(fd, static_cast<off_t>(end)) != 0 ||
      system_calls().lseek(fd, 0, SEEK_END) < 0) {
    // The changes brought back stand; those to come are not protected, which the next
    // sync says.
    journal.failed = true;
    journal.failure = text::to_cp866(text::system_reason(errno));
    if (fd >= 0) system_calls().close(fd);
    return;
  }
  journal.fd = fd;
}

std::string keep_journal_aside() {
  journal.found = JournalRead{};
  Kept kept = keep_aside(kJournal);
  if (kept.name.empty()) return "";
  remove_file(kJournal);
  flush_directory(".");
  return kept.name;
}

void discard_journal() {
  if (journal.fd >= 0) system_calls().close(journal.fd);
  if (journal.created) {
    remove_file(kJournal);
    flush_directory(".");
  }
  journal = Journal{};
}

// A journal kept aside that a save applies: the save removes it inside its commit.
std::string applied_journal;

std::string journal_path() {
  if (!applied_journal.empty()) return applied_journal;
  return journal.created ? kJournal : "";
}

void journal_saved() {
  if (journal.fd >= 0) system_calls().close(journal.fd);
  journal = Journal{};
}

KeptRun keep_run_journal_aside() {
  // Changes since the last key wait go in first, as at any wait.
  if (!journal.pending.empty()) sync_journal();
  // Every group was flushed as it was written: what the close could still fail on is
  // on the disk already.
  if (journal.fd >= 0) system_calls().close(journal.fd);
  journal.fd = -1;
  KeptRun kept;
  kept.whole = !journal.failed;
  kept.failure = journal.failure;
  if (journal.created) {
    Kept aside = keep_aside(kJournal);
    if (aside.name.empty()) {
      // It stays under its own name: the next start-up offers it.
      kept.aside = kJournal;
      kept.left_in_place = true;
    } else {
      remove_file(kJournal);
      flush_directory(".");
      kept.aside = aside.name;
    }
  }
  journal = Journal{};
  return kept;
}

std::optional<JournalOutline> outline_journal(std::string_view bytes) {
  Reader in(bytes);
  std::string_view magic;
  if (!in.take(kMagic.size(), magic) || magic != kMagic) return std::nullopt;
  JournalOutline outline;
  for (store::FileIdentity& f : outline.bound) {
    std::uint64_t present = 0;
    if (!in.get(present, 1) || present > 1 || !in.get(f.size, 8) || !in.get(f.hash, 8)) return std::nullopt;
    f.present = present == 1;
  }
  const std::size_t body = in.pos();
  std::uint64_t check = 0;
  if (!in.get(check, 8) || store::ContentHash::of(bytes.substr(0, body)) != check) return std::nullopt;
  // The entries of every whole group, counted as read_groups frames them.
  for (;;) {
    std::string_view mark, payload;
    std::uint64_t length = 0, sum = 0;
    if (!in.take(1, mark) || mark != "G" || !in.get(length, 4) || !in.get(sum, 8) ||
        !in.take(length, payload) || store::ContentHash::of(payload) != sum) {
      return outline;
    }
    Reader p(payload);
    while (!p.at_end()) {
      std::string_view op, line;
      std::uint64_t reg = 0, n = 0;
      if (p.take(1, op) && op == "M") {
        // A mark of the undo's grouping: no change.
        if (!p.get(reg, 1) || !p.get(n, 4) || !p.take(n, line)) return std::nullopt;
        continue;
      }
      if (op.empty() || !p.get(reg, 1) || reg > 2) return std::nullopt;
      if (op == "I" && (!p.get(n, 8) || !p.get(n, 8) || !p.get(n, 8))) return std::nullopt;
      if (op == "A" || op == "I") {
        if (!p.get(n, 4) || !p.take(n, line)) return std::nullopt;
      } else if (op != "R" || !p.get(n, 8)) {
        return std::nullopt;
      }
      ++outline.changes;
      ++outline.changes_of[reg];
    }
  }
}

void remove_journal_with_save(const std::string& path) { applied_journal = path; }

}  // namespace disk
