// The data files on the disk: saving replaces a file only when the new one is complete,
// a failing save leaves every old file as it was, loading reports the file and line at
// fault, and start-up reads every file that is there.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "console/console.h"
#include "disk/disk.h"
#include "store/datafile.h"
#include "store/datafile_parse.h"
#include "store/store.h"
#include "support/registers.h"
#include "support/scratch_dir.h"
#include "support/screen_run.h"
#include "support/unprivileged.h"
#include "text/cp866.h"

namespace fs = std::filesystem;
using namespace text::literals;
using store::Buyer;
using store::sup;
using store::Supplier;

namespace {

using screen_test::read_bytes;
using screen_test::write_bytes;

const std::string kSuppliers = "поставщик(1,\"Alpha\",\"Sugar\",\"Plant 3\",10,500,12.5,7)\r\n"_cp;
const std::string kBuyers = "покупатель(2,\"Beta\",\"Sugar\",\"Plant 3\",20,14,10)\r\n"_cp;
const std::string kNetwork = "sup(\"North\",\"Plant 3\")\r\n";

// Each test runs in a scratch directory of its own, with the persistent stores empty.
class DataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    scratch_ = std::make_unique<screen_test::ScratchDirectory>("tarvel-store");
    dir_ = scratch_->path();
    screen_test::empty_registers();
  }
  void TearDown() override {
    screen_test::empty_registers();
    scratch_.reset();
  }
  void write_all_three() {
    write_bytes("kurs1.dat", kSuppliers);
    write_bytes("kurs2.dat", kBuyers);
    write_bytes("web.dat", kNetwork);
  }
  // Everything in the directory but the data files and what the test put there itself.
  static std::string leftovers(std::initializer_list<const char*> allowed) {
    std::string out;
    for (const auto& e : fs::directory_iterator(".")) {
      std::string name = e.path().filename().string();
      bool ok = false;
      for (const char* a : allowed) ok = ok || name == a;
      if (!ok) out += name + " ";
    }
    return out;
  }

  std::unique_ptr<screen_test::ScratchDirectory> scratch_;
  fs::path dir_;
};

// The reads of `bytes`, as the register set's reading hands an open file to load_store:
// a few bytes at a time, as a read may give fewer than asked for.
store::ReadBytes reads_of_bytes(const std::string& bytes) {
  auto at = std::make_shared<std::size_t>(0);
  return [&bytes, at](char* into, std::size_t size) -> long {
    const std::size_t n = std::min({size, bytes.size() - *at, std::size_t{7}});
    std::memcpy(into, bytes.data() + *at, n);
    *at += n;
    return static_cast<long>(n);
  };
}

TEST_F(DataFiles, LoadAppendsInFileOrderWithoutEmptyingTheStore) {
  const std::string bytes = kBuyers + "покупатель(3,\"C\",\"S\",\"P\",1,1,1)"_cp;
  store::append_record(store::buyer_store, Buyer{1, "A", "", "", 0, 0, 0});
  store::FileIdentity id;
  id.present = true;
  id.size = bytes.size();
  const store::StoreLoad load = store::load_store("kurs2.dat", id, reads_of_bytes(bytes), store::buyer_store, [] { return false; });
  EXPECT_FALSE(load.fault);
  EXPECT_EQ(load.id.hash, store::ContentHash::of(bytes));
  ASSERT_EQ(store::buyer_store.size(), 3u);
  EXPECT_EQ(store::buyer_store.first()->firm, "A");
  EXPECT_EQ(store::buyer_store.last()->firm, "C");
  EXPECT_EQ(store::first_buyer(2)->firm, "Beta");
}

// A file of several read blocks, with lines across the blocks' edges, loads as its text
// does, and its identity carries the hash of exactly its bytes.
TEST_F(DataFiles, ALargeFileLoadsAsItsTextAndIsHashedAsRead) {
  std::string bytes;
  for (int i = 0; bytes.size() < 3u << 20; ++i) {
    bytes += "поставщик("_cp + std::to_string(i % 30000) + ",\"Firm " + std::to_string(i) +
             "\",\"g\",\"p\",1,2,3.5,4)\r\n";
  }
  write_bytes("kurs1.dat", bytes);
  screen_test::load_registers();
  const store::FileIdentity id = store::loaded_files[0];
  EXPECT_EQ(store::store_text(store::supplier_store), bytes);
  EXPECT_TRUE(id.present);
  EXPECT_EQ(id.size, bytes.size());
  store::ContentHash hash;
  hash.update(bytes);
  EXPECT_EQ(id.hash, hash.digest());
  EXPECT_EQ(disk::identify_file("kurs1.dat", true), id);
}

