// The real terminal. The screen model stays the truth: this backend keeps a copy of
// what the terminal shows and sends only the cells that changed, just before the
// program waits (for a key, for a tone, or in the Ctrl-S pause). Keys arrive in the
// terminal's locale and are normalised by the key table (terminal_keys.h). Every way
// the run ends puts the terminal back as it was: the normal end and a fatal fault
// through finish(), SIGTERM/SIGHUP/SIGINT through a flag the wait loop notices, and a
// crash signal through the terminal's exit sequence, captured at start-up and written
// from the handler.

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>

#include "console/backends.h"
#include "console/terminal_keys.h"
#include "text/cp866.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace console {
namespace {

// ---------------------------------------------------------------------------------
// Restoring the terminal from a signal handler. Only async-signal-safe calls
// (write, tcsetattr, signal, raise) touch this from a handler.

struct CrashRestore {
  int in_fd = -1;
  int out_fd = -1;
  termios mode_at_start{};
  bool have_mode = false;
  char exit_sequence[512] = {};
  std::size_t exit_length = 0;
  // A terminal without an alternate screen keeps the last frame when the program ends:
  // it is cleared, and the cursor left at the top left, for the shell's prompt.
  char clear_sequence[64] = {};
  std::size_t clear_length = 0;
};

CrashRestore g_crash_restore;
volatile std::sig_atomic_t g_terminal_taken = 0;  // the terminal is in the program's mode
volatile std::sig_atomic_t g_stop_signal = 0;     // SIGTERM, SIGHUP or SIGINT received
int g_wake_pipe[2] = {-1, -1};                    // wakes the wait loop on such a signal

void on_stop_signal(int sig) {
  g_stop_signal = sig;
  int saved_errno = errno;
  char byte = 0;
  [[maybe_unused]] ssize_t ignored = write(g_wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

void on_crash_signal(int sig) {
  if (g_terminal_taken) {
    g_terminal_taken = 0;
    const CrashRestore& r = g_crash_restore;
    [[maybe_unused]] ssize_t ignored = write(r.out_fd, r.exit_sequence, r.exit_length);
    if (r.have_mode) tcsetattr(r.in_fd, TCSANOW, &r.mode_at_start);
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_signal_handlers() {
  if (pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_wake_pipe[0] = g_wake_pipe[1] = -1;

  struct sigaction stop {};
  stop.sa_handler = on_stop_signal;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = 0;  // no restart: a blocked wait must return and look at the flag
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &stop, nullptr);

  struct sigaction crash {};
  crash.sa_handler = on_crash_signal;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) sigaction(sig, &crash, nullptr);
}

// Appends a terminfo string without its padding marks ("$<5>"): the terminals this
// runs on need no delays.
template <std::size_t N>
void append_terminfo_string(char (&sequence)[N], std::size_t& length, const char* cap) {
  for (const char* p = cap; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    if (length < N) sequence[length++] = *p;
  }
}

const char* terminfo_string(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
  return value;
}

// What endwin would send: plain attributes and colours, the normal cursor, the keypad
// back in its usual mode, and the alternate screen left so the old content shows again.
// Without an alternate screen, the clearing follows.
void capture_exit_sequence() {
  CrashRestore& r = g_crash_restore;
  for (const char* name : {"sgr0", "op", "cnorm", "rmkx", "rmcup"}) {
    if (const char* cap = terminfo_string(name)) append_terminfo_string(r.exit_sequence, r.exit_length, cap);
  }
  bool has_alternate_screen = terminfo_string("smcup") != nullptr && terminfo_string("rmcup") != nullptr;
  const char* clear_string = terminfo_string("clear");
  if (!has_alternate_screen && clear_string != nullptr) {
    append_terminfo_string(r.clear_sequence, r.clear_length, clear_string);
    append_terminfo_string(r.exit_sequence, r.exit_length, clear_string);
  }
}

void restore_terminal() {
  if (!g_terminal_taken) return;
  g_terminal_taken = 0;
  endwin();
  const CrashRestore& r = g_crash_restore;
  if (r.clear_length > 0) [[maybe_unused]] ssize_t ignored = write(r.out_fd, r.clear_sequence, r.clear_length);
}

// ---------------------------------------------------------------------------------
// Colours: PC colour numbers have red in bit 2 and blue in bit 0, the terminal's the
// other way round; the bright bit 3 is the same.

enum class Palette { kNone, kEight, kSixteen };

int terminal_colour(int pc) { return (pc & 0b1010) | ((pc & 1) << 2) | ((pc >> 2) & 1); }

// With eight colours there are 64 pairs, pair 0 included; light grey on black (the
// PC's usual text) takes pair 0, which start-up paints in exactly those colours.
int eight_colour_pair(int fg, int bg) { return bg * 8 + (fg ^ 7); }

int sixteen_colour_pair(int fg, int bg) { return 1 + bg * 16 + fg; }

Palette set_up_colours() {
  if (!has_colors() || start_color() == ERR) return Palette::kNone;
  if (COLORS >= 16 && COLOR_PAIRS > 8 * 16) {
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 16; ++fg) {
        init_extended_pair(sixteen_colour_pair(fg, bg), terminal_colour(fg), terminal_colour(bg));
      }
    }
    return Palette::kSixteen;
  }
  if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 8; ++fg) {
        int pair = eight_colour_pair(fg, bg);
        if (pair != 0) init_extended_pair(pair, terminal_colour(fg), terminal_colour(bg));
      }
    }
    return Palette::kEight;
  }
  return Palette::kNone;
}

