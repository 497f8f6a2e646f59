#include "shell/shell.h"

#include <vector>

#include "boxes/boxes.h"
#include "console/console.h"
#include "contracts/contracts.h"
#include "disk/disk.h"
#include "maintenance/maintenance.h"
#include "network/tables.h"
#include "shell/notices.h"
#include "store/datafile.h"
#include "store/store.h"
#include "text/cp866.h"
#include "undo/undo.h"

using namespace text::literals;

namespace shell {
namespace {

// Writes every line but the last followed by a newline, the last (the prompt) without.
void write_list(const std::vector<std::string>& lines) {
  // `lines` must hold at least one line, since back() below needs an element. Three lines give two
  // newlines, so the cursor stays right behind the prompt for the input.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    console::write_text(lines[i]);
    console::write_newline();
  }
  console::write_text(lines.back());
}

// Ctrl-Z or Ctrl-R at a menu's entry: the last change undone or redone, and a box that
// says which. The changed mark follows: with every change of the run undone, there is
// nothing to save.
void take_back_change(console::MenuKey key) {
  if (store::viewing_only()) {
    boxes::show_view_only_box();
    return;
  }
  const bool redo = key == console::MenuKey::redo;
  const std::optional<std::string> label = redo ? undo::redo_change() : undo::undo_change();
  if (!label) {
    show_nothing_to_undo_box(redo);
    return;
  }
  if (undo::at_start()) {
    while (store::remove_mark(store::kChangedMark)) {
    }
  } else if (!store::has_mark(store::kChangedMark)) {
    store::set_changed_mark();
  }
  show_undone_box(redo, *label);
}

// The number typed at a menu's entry; nothing for no number, and for Ctrl-Z or Ctrl-R,
// which are done at once (the window cleared, for the menu to be written again).
std::optional<std::int16_t> read_menu_choice() {
  const console::MenuEntry entry = console::read_menu_entry();
  if (entry.key == console::MenuKey::none) return entry.number;
  take_back_change(entry.key);
  console::clear_window();
  return std::nullopt;
}

// One submenu: full-screen window, menu beep once, list, choice, dispatch.
struct Submenu {
  int number;
  int text_attr;
  int frame_attr;
  std::string title;
  int newlines_before;
  int first_row;
  std::vector<std::string> lines;
  // The highest number accepted. It is passed to `dispatch` like the others before the loop ends,
  // so that function must cope with it.
  std::int16_t exit_number;
  void (*dispatch)(std::int16_t);
  bool changes_stores = false;  // its choices but the exit change the registers
};

void run_submenu(const Submenu& menu) {
  console::open_window(menu.number, menu.text_attr, menu.frame_attr, menu.title, 0, 0, 25, 80);
  boxes::sound_menu_beep();
  for (;;) {
    for (int i = 0; i < menu.newlines_before; ++i) console::write_newline();
    console::set_cursor(menu.first_row, 0);
    write_list(menu.lines);
    const std::optional<std::int16_t> choice = read_menu_choice();
    if (!choice) continue;
    console::clear_window();
    if (*choice < 1 || *choice > menu.exit_number) continue;
    if (menu.changes_stores && *choice != menu.exit_number && store::viewing_only()) {
      boxes::show_view_only_box();
    } else {
      menu.dispatch(*choice);
    }
    console::clear_window();
    if (*choice == menu.exit_number) break;
  }
  console::remove_window();
}

std::vector<std::string> cp_lines(std::initializer_list<const char*> lines) {
  std::vector<std::string> out;
  for (const char* l : lines) out.push_back(text::to_cp866(l));
  return out;
}

std::optional<DeclinedSave> declined_save_of_run;


// Before every wait for a key: the changes so far go into the journal.
void protect_changes() {
  if (disk::sync_journal() == disk::JournalSync::failed_now) {
    show_journal_failed_box(disk::journal_failure());
  }
}

// A journal left by a run that ended without saving: its changes come back on request.
void restore_unsaved_changes() {
  disk::FoundJournal found = disk::find_journal();
  if (found == disk::FoundJournal::none) return;
  if (found != disk::FoundJournal::changes) {
    show_journal_kept_aside_box(found == disk::FoundJournal::foreign, disk::keep_journal_aside());
  } else if (ask_restore_changes()) {
    disk::replay_journal();
    // Changes all undone before the crash leave nothing to save, as they did then.
    if (!undo::at_start()) store::set_changed_mark();
  } else {
    disk::keep_journal_aside();
  }
}

// The read-only program at the main menu: a save of the working program since the
// registers were loaded is loaded now, and the row below the read-only mark says so.
void take_newer_save() {
  if (!disk::saved_since_read() || !disk::reload_register_set()) return;
  console::set_cursor(22, 9);
  console::write_text("*Загружена новая версия баз, сохранённая другой программой*"_cp);
}

// The read-only mark, where start-up put it, drawn with the menu every time: the window
// is cleared after each choice, and the operator must see at every choice that nothing
// can be changed.
void show_viewing_only_mark() {
  static const std::string mark = text::to_cp866(store::kViewingOnlyLine);
  console::set_cursor(21, 20);
  console::write_text(mark);
}

}  // namespace

