// Undo and redo at the menus' entries: the boxes that name the change undone or redone,
// the error box when there is none, the refusal of a read-only program; every kind of
// change undone puts the files back byte for byte and leaves nothing to save, redone it
// saves what the change itself saves; a branch whose producer lies in two regions comes
// back link by link in its places; and across a kill the recovery gives back the same
// stacks, from a journal of this program and from one written before changes were marked.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "disk/journal.h"
#include "store/datafile.h"
#include "store/store.h"
#include "support/registers.h"
#include "support/screen_run.h"

namespace {

namespace fs = std::filesystem;
using screen_test::run;

const std::vector<std::string> kUndoSuppliers = {
    R"(поставщик(1,"Alpha","Sugar","Plant 3",10,500,12.5,7))",
    R"(поставщик(5,"ООО Сладкий дом","Sugar","Plant 3",10,500,11,3))",
    R"(поставщик(9,"Omega","Salt","Mine",1,2,3,4))"};
const std::vector<std::string> kUndoBuyers = {R"(покупатель(2,"Beta","Sugar","North",20,14,10))",
                                          R"(покупатель(3,"Kappa","Tea","North",20,14,10))"};
// Plant 3 lies in two regions, North (under Россия) and Europe.
const std::vector<std::string> kUndoLinks = {
    R"(sup("производитель","Россия"))", R"(sup("Россия","North"))", R"(sup("North","Plant 3"))",
    R"(sup("производитель","Europe"))", R"(sup("Europe","Plant 3"))", R"(sup("Россия","South"))",
    R"(sup("South","Mine"))",           R"(sup("Europe","Mine 2"))"};

screen_test::Setup undo_registers() { return screen_test::with_files(kUndoSuppliers, kUndoBuyers, kUndoLinks); }

const char* const kUndoFiles[] = {"kurs1.dat", "kurs2.dat", "web.dat"};

// The box of the message boxes' place: its title row and interior rows 1-5, trimmed.
std::vector<std::string> undo_box(const screen_test::Run& r) {
  std::vector<std::string> rows;
  rows.push_back(r.text(6, 18, 40));
  for (int row = 8; row <= 12; ++row) {
    std::string text = r.text(row, 19, 38);
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

TEST(UndoBoxes, NameTheChangeUndoneAndRedone) {
  const std::string deleted = "2{Enter}1{Enter}5{Enter}x";
  auto undone = run(deleted + "{Ctrl-Z}", undo_registers());
  EXPECT_EQ(undo_box(undone), (std::vector<std::string>{"┌────────────────ОТМЕНА────────────────┐",
                                                   " Отменено: удаление поставщика 5",
                                                   " \"ООО Сладкий дом\"", "", "",
                                                   "        Нажмите на любую клавишу"}))
      << undone.dump();
  EXPECT_EQ(undone.attr(9, 20), 0x1B);
  EXPECT_EQ(undone.attr(6, 18), 0x5A);
  auto redone = run(deleted + "{Ctrl-Z}x{Ctrl-R}", undo_registers());
  EXPECT_EQ(undo_box(redone)[1], " Повторено: удаление поставщика 5") << redone.dump();
  // Any key closes the box, and the submenu stands as it was drawn.
  auto closed = run(deleted + "{Ctrl-Z}x", undo_registers());
  EXPECT_EQ(screen_test::interior(closed, 7), "                    1 - Удаление из базы данных поставщиков")
      << closed.dump();
  EXPECT_EQ(closed.text(6, 18, 40), std::string(40, ' ')) << closed.dump();
}

TEST(UndoBoxes, NothingToUndoOrRedoSoundsTheErrorTone) {
  struct Case {
    const char* keys;
    const char* line;
  } cases[] = {
      {"{Ctrl-Z}", " Нечего отменять: изменений в этом"},
      {"{Ctrl-R}", " Нечего повторять: ни одно изменение"},
      // Everything undone, then once more; a new change drops what could be redone.
      {"2{Enter}1{Enter}5{Enter}x{Ctrl-Z}x{Ctrl-Z}", " Нечего отменять: изменений в этом"},
      {"2{Enter}1{Enter}5{Enter}x{Ctrl-Z}x1{Enter}9{Enter}x{Ctrl-R}", " Нечего повторять: ни одно изменение"},
  };
  for (const Case& c : cases) {
    auto r = run(c.keys, undo_registers());
    EXPECT_EQ(undo_box(r)[0], "┌────────────────ОШИБКА────────────────┐") << c.keys << r.dump();
    EXPECT_EQ(undo_box(r)[1], c.line) << c.keys << r.dump();
    EXPECT_EQ(r.attr(9, 20), 0x4A) << c.keys;
    ASSERT_FALSE(r.tones.empty()) << c.keys;
    EXPECT_EQ(r.tones.back(), "294 70") << c.keys;
  }
}

TEST(UndoBoxes, AReadOnlyProgramRefusesBothKeys) {
  for (const char* key : {"{Ctrl-Z}", "{Ctrl-R}"}) {
    screen_test::Setup setup = undo_registers();
    setup.args = {"-r"};
    auto r = run(key, setup);
    EXPECT_EQ(undo_box(r)[1], "  Базы открыты только для просмотра,") << key << r.dump();
  }
}

// Each kind of change: undone, nothing is left to save and the files stay as they were;
// undone and redone, the save writes what the change alone writes.
TEST(UndoExact, EveryKindOfChangeUndoneLeavesTheFilesAndRedoneSavesTheChange) {
  struct Case {
    const char* name;
    std::string change;  // from the main menu back to it
  } cases[] = {
      {"an add with a region asked", "1{Enter}3{Enter}7{Enter}Delta{Enter}Sugar{Enter}Plant 9{Enter}10{Enter}"
                                     "500{Enter}12.5{Enter}7{Enter}South{Enter}Н5{Enter}"},
      {"an edit of the first record", "1{Enter}1{Enter}1{Enter}Alpha2{Enter}Tea{Enter}Plant 3{Enter}1{Enter}"
                                      "2{Enter}3{Enter}4{Enter}5{Enter}"},
      {"a deletion in the middle", "2{Enter}1{Enter}5{Enter}x4{Enter}"},
      {"a buyer deleted", "2{Enter}2{Enter}2{Enter}x4{Enter}"},
      {"a branch deleted", "2{Enter}3{Enter}Россия{Enter}x4{Enter}"},
      {"a request kept", "5{Enter}1{Enter}Typed{Enter}Salt{Enter}Plant 9{Enter}20{Enter}14{Enter}"
                         "10{Enter}Д17{Enter}Europe{Enter}3{Enter}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto done = run(c.change + "6{Enter}Д", undo_registers());
    ASSERT_EQ(done.status, 0) << done.dump();
    auto undone = run(c.change + "{Ctrl-Z}x6{Enter}", undo_registers());
    EXPECT_EQ(undone.status, 0) << "a question was asked\n" << undone.dump();
    auto redone = run(c.change + "{Ctrl-Z}x{Ctrl-R}x6{Enter}Д", undo_registers());
    EXPECT_EQ(redone.status, 0) << redone.dump();
    const auto original = undo_registers();
    for (const char* f : kUndoFiles) {
      EXPECT_EQ(undone.file(f), original.files.at(f)) << f;
      EXPECT_EQ(redone.file(f), done.file(f)) << f;
    }
    EXPECT_NE(done.file("kurs1.dat") + done.file("kurs2.dat") + done.file("web.dat"),
              original.files.at("kurs1.dat") + original.files.at("kurs2.dat") + original.files.at("web.dat"));
  }
}

// The branch under Россия takes Plant 3's link to Europe too; undone after an earlier
// change and saved, every link stands where it stood.
TEST(UndoExact, ABranchWithAProducerInTwoRegionsComesBackInItsPlaces) {
  auto r = run("2{Enter}1{Enter}9{Enter}x3{Enter}Россия{Enter}x4{Enter}{Ctrl-Z}x6{Enter}Д", undo_registers());
  ASSERT_EQ(r.status, 0) << r.dump();
  const auto original = undo_registers();
  EXPECT_EQ(r.file("web.dat"), original.files.at("web.dat"));
  EXPECT_EQ(r.file("kurs1.dat"), screen_test::data_file({kUndoSuppliers[0], kUndoSuppliers[1]}));
  // The branch deletion alone, redone, removes what it removed.
  auto gone = run("2{Enter}3{Enter}Россия{Enter}x4{Enter}{Ctrl-Z}x{Ctrl-R}x6{Enter}Д", undo_registers());
  EXPECT_EQ(gone.file("web.dat"),
            screen_test::data_file({R"(sup("производитель","Europe"))", R"(sup("Europe","Mine 2"))"}));
}

// A kill after two undos: the next start's Д gives back the stores and the stacks, and
// the undos and redos go on where they were.
TEST(UndoAcrossAKill, TheRecoveryGivesBackTheStacks) {
  const std::string changes =
      "2{Enter}1{Enter}5{Enter}x2{Enter}2{Enter}x3{Enter}Россия{Enter}x4{Enter}";
  auto killed = run(changes + "{Ctrl-Z}x{Ctrl-Z}x", undo_registers());
  ASSERT_EQ(killed.status, 3);
  // Each start from the same files and journal the kill left.
  screen_test::Setup again;
  for (const char* f : {"kurs1.dat", "kurs2.dat", "web.dat", disk::kJournal}) again.files[f] = killed.file(f);
  ASSERT_FALSE(again.files[disk::kJournal].empty());
  // The redo takes the buyer's deletion, the last undone; the supplier's deletion is all
  // there is to undo, and undone it leaves the files as loaded.
  auto redone = run("Д{Ctrl-R}", again);
  EXPECT_EQ(undo_box(redone)[1], " Повторено: удаление покупателя 2") << redone.dump();
  auto recovered = run("Д{Ctrl-Z}x{Ctrl-Z}", again);
  EXPECT_EQ(undo_box(recovered)[1], " Нечего отменять: изменений в этом") << recovered.dump();
  auto left = run("Д{Ctrl-Z}x6{Enter}", again);
  EXPECT_EQ(left.status, 0) << left.dump();
  for (const char* f : kUndoFiles) EXPECT_EQ(left.file(f), undo_registers().files.at(f)) << f;
}

// A journal written before changes were marked (appends and removals only) still comes
// back, and its changes are undone as one.
TEST(UndoAcrossAKill, AnUnmarkedJournalRecoversAndIsUndoneAsOneChange) {
  screen_test::Setup setup = undo_registers();
  setup.before_run = [](const fs::path& dir) {
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    screen_test::empty_registers();
    screen_test::load_registers();
    std::vector<disk::JournalChange> changes;
    changes.push_back({store::Register::suppliers, false, {}, 1});
    changes.push_back({store::Register::network, true, store::sup{"South", "Plant 9"}, 0});
    screen_test::write_bytes(disk::kJournal, disk::journal_text(changes));
    screen_test::empty_registers();
    store::loaded_files = {};
    fs::current_path(here);
  };
  auto kept = run("Д6{Enter}Д", setup);
  ASSERT_EQ(kept.status, 0) << kept.dump();
  EXPECT_EQ(kept.file("kurs1.dat"), screen_test::data_file({kUndoSuppliers[0], kUndoSuppliers[2]}));
  auto undone = run("Д{Ctrl-Z}", setup);
  EXPECT_EQ(undo_box(undone)[1], " Отменено: изменения, восстановленные") << undone.dump();
  auto left = run("Д{Ctrl-Z}x6{Enter}", setup);
  EXPECT_EQ(left.status, 0) << left.dump();
  for (const char* f : kUndoFiles) EXPECT_EQ(left.file(f), undo_registers().files.at(f)) << f;
}

}  // namespace