struct Look {
  attr_t attrs;
  int pair;
};

// How a PC attribute byte shows: 16 foreground colours directly where the terminal
// has them, otherwise bold for a bright foreground as on the Linux console.
Look look_of(std::uint8_t attr, Palette palette) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  attr_t attrs = (attr & 0x80) ? A_BLINK : A_NORMAL;
  switch (palette) {
    case Palette::kSixteen:
      return {attrs, sixteen_colour_pair(fg, bg)};
    case Palette::kEight:
      if (fg & 8) attrs |= A_BOLD;
      return {attrs, eight_colour_pair(fg & 7, bg)};
    case Palette::kNone:
      break;
  }
  if (fg & 8) attrs |= A_BOLD;
  if (bg != 0) attrs |= A_REVERSE;
  return {attrs, 0};
}

// ---------------------------------------------------------------------------------
// Keys with codes the terminal library assigns at run time.

int unused_key_code(const TerminalKeyTable& table) {
  for (int code = KEY_MAX + 1; code < KEY_MAX + 4096; ++code) {
    if (table.key_of_code.count(code) != 0) continue;
    char* bound = keybound(code, 0);
    if (bound == nullptr) return code;
    std::free(bound);
  }
  return 0;
}

// The code of a modified key: the one its terminfo entry gives, and the xterm
// sequence bound to it as well where no other key has that sequence.
int code_of_modified_key(const ModifiedKey& key, const TerminalKeyTable& table) {
  int code = 0;
  if (!key.terminfo_name.empty()) {
    if (const char* sequence = terminfo_string(key.terminfo_name.c_str())) code = key_defined(sequence);
  }
  int xterm_code = key_defined(key.xterm_sequence.c_str());
  if (code <= 0 && xterm_code > 0) return xterm_code;
  if (xterm_code == 0) {
    if (code <= 0) code = unused_key_code(table);
    if (code > 0) define_key(key.xterm_sequence.c_str(), code);
  }
  return code > 0 ? code : 0;
}