// The fault the register set's reading gives for data file `i`, as the messages tell it.
std::string read_fault(std::size_t i) {
  const disk::SetRead read = disk::read_register_set();
  const auto& fault = read.loads[i].fault;
  return fault ? store::describe_fault(*fault) : "";
}

// Whatever is not a regular file is refused at once, without blocking on it.
TEST_F(DataFiles, AFifoOrADirectoryAsADataFileIsFault1027) {
  ASSERT_EQ(::mkfifo("kurs1.dat", 0600), 0);
  fs::create_directory("kurs2.dat");
  EXPECT_EQ(read_fault(0), "kurs1.dat: не обычный файл (ошибка 1027)"_cp);
  EXPECT_EQ(read_fault(1), "kurs2.dat: не обычный файл (ошибка 1027)"_cp);
  EXPECT_EXIT(store::identity_or_fault(disk::read_register_set().loads[0]), ::testing::ExitedWithCode(1),
              "Фатальная ошибка 1027\n.*\nФайл kurs1.dat: не обычный файл");
}

// A file that opens but whose reading fails, at its first read or later, is fault 1027
// with the system's reason, not a shorter file.
TEST_F(DataFiles, AReadThatFailsIsFault1027WithTheReason) {
  std::string bytes;
  while (bytes.size() < 1u << 20) bytes += kSuppliers;
  for (int failing_read : {1, 3}) {
    SCOPED_TRACE(failing_read);
    write_bytes("kurs1.dat", bytes);
    auto reads = std::make_shared<int>(0);
    const auto real_read = disk::system_calls().read;
    disk::system_calls().read = [=](int fd, void* data, size_t size) -> ssize_t {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) == bytes.size() && ++*reads == failing_read) {
        errno = EIO;
        return -1;
      }
      return real_read(fd, data, size);
    };
    const std::string fault = read_fault(0);
    disk::restore_system_calls();
    EXPECT_NE(fault.find("kurs1.dat: не удалось прочитать: "_cp), std::string::npos) << fault;
    EXPECT_NE(fault.find("(ошибка 1027)"_cp), std::string::npos) << fault;
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// Memory that runs out while loading ends the run with the fault report, not an uncaught
// exception.
void load_with_little_memory() {
  // Room for 64 MiB more than the process has now; the file's records need far more.
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  rlimit limit{};
  ::getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = pages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)) + (64u << 20);
  ::setrlimit(RLIMIT_AS, &limit);
  store::identity_or_fault(disk::read_register_set({true, false, false}).loads[0]);
}

TEST_F(DataFiles, MemoryRunningOutWhileLoadingIsFault1030) {
  std::string line = "поставщик(1,\"Firm\",\"Goods\",\"Producer\",1,2,3.5,4)\r\n"_cp;
  std::string bytes;
  while (bytes.size() < 8u << 20) bytes += line;
  {
    std::ofstream out("kurs1.dat", std::ios::binary);
    for (int i = 0; i < 6; ++i) out << bytes;  // 48 MiB, about 900 000 records
  }
  // In a process of its own, started afresh: the store memory that the loads of the tests
  // before took, and kept for the next load, would hold these records too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(load_with_little_memory(), ::testing::ExitedWithCode(1),
              "Фатальная ошибка 1030\n.*\nФайл kurs1.dat: ");
}
#endif

TEST_F(DataFiles, AFileThatIsThereEmptyIsPresentAMissingOneIsNoFault) {
  write_bytes("web.dat", "");
  const disk::SetRead read = disk::read_register_set();
  EXPECT_TRUE(read.loads[2].id.present);
  EXPECT_FALSE(read.loads[2].fault);
  EXPECT_FALSE(read.loads[0].id.present);
  EXPECT_FALSE(read.loads[0].fault);
}

TEST_F(DataFiles, MalformedLineReportsFileLineAndFieldAndWritesNothing) {
  std::string bytes = kSuppliers + kSuppliers + "поставщик(1,\"A\" )\r\n"_cp;
  write_bytes("kurs1.dat", bytes);
  EXPECT_EXIT(store::identity_or_fault(disk::read_register_set().loads[0]), ::testing::ExitedWithCode(1),
              "Фатальная ошибка 1109\n.*\nФайл kurs1.dat, строка 3, поле 2: ");
  EXPECT_EQ(read_bytes("kurs1.dat"), bytes);
  EXPECT_EQ(leftovers({"kurs1.dat"}), "");
}

