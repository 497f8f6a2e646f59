// A large register is put into text in slices on every core while the slices before are
// written: the file holds exactly the store's lines in store order, and a write that fails
// anywhere in it is told for its own file and leaves the old files and nothing else.

#include <gtest/gtest.h>

#include <atomic>

#include "register_set.h"
#include "store/datafile_parse.h"
#include "support/cores.h"

namespace disk_test {
namespace {

using screen_test::read_bytes;

// Suppliers enough for several batches of slices, with the texts that need escapes.
void fill_large_register(int suppliers = 70000) {
  for (int i = 0; i < suppliers; ++i) {
    std::string firm = "Firm " + std::to_string(i);
    if (i % 97 == 0) firm += " \"quoted\" \\ and\nbroken";
    store::append_record(store::supplier_store,
                         store::Supplier{static_cast<std::int16_t>(i % 32000), firm, "Goods " + std::to_string(i % 50),
                                         "Plant", static_cast<std::int16_t>(i % 20), 100, 10.0 + (i % 1000) / 100.0,
                                         static_cast<std::int16_t>(i % 30)});
  }
}

TEST_F(RegisterSet, ALargeRegisterIsWrittenLineByLineInStoreOrder) {
  // One batch, fewer batches than are formatted at once, and many; on one core, where
  // the lines are put together on the file's own thread, on two and on every core.
  for (std::size_t cores : {1, 2, 0}) {
    for (int suppliers : {3000, 12000, 70000}) {
      SCOPED_TRACE(std::to_string(suppliers) + " suppliers on " + std::to_string(cores) + " cores");
      write_old_files();
      load_and_change();
      fill_large_register(suppliers);
      const std::string expected = store::store_text(store::supplier_store);
      test_support::on_cores(cores, [] { ASSERT_TRUE(disk::save_register_set().saved); });
      EXPECT_EQ(read_bytes("kurs1.dat"), expected);
      EXPECT_EQ(read_bytes("kurs2.dat"), new_buyers());
      EXPECT_EQ(leftovers(), "");
    }
  }
}

TEST_F(RegisterSet, AFailedWriteOfALargeRegisterIsToldForItsFile) {
  write_old_files();
  load_and_change();
  fill_large_register();
  // The files are written side by side: the writes of kurs1.dat's temporary are counted
  // among themselves, and the first, some in the middle and the last fail in turn.
  auto of_suppliers = [](int fd) {
    std::error_code error;
    const std::string name = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).filename().string();
    return name.rfind("kurs1.dat.tarvel-", 0) == 0;
  };
  int n = 0;
  {
    std::atomic<int> writes = 0;
    disk::SystemCalls real = disk::system_calls();
    disk::system_calls().write = [&](int fd, const void* d, size_t size) {
      if (of_suppliers(fd)) ++writes;
      return real.write(fd, d, size);
    };
    ASSERT_TRUE(disk::save_register_set().saved);
    disk::restore_system_calls();
    n = writes;
  }
  ASSERT_GT(n, 3);
  for (int at : {1, 2, n / 3, n / 2, n}) {
    SCOPED_TRACE("failing write " + std::to_string(at) + " of " + std::to_string(n));
    write_old_files();
    load_and_change();
    fill_large_register();
    std::atomic<int> count = 0;
    disk::SystemCalls real = disk::system_calls();
    disk::system_calls().write = [&](int fd, const void* d, size_t size) -> ssize_t {
      if (of_suppliers(fd) && ++count == at) {
        errno = ENOSPC;
        return -1;
      }
      return real.write(fd, d, size);
    };
    const disk::SaveResult result = disk::save_register_set();
    disk::restore_system_calls();
    ASSERT_FALSE(result.saved);
    EXPECT_EQ(result.file, "kurs1.dat");
    EXPECT_EQ(result.reason, "нет места на диске"_cp);
    EXPECT_TRUE(files_old());
    EXPECT_EQ(leftovers(), "");
  }
}

}  // namespace
}  // namespace disk_test
