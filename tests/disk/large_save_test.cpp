// A large register is put into text in slices on every core while the slices before are
// written: the file holds exactly the store's lines in store order, and a write that fails
// anywhere in it is told for its own file and leaves the old files and nothing else.

#include <gtest/gtest.h>

#include "register_set.h"
#include "store/datafile_parse.h"

namespace disk_test {
namespace {

using screen_test::read_bytes;

// Suppliers enough for several batches of slices, with the texts that need escapes.
void fill_large_register() {
  for (int i = 0; i < 70000; ++i) {
    std::string firm = "Firm " + std::to_string(i);
    if (i % 97 == 0) firm += " \"quoted\" \\ and\nbroken";
    store::append_record(store::supplier_store,
                         store::Supplier{static_cast<std::int16_t>(i % 32000), firm, "Goods " + std::to_string(i % 50),
                                         "Plant", static_cast<std::int16_t>(i % 20), 100, 10.0 + (i % 1000) / 100.0,
                                         static_cast<std::int16_t>(i % 30)});
  }
}

TEST_F(RegisterSet, ALargeRegisterIsWrittenLineByLineInStoreOrder) {
  write_old_files();
  load_and_change();
  fill_large_register();
  const std::string expected = store::store_text(store::supplier_store);
  ASSERT_TRUE(disk::save_register_set().saved);
  EXPECT_EQ(read_bytes("kurs1.dat"), expected);
  EXPECT_EQ(read_bytes("kurs2.dat"), new_buyers());
  EXPECT_EQ(leftovers(), "");
}

TEST_F(RegisterSet, AFailedWriteOfALargeRegisterIsToldForItsFile) {
  write_old_files();
  load_and_change();
  fill_large_register();
  // The writes of kurs1.dat's temporary, by their number among all writes: the first, some
  // in the middle, the last fail in turn.
  std::vector<int> writes_of_suppliers;
  {
    int writes = 0;
    disk::SystemCalls real = disk::system_calls();
    disk::system_calls().write = [&](int fd, const void* d, size_t n) {
      ++writes;
      std::error_code error;
      const std::string name =
          fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).filename().string();
      if (name.rfind("kurs1.dat.tarvel-", 0) == 0) writes_of_suppliers.push_back(writes);
      return real.write(fd, d, n);
    };
    ASSERT_TRUE(disk::save_register_set().saved);
    disk::restore_system_calls();
  }
  const std::size_t n = writes_of_suppliers.size();
  ASSERT_GT(n, 3u);
  for (int at : {writes_of_suppliers[0], writes_of_suppliers[1], writes_of_suppliers[n / 3],
                 writes_of_suppliers[n / 2], writes_of_suppliers[n - 1]}) {
    SCOPED_TRACE("failing write " + std::to_string(at));
    write_old_files();
    load_and_change();
    fill_large_register();
    int count = 0;
    disk::SystemCalls real = disk::system_calls();
    disk::system_calls().write = [&](int fd, const void* d, size_t n) -> ssize_t {
      if (++count == at) {
        errno = ENOSPC;
        return -1;
      }
      return real.write(fd, d, n);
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
