// The fault report: the last thing a run shows when it cannot go on.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/internal.h"
#include "text/cp866.h"

using namespace text::literals;

namespace console {

std::string fault_message(int number) {
  switch (number) {
    case 1000: return "Окно не помещается на экране"_cp;
    case 1001: return "Курсор за пределами окна"_cp;
    case 1015: return "Недопустимый номер окна"_cp;
    case 1016: return "Слишком много открытых окон"_cp;
    case 5101: return "Нет открытого окна"_cp;
    case 1027: return "Файл данных не открывается"_cp;
    case 1030: return "Не хватает памяти для загрузки базы"_cp;
    case 1101: return "Ошибка в целом числе в файле данных"_cp;
    case 1102: return "Ошибка в вещественном числе в файле данных"_cp;
    case 1103: return "Строка в файле данных не начинается с кавычки"_cp;
    case 1107: return "Неверное ключевое слово в файле данных"_cp;
    case 1108: return "Нет открывающей скобки в файле данных"_cp;
    case 1109: return "Нет запятой или закрывающей скобки в файле данных"_cp;
    case 2001: return "Ошибка записи на диск"_cp;
    case 2002: return "Файлы данных меняются во время чтения"_cp;
    default: return "Неизвестная ошибка"_cp;
  }
}

namespace {

std::string header_of(int number) { return "Фатальная ошибка "_cp + std::to_string(number); }

// Writes straight onto the whole screen, frames ignored: each newline (and each wrap
// past column 79) scrolls all 25 rows up by one.
class ReportWriter {
 public:
  explicit ReportWriter(Position& cursor) : cursor_(cursor) {}

  void newline() {
    for (int r = 0; r + 1 < kScreenRows; ++r)
      for (int c = 0; c < kScreenCols; ++c) cell_at(r, c) = cell_at(r + 1, c);
    for (int c = 0; c < kScreenCols; ++c) cell_at(kScreenRows - 1, c) = Cell{};
    cursor_.col = 0;
  }

  void write(std::string_view text) {
    for (char ch : text) {
      if (ch == '\r') continue;
      if (ch == '\n') {
        newline();
        continue;
      }
      if (cursor_.col >= kScreenCols) newline();
      cell_at(cursor_.row, cursor_.col) = Cell{static_cast<std::uint8_t>(ch), 7};
      ++cursor_.col;
    }
  }

 private:
  Position& cursor_;
};

// The report for standard error: the lines the screen shows (number, message, the
// detail naming the file, line and field at fault).
std::string report_text(int number, std::string_view detail) {
  std::string report;
  auto add_line = [&](std::string_view line) { report += text::to_utf8(line) + "\n"; };
  add_line(header_of(number));
  add_line(fault_message(number));
  // The detail may run over several lines of its own.
  while (!detail.empty()) {
    std::size_t end = detail.find('\n');
    add_line(detail.substr(0, end));
    detail = end == std::string_view::npos ? std::string_view{} : detail.substr(end + 1);
  }
  return report;
}

}  // namespace

void fatal_fault(int number, std::string_view detail) {
  ConsoleState& s = state();
  // A fault while the report is being shown must not report again.
  if (s.reporting_fault) end_run(1);
  s.reporting_fault = true;
  s.fault_report = report_text(number, detail);
  if (!s.backend) end_run(1);

  s.report_cursor = Position{kScreenRows - 1, 0};
  ReportWriter out(*s.report_cursor);
  out.newline();
  out.write(header_of(number));
  out.newline();
  out.write(fault_message(number));
  if (!detail.empty()) {
    out.newline();
    out.write(detail);
  }
  out.newline();
  out.write("Press the SPACE bar");
  if (s.report_cursor->col >= kScreenCols) s.report_cursor->col = kScreenCols - 1;
  s.backend->wait_key(current_view());
  end_run(1);
}

}  // namespace console