TerminalKeyTable build_key_table(int erase_char) {
  std::uint8_t kbs_byte = backspace_byte_of(terminfo_string("kbs"));
  TerminalKeyTable table = make_key_table(choose_backspace_byte(erase_char, kbs_byte), kbs_byte);
  for (const AlternateSequence& alternate : alternate_sequences()) {
    if (key_defined(alternate.sequence) == 0) define_key(alternate.sequence, alternate.code);
  }
  for (const ModifiedKey& key : modified_keys()) {
    // A sequence the entry already gives a key of fixed meaning keeps that meaning.
    if (int code = code_of_modified_key(key, table)) table.key_of_code.emplace(code, Key{key.scan, true});
  }
  return table;
}

// ---------------------------------------------------------------------------------

// One thing read from the terminal before decoding: a character or a key code.
struct RawInput {
  bool is_key_code;
  wint_t value;
};

// What a read gave: a key, a change of the terminal's size, or nothing yet.
struct Input {
  enum Kind { kNothing, kKey, kResize } kind = kNothing;
  Key key{0, false};
};

constexpr double kTicksPerSecond = 18.2;

class TerminalBackend final : public Backend {
 public:
  TerminalBackend(int in_fd, WINDOW* input, Palette palette, TerminalKeyTable keys)
      : in_fd_(in_fd), input_(input), keys_(std::move(keys)) {
    for (int attr = 0; attr < 256; ++attr) looks_[attr] = look_of(static_cast<std::uint8_t>(attr), palette);
  }

  ~TerminalBackend() override { restore_terminal(); }

  Key wait_key(const ScreenView& view) override { return *next_key(&view); }

  // Output polls very often (every few characters written), and looking at the terminal
  // costs a system call. So the terminal is looked at again only once kPollInterval has
  // passed since a look that found nothing, the clock itself being read only every
  // kPollsPerClockRead polls; a look that finds a key looks again at the next poll, since
  // more may be waiting. A key typed during output is thus seen within a few milliseconds
  // and kept as before; Ctrl-S pauses the output as soon as it is seen.
  std::optional<Key> poll_key() override {
    if (held_.empty() && !pushed_back_ && g_stop_signal == 0) {
      if (--polls_to_clock_read_ > 0) return std::nullopt;
      polls_to_clock_read_ = kPollsPerClockRead;
      const auto now = std::chrono::steady_clock::now();
      if (now < next_look_) return std::nullopt;
      next_look_ = now + kPollInterval;
    }
    std::optional<Key> key = next_key(nullptr);
    if (key) {
      next_look_ = {};
      polls_to_clock_read_ = 0;
    }
    return key;
  }

  void show(const ScreenView& view) override { present(view); }

  void tone(const ScreenView& view, int, int frequency, int ticks) override {
    if (frequency <= 40) return;
    present(view);
    beep();
    // Keys typed meanwhile stay in the terminal's input for the next read.
    pause_for(std::chrono::milliseconds(static_cast<long>(ticks * 1000 / kTicksPerSecond)));
  }

  void finish(const ScreenView&, int) override { restore_terminal(); }

 private:
  static bool fits() { return LINES >= kScreenRows && COLS >= kScreenCols; }

  // The next key for the program. With a view, shows it and waits; without one, only
  // looks. While the terminal is too small and shows the notice, keys typed are held
  // and come, in order, once the screen can be seen again.
  std::optional<Key> next_key(const ScreenView* view) {
    for (;;) {
      if (fits() && !held_.empty()) return take_held();
      if (view != nullptr) present(*view);
      Input input = next_input(view != nullptr);
      if (input.kind == Input::kNothing) return std::nullopt;
      if (input.kind == Input::kResize) continue;
      if (fits()) return input.key;
      held_.push_back(input.key);
    }
  }

  Key take_held() {
    Key key = held_.front();
    held_.pop_front();
    return key;
  }