void run_system(disk::Access access) {
  console::open_window(1, 0x1A, 0x5E, "СИСТЕМА ТАРВЕЛ"_cp, 0, 0, 25, 80);
  console::clear_window();
  if (access == disk::Access::view_only) {
    // Beside a working program: its interrupted save and its journal are its own.
    store::open_for_viewing_only();
    disk::load_all_stores(access);
    run_main_menu();
    return;
  }
  std::string history_problem;
  if (auto problem = disk::recover_interrupted_save(&history_problem)) console::fatal_fault(2001, *problem);
  disk::load_all_stores(access);
  // The history never stops a start-up: the interrupted save stands without its generation.
  if (!history_problem.empty()) show_history_failed_box(history_problem);
  disk::count_changes();
  undo::start_recording();
  restore_unsaved_changes();
  disk::start_journal();
  console::set_key_wait_hook(protect_changes);
  run_main_menu();
}

void run_main_menu() {
  static const std::vector<std::string> lines = cp_lines({
      "                           0 - О системе...  ",
      "                           1 - Корректировка данных",
      "                           2 - Уничтожение записей",
      "                           3 - Просмотр баз данных",
      "                           4 - Заключение договоров",
      "                           5 - Интерактивный режим",
      "                           6 - Выход из программы",
      "                           =>",
  });
  for (;;) {
    if (store::viewing_only()) {
      take_newer_save();
      show_viewing_only_mark();
    }
    console::set_cursor(7, 0);
    write_list(lines);
    const std::optional<std::int16_t> choice = read_menu_choice();
    if (!choice) continue;
    console::clear_window();
    bool leave = dispatch_main_choice(*choice);
    console::clear_window();
    if (leave) break;
  }
  console::remove_window();
}

bool dispatch_main_choice(std::int16_t choice) {
  switch (choice) {
    case 0: boxes::show_about(); break;
    case 1: run_edit_menu(); break;
    case 2: run_delete_menu(); break;
    case 3: run_view_menu(); break;
    case 4:
      // Both stores are emptied first, so conclude_contracts does not start on records left by an
      // earlier choice 4.
      store::remove_all_records(store::best_store);
      store::remove_all_records(store::best2_store);
      contracts::conclude_contracts();
      break;
    case 5: run_interactive_menu(); break;
    case 6: return check_exit();
    default: boxes::show_input_error_box(); break;
  }
  return false;
}

void run_edit_menu() {
  // Built at the first call and reused afterwards. The closing `true` is changes_stores, which
  // makes choices 1 to 4 refuse in view-only mode while 5 still leaves.
  static const Submenu menu{4, 0x1A, 0x30, "Коppектировка данных"_cp, 2, 9,
                            cp_lines({
                                "                     1 - Изменение данных по поставщикам",
                                "                     2 - Изменение данных по покупателям",
                                "                     3 - Добавление данных по поставщикам",
                                "                     4 - Добавление данных по покупателям",
                                "                     5 - Выход в главное меню",
                                "                         =>",
                            }),
                            5, maintenance::edit_entry, true};
  run_submenu(menu);
}

