// Whether the real terminal can carry the system, looked up before anything is drawn:
// the terminal database is read, the terminal itself is not touched.

#include <unistd.h>

#include <cstdlib>

#include "console/backends.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace console {
namespace {

bool has_string(const char* name) {
  char* value = tigetstr(name);
  return value != nullptr && value != reinterpret_cast<char*>(-1);
}

}  // namespace

std::optional<std::string> terminal_refusal() {
  if (!isatty(STDIN_FILENO)) return "стандартный ввод — не терминал";
  if (!isatty(STDOUT_FILENO)) return "стандартный вывод — не терминал";
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    return "тип терминала не задан (переменная TERM пуста)";
  }
  const std::string name = std::string("«") + term + "»";
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    return "тип терминала " + name + " (TERM) неизвестен этой системе";
  }
  // The system places text anywhere on the screen: a terminal that cannot move the
  // cursor there (dumb, a printing terminal) would show it as a jumble.
  bool addressable = has_string("cup") && tigetflag("hc") <= 0;
  del_curterm(cur_term);
  if (!addressable) return "терминал " + name + " не умеет ставить курсор в любое место экрана";
  return std::nullopt;
}

}  // namespace console
