/*
 * Draws the fixed message boxes over the current window through the console layer. A box function
 * opens its window, writes its lines at the cursor, sounds a tone where it has one, then blocks on
 * a key and removes the window, so opening and removing must stay paired on every path. Text is
 * converted from UTF-8 to CP866 before it is written, because a screen cell holds one CP866 byte.
 * The only state kept here is the key prompt.
 */
#include "boxes/boxes.h"

#include "console/console.h"
#include "text/cp866.h"

using namespace text::literals;

namespace boxes {
namespace {

void newlines(int n) {
  for (int i = 0; i < n; ++i) console::write_newline();
}

}  // namespace

// Leaves the new window open and current: the caller writes into it and must remove it itself.
void open_box(int number, int text_attr, int frame_attr, const std::string& title) {
  console::open_window(number, text_attr, frame_attr, title, 6, 18, 8, 40);
}

// Converted on the first call and shared by reference afterwards. The leading spaces indent the
// phrase inside a 40-column box; show_about writes it without them because it places the cursor
// itself.
const std::string& press_any_key() {
  static const std::string text = "        Нажмите на любую клавишу"_cp;
  return text;
}

void sound_menu_beep() { console::play_tone(5, 220); }

// Two tones in a row, the second longer and lower, which sets it apart from the single tone of
// sound_error_beep.
void sound_alarm_beep() {
  console::play_tone(20, 494);
  console::play_tone(30, 392);
}

void sound_error_beep() { console::play_tone(70, 294); }

void show_input_error_box() {
  open_box(16, 0x4A, 0x4F, "ОШИБКА ВВОДА"_cp);
  newlines(1);
  console::write_text("        Введите число от 0 до 6,"_cp);
  newlines(1);
  console::write_text("  соответствующее выбранному пункту"_cp);
  // The moves of 1 + 1 + 3 lines put the prompt five rows below where the cursor started, which
  // nearly fills a box of 8 rows.
  newlines(3);
  console::write_text(press_any_key());
  // The tone comes after the text because a tone also shows the screen: sounded earlier, it would
  // show an incomplete box.
  sound_alarm_beep();
  console::read_key();
  console::remove_window();
}

void show_error_box() {
  open_box(15, 0x4A, 0x4F, "ОШИБКА"_cp);
  console::set_cursor(2, 16);
  console::write_text("ОШИБКА"_cp);
  newlines(2);
  console::write_text(press_any_key());
  sound_error_beep();
  console::read_key();
  console::remove_window();
}

void show_done_box() {
  open_box(17, 0x1B, 0x5A, "ОК"_cp);
  console::set_cursor(2, 7);
  console::write_text("   ОПЕРАЦИЯ ВЫПОЛНЕНА"_cp);
  newlines(2);
  console::write_text(press_any_key());
  console::read_key();
  console::remove_window();
}

void show_view_only_box() {
  open_box(18, 0x1B, 0x5A, "ВНИМАНИЕ"_cp);
  newlines(1);
  console::write_text("  Базы открыты только для просмотра,"_cp);
  newlines(1);
  console::write_text("      изменить их здесь нельзя"_cp);
  newlines(3);
  console::write_text(press_any_key());
  sound_alarm_beep();
  console::read_key();
  console::remove_window();
}

bool ask_continue_input() {
  open_box(10, 0x2B, 0x78, "Вопрос"_cp);
  newlines(2);
  console::write_text("  Продолжить процесс ввода данных? "_cp);
  newlines(2);
  console::write_text("             [Д]а/[Н]ет"_cp);
  std::uint8_t key = console::read_key();
  // The order matters: once the question is removed the caller's window is current again, so the
  // clearing applies to that one. The key is kept in a variable because both calls come before the
  // answer is returned.
  console::remove_window();
  console::clear_window();
  return key != 0x8D;  // only the capital Н stops
}

void show_about() {
  console::open_window(3, 0x1B, 0x1E, "О системе..."_cp, 0, 0, 25, 80);
  newlines(2);
  console::write_text("                     Инфоpмационно-спpавочная система"_cp);
  newlines(2);
  console::write_text("                               Тарвел     "_cp);
  newlines(4);
  // Credits block, rows 8 to 14.
  static const char* const credits[] = {
      "                  Система ТАРВЕЛ, 2026 год",
      "",
      "        Справочник посреднической фирмы: поставщики и покупатели,",
      "        классифицирующая сеть производителей и регионов,",
      "        заключение контрактов в пакетном и интерактивном режиме.",
      "",
      "                  Разработано для оператора-посредника",
  };
  // The lines are stored as UTF-8 and converted one at a time; an empty string gives a blank row.
  for (const char* line : credits) {
    console::write_text(text::to_cp866(line));
    console::write_newline();
  }
  sound_menu_beep();
  console::set_cursor(22, 26);
  console::write_text("Нажмите на любую клавишу"_cp);
  console::read_key();
  console::remove_window();
}

}  // namespace boxes
