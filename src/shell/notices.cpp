/*
 * Builds and shows the modal boxes with which saving, the journal and undo report to the operator
 * or ask a question. A notice is put together as CP866 paragraphs; show_text_box wraps and draws
 * them, and the calling function then waits for a key and removes the window. Questions take
 * another path: open_yes_no_question only draws and sounds the alarm, and whoever called it reads
 * the answer. An opened box stays up until remove_window, so each path that opens one must end
 * with exactly one removal. Nothing is kept here between calls.
 */
#include "shell/notices.h"

#include <string_view>
#include <vector>

#include "boxes/boxes.h"
#include "console/console.h"
#include "text/cp866.h"

using namespace text::literals;

namespace shell {
namespace {

constexpr int kTextWidth = 36;  // the box's interior less a column on each side

// Breaks CP866 text into rows of at most kTextWidth bytes, at blanks where it can.
std::vector<std::string> wrap(std::string_view text) {
  std::vector<std::string> rows;
  while (text.size() > static_cast<std::size_t>(kTextWidth)) {
    // The search includes index 36, so a blank just past a full row still counts. "Базы сохранены,
    // но прежняя их версия не..." has its blank at 36 and gives a first row of exactly 36 bytes.
    std::size_t cut = text.rfind(' ', kTextWidth);
    // A blank at index 0 would yield an empty row, so it is treated like no blank at all and the
    // word is split at the full width. In CP866 a byte is a character, so the split cannot halve a
    // letter.
    if (cut == std::string_view::npos || cut == 0) cut = kTextWidth;
    rows.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
    // Drops only the blank the row was broken at; further blanks stay and indent the next row.
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  if (!text.empty()) rows.emplace_back(text);
  return rows;
}

// A box of the message boxes' size: up to four rows of text from row 1, the key prompt
// on row 5.
void show_text_box(int number, int text_attr, int frame_attr, const std::string& title,
                   const std::vector<std::string>& paragraphs) {
  boxes::open_box(number, text_attr, frame_attr, title);
  int row = 1;
  for (const std::string& paragraph : paragraphs) {
    for (const std::string& line : wrap(paragraph)) {
      // Leaves only the inner loop, but row stays at 5, so later paragraphs draw nothing either.
      // Text beyond four rows is silently dropped, which keeps row 5 free for the prompt.
      if (row > 4) break;
      console::set_cursor(row++, 1);
      console::write_text(line);
    }
  }
  console::set_cursor(5, 0);
  console::write_text(boxes::press_any_key());
}

}  // namespace

void show_save_failed_box(const disk::SaveResult& result) {
  // A save stopped after it was decided is completed by the next save or start-up, which
  // finds its commit record: the files on disk are then the new ones.
  if (result.decided) {
    // The two fixed paragraphs fit one row each, which leaves two rows for the file and its
    // reason.
    show_text_box(18, 0x4A, 0x4F, "ОШИБКА"_cp,
                  {"Сохранение прервано, завершится при"_cp, "следующем сохранении или запуске."_cp,
                   "Файл "_cp + result.file + ": "_cp + result.reason});
  } else {
    show_text_box(18, 0x4A, 0x4F, "ОШИБКА"_cp,
                  {"Базы не сохранены, файлы на диске"_cp, "остались прежними."_cp,
                   "Файл "_cp + result.file + ": "_cp + result.reason});
  }
  boxes::sound_error_beep();
  console::read_key();
  console::remove_window();
}

void show_kept_aside_box(const disk::KeptAside& kept) {
  show_text_box(18, 0x1B, 0x5A, "ВНИМАНИЕ"_cp,
                {"Файл "_cp + kept.file + " изменён на диске после загрузки. Его версия сохранена как"_cp,
                 kept.aside});
  boxes::sound_alarm_beep();
  console::read_key();
  console::remove_window();
}

void show_history_failed_box(const std::string& reason) {
  show_text_box(18, 0x1B, 0x5A, "ВНИМАНИЕ"_cp,
                {"Базы сохранены, но прежняя их версия не сохранена в истории:"_cp, reason});
  boxes::sound_alarm_beep();
  console::read_key();
  console::remove_window();
}

void show_journal_failed_box(const std::string& reason) {
  show_text_box(18, 0x4A, 0x4F, "ВНИМАНИЕ"_cp,
                {"Журнал изменений не записывается ("_cp + reason + ")."_cp,
                 "Изменения не защищены, пока они не сохранены."_cp});
  boxes::sound_alarm_beep();
  console::read_key();
  console::remove_window();
}

void open_yes_no_question(const std::string& title, const std::string& first,
                          const std::string& second) {
  boxes::open_box(17, 0x4A, 0x4F, title);
  console::write_newline();
  console::write_text(first);
  console::write_newline();
  console::write_text(second);
  console::write_newline();
  console::write_newline();
  console::write_text("             [Д]а/[Н]ет"_cp);
  boxes::sound_alarm_beep();
}

namespace {

// A size as the operator reads it: "340 КБ", "12,5 МБ", "1,2 ГБ".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKilo = 1024, kMega = kKilo * 1024, kGiga = kMega * 1024;
  // Rounds up, so a single byte reads as 1 КБ and only zero reads as 0 КБ.
  if (bytes < kMega) return std::to_string((bytes + kKilo - 1) / kKilo) + " КБ"_cp;
  const std::uint64_t unit = bytes < kGiga ? kMega : kGiga;
  // Integer tenths of the unit, rounded to nearest: 13107200 bytes give 125, printed as "12,5 МБ".
  const std::uint64_t tenths = (bytes * 10 + unit / 2) / unit;
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + (unit == kMega ? " МБ"_cp : " ГБ"_cp);
}

}  // namespace

bool ask_remove_old_versions(std::uint64_t room) {
  open_yes_no_question("Нет места на диске"_cp, " История версий занимает "_cp + size_text(room) + ".",
                       " Удалить старые, пока базы не войдут?"_cp);
  const std::uint8_t key = console::read_key();
  console::remove_window();
  return key == 0x84;  // only the capital Д removes
}

bool ask_restore_changes() {
  open_yes_no_question("Восстановление изменений"_cp, "   Есть изменения, не сохранённые"_cp,
                       "     в прошлый раз. Вернуть их?"_cp);
  // Zero is neither answer, so the loop reads at least one key; small letters are passed over too.
  std::uint8_t key = 0;
  while (key != 0x84 && key != 0x8D) key = console::read_key();  // only Д or Н answers
  console::remove_window();
  return key == 0x84;
}

void show_journal_kept_aside_box(bool foreign, const std::string& aside) {
  std::string what = foreign ? "Журнал изменений не подходит к файлам на диске и не применён."_cp
                             : "Журнал изменений не читается и не применён."_cp;
  std::vector<std::string> lines = {what};
  if (aside.empty()) {
    lines.push_back("Он оставлен на месте."_cp);
  } else {
    // The message above wraps to two rows, so this line takes the third and the name the fourth.
    lines.push_back("Он сохранён как"_cp);
    lines.push_back(aside);
  }
  show_text_box(18, 0x1B, 0x5A, "ВНИМАНИЕ"_cp, lines);
  boxes::sound_alarm_beep();
  console::read_key();
  console::remove_window();
}

void show_undone_box(bool redone, const std::string& label) {
  // Each line of the label starts a row: the operation, then the record's firm.
  std::vector<std::string> paragraphs;
  std::string_view rest = label;
  for (std::size_t cut; (cut = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(cut + 1)) {
    paragraphs.emplace_back(rest.substr(0, cut));
  }
  // Runs even when the label has no line break or is empty, so front() below has an element to
  // prefix.
  paragraphs.emplace_back(rest);
  paragraphs.front().insert(0, redone ? "Повторено: "_cp : "Отменено: "_cp);
  show_text_box(17, 0x1B, 0x5A, redone ? "ПОВТОР"_cp : "ОТМЕНА"_cp, paragraphs);
  console::read_key();
  console::remove_window();
}

void show_nothing_to_undo_box(bool redo) {
  show_text_box(15, 0x4A, 0x4F, "ОШИБКА"_cp,
                {redo ? "Нечего повторять: ни одно изменение не отменено."_cp
                      : "Нечего отменять: изменений в этом сеансе нет."_cp});
  boxes::sound_error_beep();
  console::read_key();
  console::remove_window();
}

}  // namespace shell