  // Brings the terminal up to the screen model: the cells that changed since the last
  // time, and the visible cursor at the current window's cursor.
  void present(const ScreenView& view) {
    if (!fits()) {
      show_size_notice();
      return;
    }
    if (!mirror_valid_) {
      // After start-up or a resize: repaint everything, the rest of a larger terminal blank.
      werase(stdscr);
      clearok(stdscr, TRUE);
      for (int i = 0; i < kScreenRows * kScreenCols; ++i) draw_cell(i, view.cells[i]);
      mirror_valid_ = true;
    } else {
      for (int i = 0; i < kScreenRows * kScreenCols; ++i) {
        if (view.cells[i] != mirror_[i]) draw_cell(i, view.cells[i]);
      }
    }
    show_cursor(true);
    wmove(stdscr, clamp(view.cursor_row, kScreenRows), clamp(view.cursor_col, kScreenCols));
    wrefresh(stdscr);
  }

  static int clamp(int value, int limit) { return value < 0 ? 0 : value >= limit ? limit - 1 : value; }

  void draw_cell(int index, const Cell& cell) {
    mirror_[index] = cell;
    // Byte 0 shows as a blank, like every other byte through its PC glyph.
    wchar_t glyph[2] = {static_cast<wchar_t>(text::glyph_of(cell.ch)), L'\0'};
    const Look& look = looks_[cell.attr];
    cchar_t wide{};
    setcchar(&wide, glyph, look.attrs, 0, &look.pair);
    // The bottom-right cell cannot move the cursor on; the character is placed all the same.
    mvwadd_wch(stdscr, index / kScreenCols, index % kScreenCols, &wide);
  }

  void show_size_notice() {
    if (notice_shown_) return;
    werase(stdscr);
    clearok(stdscr, TRUE);
    show_cursor(false);
    wchar_t notice[64];
    std::swprintf(notice, sizeof notice / sizeof notice[0], L"Нужен терминал %dx%d, сейчас %dx%d", kScreenCols,
                  kScreenRows, COLS, LINES);
    mvwaddnwstr(stdscr, 0, 0, notice, COLS);
    wrefresh(stdscr);
    notice_shown_ = true;
    mirror_valid_ = false;
  }

  void show_cursor(bool visible) {
    if (cursor_visible_ == visible) return;
    curs_set(visible ? 1 : 0);
    cursor_visible_ = visible;
  }

  // The next key (or resize), decoded; `wait` blocks until there is one.
  Input next_input(bool wait) {
    for (;;) {
      std::optional<RawInput> raw = read_raw(wait);
      if (!raw) return {};
      if (raw->is_key_code) {
        if (raw->value == KEY_RESIZE) {
          mirror_valid_ = false;
          notice_shown_ = false;
          return {Input::kResize};
        }
        if (std::optional<Key> key = decode_key_code(keys_, static_cast<int>(raw->value))) {
          return {Input::kKey, *key};
        }
        continue;  // a key the system has no use for
      }
      if (raw->value == 27) return {Input::kKey, escape_or_alt()};
      if (std::optional<Key> key = decode_character(keys_, raw->value)) return {Input::kKey, *key};
    }
  }

  // Alt+letter arrives as ESC and the letter together; the terminal library has
  // already waited the escape delay for what follows ESC, so a letter that is not
  // there now was typed on its own.
  Key escape_or_alt() {
    std::optional<RawInput> next = read_raw(false);
    if (next && !next->is_key_code) {
      if (std::optional<Key> alt = decode_alt_letter(next->value)) return *alt;
    }
    pushed_back_ = next;
    return Key{27, false};
  }

  std::optional<RawInput> read_raw(bool wait) {
    if (pushed_back_) {
      RawInput raw = *pushed_back_;
      pushed_back_.reset();
      return raw;
    }
    for (;;) {
      stop_if_signalled();
      wint_t value = 0;
      int rc = wget_wch(input_, &value);
      if (rc == KEY_CODE_YES) return RawInput{true, value};
      if (rc == OK) return RawInput{false, value};
      if (!wait) return std::nullopt;
      wait_for_terminal();
    }
  }