// ---- Start-up ----

class StartUpLoading : public DataFiles {
 protected:
  void SetUp() override {
    DataFiles::SetUp();
    console::open_window(1, 0x1A, 0x5E, "", 0, 0, 25, 80);
    // Leftovers of an earlier run in the stores must go.
    store::append_record(store::supplier_store, Supplier{99, "old", "", "", 0, 0, 0, 0});
    store::append_record(store::buyer_store, Buyer{99, "old", "", "", 0, 0, 0});
    store::append_record(store::network_store, sup{"old", "old"});
  }
  void TearDown() override {
    console::remove_window();
    DataFiles::TearDown();
  }
  static std::string loaded() {
    std::string out;
    if (auto* s = store::supplier_store.first()) out += "S" + std::to_string(s->number);
    if (auto* b = store::buyer_store.first()) out += "B" + std::to_string(b->number);
    if (auto* l = store::network_store.first()) out += "N" + l->region;
    return out + "/" + std::to_string(store::supplier_store.size() + store::buyer_store.size() +
                                      store::network_store.size());
  }
};

TEST_F(StartUpLoading, LoadsTheThreeFiles) {
  write_all_three();
  disk::load_all_stores();
  EXPECT_EQ(loaded(), "S1B2NNorth/3");
}

// Whichever file is missing, the others are read all the same.
TEST_F(StartUpLoading, AMissingFileDoesNotStopTheOthers) {
  struct Case {
    const char* missing;
    const char* loaded;
  } cases[] = {{"kurs1.dat", "B2NNorth/2"}, {"kurs2.dat", "S1NNorth/2"}, {"web.dat", "S1B2/2"}};
  for (const auto& c : cases) {
    write_all_three();
    fs::remove(c.missing);
    disk::load_all_stores();
    EXPECT_EQ(loaded(), c.loaded) << c.missing;
  }
  fs::remove("kurs1.dat");
  fs::remove("kurs2.dat");
  fs::remove("web.dat");
  disk::load_all_stores();
  EXPECT_EQ(loaded(), "/0");
}

TEST_F(StartUpLoading, ZeroByteFilesGiveEmptyStores) {
  write_bytes("kurs1.dat", "");
  write_bytes("kurs2.dat", "");
  write_bytes("web.dat", "");
  disk::load_all_stores();
  EXPECT_EQ(loaded(), "/0");
}

// A file that is there but cannot be read is not taken for a missing one: a save would
// replace it.
// The load runs as a user the permissions bind (see unprivileged.h).
TEST_F(StartUpLoading, AFileThatCannotBeReadIsAFaultNotAMissingFile) {
  write_all_three();
  screen_test::hand_over(dir_);
  fs::permissions("kurs2.dat", fs::perms::none);
  EXPECT_EXIT(
      {
        screen_test::drop_root();
        disk::load_all_stores();
      },
      ::testing::ExitedWithCode(1), "Фатальная ошибка 1027\n.*\nФайл kurs2.dat");
}

TEST_F(StartUpLoading, AMalformedLaterFileEndsTheRun) {
  write_all_three();
  fs::remove("kurs1.dat");
  write_bytes("web.dat", kNetwork + "\r\n");
  EXPECT_EXIT(disk::load_all_stores(), ::testing::ExitedWithCode(1),
              "Фатальная ошибка 1107\n.*\nФайл web.dat, строка 2: ");
}

// The files load side by side, yet the fault reported is that of the first file in
// order: here the buyers' fault stands at the end of a long file, read long after the
// network's fault on its first line.
TEST_F(StartUpLoading, OfSeveralFaultyFilesTheFirstInOrderIsReported) {
  write_all_three();
  std::string buyers;
  for (int i = 0; i < 50000; ++i) buyers += kBuyers;
  write_bytes("kurs2.dat", buyers + "покупатель(3)\r\n"_cp);
  write_bytes("web.dat", "\r\n");
  EXPECT_EXIT(disk::load_all_stores(), ::testing::ExitedWithCode(1),
              "Фатальная ошибка [0-9]+\n.*\nФайл kurs2.dat, строка 50001");
}

}  // namespace