void run_delete_menu() {
  static const Submenu menu{5, 0x30, 0x6B, "Уничтожение записей"_cp, 0, 7,
                            cp_lines({
                                "                    1 - Удаление из базы данных поставщиков",
                                "                    2 - Удаление из базы данных покупателей",
                                "                    3 - Удаление из классифицирующей сети",
                                "                    4 - Выход",
                                "                    => ",
                            }),
                            4, maintenance::delete_entry, true};
  run_submenu(menu);
}

void run_view_menu() {
  // changes_stores keeps its default false, so these choices also work in view-only mode.
  static const Submenu menu{6, 0x1E, 0x1A, "Просмотp баз данных"_cp, 2, 7,
                            cp_lines({
                                "                    1 - Просмотр базы данных по поставщикам",
                                "                    2 - Просмотр базы данных по покупателям",
                                "                    3 - Просмотр связей в классифицирующей сети",
                                "                    4 - Выход в главное меню",
                                "                    =>",
                            }),
                            4, network::show_view};
  run_submenu(menu);
}

void run_interactive_menu() {
  static const Submenu menu{4, 0x1A, 0x30, "Заключение договоров в интерактивном режиме"_cp, 2, 9,
                            cp_lines({
                                "                              1 - Поиск поставщика",
                                "                              2 - Поиск покупателя",
                                "                              3 - Выход",
                                "                              =>",
                            }),
                            3, contracts::interactive_search};
  run_submenu(menu);
}

const std::optional<DeclinedSave>& declined_save() { return declined_save_of_run; }

bool check_exit() {
  if (store::viewing_only()) return true;  // nothing was changed, nothing to ask
  // Without a mark there is nothing to save, so the journal goes and the run ends without a
  // question.
  if (!store::remove_mark(store::kChangedMark)) {
    disk::discard_journal();
    return true;
  }
  // True covers both a finished save and a refusal. After a failed save the journal is not
  // discarded here, and the mark taken above must be put back, or the next choice 6 would leave
  // without asking.
  if (ask_save_changes()) return true;
  // Nothing was saved: the changes stay marked, for the next choice 6.
  store::set_changed_mark();
  return false;
}

namespace {

// A save that failed for want of room where the history holds some: on the operator's Д,
// the oldest versions go one by one until the save fits or none is left.
disk::SaveResult make_room_and_save(disk::SaveResult failed) {
  const std::uint64_t room = disk::history_room();
  if (room == 0 || !ask_remove_old_versions(room)) return failed;
  disk::SaveResult result = failed;
  while (!result.saved && result.no_room) {
    if (!disk::remove_oldest_generation()) break;
    result = disk::save_register_set();
    for (const disk::KeptAside& kept : result.kept_aside) show_kept_aside_box(kept);
  }
  return result;
}

}  // namespace

bool ask_save_changes() {
  open_yes_no_question("Сохранение изменений"_cp, "        Сохранить произведённые "_cp,
                       "         изменения на диске?"_cp);
  std::uint8_t key = console::read_key();
  console::remove_window();
  console::clear_window();
  if (key != 0x84) {  // only the capital Д saves
    // Nothing of the run is thrown away: its journal is kept aside, to be applied later.
    DeclinedSave declined{disk::keep_run_journal_aside(), 0};
    // A run whose changes changed no record (a branch deletion that found nothing) has
    // nothing to keep and nothing to tell.
    if (declined.kept.aside.empty() && declined.kept.whole) return true;
    if (!declined.kept.aside.empty() && !declined.kept.left_in_place) {
      const std::vector<disk::KeptJournal> kept = disk::list_kept_journals();
      for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].name == declined.kept.aside) declined.number = i + 1;
      }
    }
    declined_save_of_run = declined;
    return true;
  }
  disk::SaveResult result = disk::save_register_set();
  for (const disk::KeptAside& kept : result.kept_aside) show_kept_aside_box(kept);
  if (!result.saved && result.no_room) result = make_room_and_save(result);
  if (!result.saved) show_save_failed_box(result);
  if (result.saved && !result.history_failure.empty()) show_history_failed_box(result.history_failure);
  // The generation that was the newest before becomes differences as the program exits.
  if (result.saved && !result.generation.empty()) disk::compact_history_at_exit();
  return result.saved;
}

}  // namespace shell