  // Sleeps until the terminal has input or a signal arrives (a resize included). A
  // terminal that has gone away counts as a hang-up.
  void wait_for_terminal() {
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
    if (poll(fds, g_wake_pipe[0] >= 0 ? 2 : 1, -1) <= 0) return;
    if (fds[1].revents & POLLIN) drain_wake_pipe();
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) g_stop_signal = SIGHUP;
  }

  void pause_for(std::chrono::milliseconds duration) {
    auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
      stop_if_signalled();
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd wake{g_wake_pipe[0], POLLIN, 0};
      if (poll(&wake, g_wake_pipe[0] >= 0 ? 1 : 0, static_cast<int>(left.count())) > 0) drain_wake_pipe();
    }
  }

  static void drain_wake_pipe() {
    char bytes[16];
    while (read(g_wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
  }

  // SIGTERM, SIGHUP and SIGINT end the run here, outside the handler, with the
  // terminal restored and the status a shell expects of a signalled program.
  static void stop_if_signalled() {
    if (g_stop_signal != 0) end_run(128 + g_stop_signal);
  }

  int in_fd_;
  WINDOW* input_;  // a pad: reading a key from it never redraws the screen
  TerminalKeyTable keys_;
  Look looks_[256];
  ScreenImage mirror_{};
  bool mirror_valid_ = false;
  bool notice_shown_ = false;
  bool cursor_visible_ = false;
  std::optional<RawInput> pushed_back_;
  std::deque<Key> held_;  // typed while the terminal was too small
  static constexpr std::chrono::milliseconds kPollInterval{2};
  static constexpr int kPollsPerClockRead = 16;
  std::chrono::steady_clock::time_point next_look_{};
  int polls_to_clock_read_ = 0;
};

// The terminal's character set decides how Cyrillic is typed and shown. Numbers keep
// the C form whatever the locale, since screens and data files share one text form.
void choose_locale() {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  // A bare C locale (no LANG set) cannot carry Cyrillic; terminals today speak UTF-8.
  if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// A terminal that passed terminal_refusal() and still cannot be set up.
[[noreturn]] void fail_to_start(const char* why) {
  std::fprintf(stderr, "tarvel: %s\n", why);
  std::exit(2);
}

}  // namespace

std::unique_ptr<Backend> make_terminal_backend() {
  choose_locale();
  FILE* in = stdin;
  FILE* out = stdout;
  if (!isatty(fileno(in)) || !isatty(fileno(out))) fail_to_start("стандартный ввод или вывод — не терминал");
  CrashRestore& restore = g_crash_restore;
  restore.in_fd = fileno(in);
  restore.out_fd = fileno(out);
  restore.have_mode = tcgetattr(restore.in_fd, &restore.mode_at_start) == 0;

  // Ours before the terminal library's, so that it leaves these signals to us.
  install_signal_handlers();
  SCREEN* screen = newterm(nullptr, out, in);
  if (screen == nullptr) fail_to_start("тип терминала (TERM) неизвестен этой системе");
  set_term(screen);
  raw();
  noecho();
  nonl();
  set_escdelay(25);
  // Keys are read through a pad of one cell: reading from a window would first bring
  // the terminal up to that window, which may happen only when the program waits.
  WINDOW* input = newpad(1, 1);
  if (input == nullptr) {
    endwin();
    fail_to_start("библиотеке терминала не хватило памяти");
  }
  for (WINDOW* window : {stdscr, input}) {
    keypad(window, TRUE);
    meta(window, TRUE);
  }
  wtimeout(input, 0);
  Palette palette = set_up_colours();
  TerminalKeyTable keys = build_key_table(restore.have_mode ? restore.mode_at_start.c_cc[VERASE] : -1);
  capture_exit_sequence();
  g_terminal_taken = 1;
  std::atexit(restore_terminal);
  return std::make_unique<TerminalBackend>(restore.in_fd, input, palette, std::move(keys));
}

}  // namespace console
