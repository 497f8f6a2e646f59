// Every crash state of an import, under a file system that keeps only what was flushed: the
// start-up finds all old or all new files as the commit record decides, a history of whole
// generations matching them, and nothing left beside.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "disk/disk.h"
#include "exchange/exchange.h"
#include "store/store.h"
#include "support/crash_states.h"
#include "support/registers.h"
#include "support/scratch_dir.h"
#include "support/screen_run.h"

namespace {

namespace fs = std::filesystem;

TEST(ImportCrashStates, EveryCrashStateOfAnImportRecovers) {
  auto scratch = std::make_unique<screen_test::ScratchDirectory>("tarvel-import-crash");
  screen_test::write_bytes("kurs1.dat", screen_test::cp("поставщик(1,\"Old\",\"Sugar\",\"Plant\",10,500,12.5,7)\r\n"));
  screen_test::write_bytes("kurs2.dat", screen_test::cp("покупатель(2,\"Old\",\"Sugar\",\"Plant\",20,14,10)\r\n"));
  screen_test::write_bytes("web.dat", screen_test::cp("sup(\"производитель\",\"Plant\")\r\n"));
  fs::create_directory("in");
  screen_test::write_bytes("in/rows.csv",
                           "number,firm,goods,producer,required_lot,price,term\n"
                           "3,ООО Новый,Сахар,Plant,5,40.5,9\n4,\"Кондитер, ЗАО\",Мука,Plant,1,2,3\n");
  // The recording sees the data directory only: the file imported lies outside it.
  fs::rename("in", scratch->path().parent_path() / (scratch->path().filename().string() + "-in"));
  const fs::path rows = scratch->path().parent_path() / (scratch->path().filename().string() + "-in") / "rows.csv";

  crash_test::Versions v;
  v.old_files = crash_test::data_files();
  v.generations_before = crash_test::generation_names();
  crash_test::Recorder recorder;
  recorder.install();
  exchange::ToolResult result = exchange::import_register(store::Register::buyers, rows.string(), "rows.csv");
  disk::restore_system_calls();
  ASSERT_EQ(result.outcome, exchange::Outcome::done);
  screen_test::empty_registers();
  v.new_files = crash_test::data_files();
  v.generations_after = crash_test::generation_names();
  ASSERT_NE(v.new_files, v.old_files);

  const fs::path states = scratch->path().parent_path() / (scratch->path().filename().string() + "-states");
  crash_test::Tried tried = crash_test::try_every_crash_state(recorder, v, states);
  fs::remove_all(states);
  fs::remove_all(rows.parent_path());
  EXPECT_EQ(tried.failed, 0u) << "of " << tried.states << " crash states:\n" << tried.first_failures;
  EXPECT_GT(tried.states, 10u);
  store::loaded_files = {};
  screen_test::empty_registers();
}

}  // namespace
