/*
 * Turns three tables of fact lines, held as UTF-8 string literals, into CP866 data files and puts
 * them on disk as one new directory. Each table passes through the same conversion, which yields
 * the complete bytes of a file in memory before anything is written. The directory is built under
 * a temporary name: files are written and synced there first, a rename then gives it the requested
 * name, and the parent directory is synced last. A failed step before or at the rename removes the
 * temporary directory, and errno carries the cause from the writing helper up to the message.
 */
#include "demo/demo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "store/datafile.h"
#include "text/cp866.h"
#include "text/reasons.h"

namespace demo {
namespace {

// Lots in tonnes, prices in thousands of roubles a tonne, terms in days. The lines are
// the ones a save writes; the source holds them in UTF-8.
//
// What the batch conclusion shows with them, buyer by buyer:
//   1  two suppliers of the same plant at the same price: the shorter term decides (5).
//   2  the dearer contract leads and stays preferred although 7 is faster (6).
//   3  a demand naming a region, Липецкая область: both plants in it offer, term decides (23).
//   6  a producer placed in two regions, found through Беларусь; a dearer and faster offer wins (19).
//   9, 17  nothing fits: no page.
constexpr std::string_view kSuppliers[] = {
    R"(поставщик(1,"ООО Сладкий край","Сахар-песок","Лебедянсахар",10,500,52.5,7))",
    R"(поставщик(2,"Торговый дом Черноземье","Сахар-песок","Добринсахар",20,300,51.8,5))",
    R"(поставщик(3,"ЗАО Белсахар","Сахар-песок","Слуцксахар",5,200,49.9,12))",
    R"(поставщик(4,"ИП Кравцов А. В.","Сахар-песок","Кубаньсахар",50,1000,48.2,10))",
    R"(поставщик(5,"ООО Рафинад-Опт","Сахар-песок","Лебедянсахар",10,150,52.5,3))",
    R"(поставщик(6,"АО Самарская мука","Мука пшеничная высший сорт","Самарский МК",10,400,24.5,6))",
    R"(поставщик(7,"ООО Волга-Зерно","Мука пшеничная высший сорт","Самарский МК",5,120,23,2))",
    R"(поставщик(8,"Хлебная биржа Саратов","Мука пшеничная высший сорт","Саратовмука",20,600,22.4,9))",
    R"(поставщик(9,"ООО Подмосковный хлеб","Мука пшеничная высший сорт","Подольский МК",10,250,25.9,4))",
    R"(поставщик(10,"СП Союзная мука","Мука пшеничная высший сорт","Мелькомбинат Союзный",15,300,21.7,8))",
    R"(поставщик(11,"ООО Кубань-Масло","Масло подсолнечное","Кубаньмасло",5,80,98.5,5))",
    R"(поставщик(12,"Торговый дом Южный берег","Масло подсолнечное","Кубаньмасло",10,200,96,9))",
    R"(поставщик(13,"ООО Волжское масло","Масло подсолнечное","Волгамасло",5,150,99.5,4))",
    R"(поставщик(14,"ООО Чайная лавка","Чай чёрный байховый","Краснодарчай",1,20,410,14))",
    R"(поставщик(15,"ЗАО Чайный дом Подмосковья","Чай чёрный байховый","Чайная фабрика Подмосковье",2,40,365,7))",
    R"(поставщик(16,"ООО Бийские крупы","Гречневая крупа","Бийскзерно",10,300,68.4,15))",
    R"(поставщик(17,"Сибирская продовольственная компания","Гречневая крупа","Бийскзерно",20,500,67.9,20))",
    R"(поставщик(18,"ИП Лебедева О. Н.","Сахар-песок","Кубаньсахар",5,60,53.1,2))",
    R"(поставщик(19,"ООО Минскхлебпродукт","Мука пшеничная высший сорт","Мелькомбинат Союзный",10,200,22.9,6))",
    R"(поставщик(20,"ООО Агроторг","Масло подсолнечное","Волгамасло",20,400,99,6))",
    R"(поставщик(21,"ЗАО Продснаб","Чай чёрный байховый","Краснодарчай",2,30,395.5,10))",
    R"(поставщик(22,"ООО Гречиха","Гречневая крупа","Бийскзерно",5,100,71,5))",
    R"(поставщик(23,"Торговый дом Липецк","Сахар-песок","Добринсахар",10,400,51.8,4))",
    R"(поставщик(24,"ООО Белорусский купец","Сахар-песок","Слуцксахар",10,100,50.5,6))",
    R"(поставщик(25,"ООО Саратов-Мука","Мука пшеничная высший сорт","Саратовмука",10,150,22.4,5))",
    R"(поставщик(26,"АО Южная крупа","Гречневая крупа","Кубаньзерно",10,200,66.5,8))",
};

// The last three numbers of a row are the required lot, the price and the term, in the order the
// search form asks for them. Changing them can change which pages appear: buyer 9 wants 30 at 50,
// while supplier 4 sells no less than 50 and supplier 18 asks 53.1; buyer 17 wants 600, and the
// largest buckwheat quantity on offer is 500.
constexpr std::string_view kBuyers[] = {
    R"(покупатель(1,"ООО Кондитерская фабрика Заря","Сахар-песок","Лебедянсахар",40,55,10))",
    R"(покупатель(2,"Хлебозавод № 5","Мука пшеничная высший сорт","Самарский МК",50,25,7))",
    R"(покупатель(3,"ЗАО Сладости Черноземья","Сахар-песок","Липецкая область",30,52,8))",
    R"(покупатель(4,"ООО Пекарня Каравай","Мука пшеничная высший сорт","Поволжье",30,23,10))",
    R"(покупатель(5,"ООО Маслоторг","Масло подсолнечное","Юг России",20,100,10))",
    R"(покупатель(6,"Ресторан Белая Русь","Мука пшеничная высший сорт","Беларусь",20,23,10))",
    R"(покупатель(7,"ООО Чайный мир","Чай чёрный байховый","Россия",3,420,14))",
    R"(покупатель(8,"Столовая Уют","Гречневая крупа","Бийскзерно",30,70,20))",
    R"(покупатель(9,"ООО Продторг","Сахар-песок","Кубаньсахар",30,50,10))",
    R"(покупатель(10,"ИП Сидоров П. Л.","Масло подсолнечное","Волгамасло",10,105,7))",
    R"(покупатель(11,"ООО Кафе Восток","Чай чёрный байховый","Краснодарчай",25,400,14))",
    R"(покупатель(12,"Детский сад № 12","Гречневая крупа","Россия",10,75,10))",
    R"(покупатель(13,"ООО Белхлеб","Мука пшеничная высший сорт","Мелькомбинат Союзный",100,22,10))",
    R"(покупатель(14,"Кондитерский цех Медок","Сахар-песок","Беларусь",10,51,14))",
    R"(покупатель(15,"ООО Фастфуд Групп","Масло подсолнечное","Россия",50,97,10))",
    R"(покупатель(16,"АО Хлебокомбинат Восход","Мука пшеничная высший сорт","Московская область",40,30,5))",
    R"(покупатель(17,"ООО Гастроном","Гречневая крупа","Алтайский край",600,70,20))",
    R"(покупатель(18,"ООО Оптовик","Сахар-песок","Юг России",60,49,12))",
};

// Three levels of regions under the root, the producers in them; Мелькомбинат Союзный
// stands in two regions.
constexpr std::string_view kNetwork[] = {
    R"(sup("производитель","Россия"))",
    R"(sup("производитель","Беларусь"))",
    R"(sup("Россия","Центральная Россия"))",
    R"(sup("Россия","Поволжье"))",
    R"(sup("Россия","Юг России"))",
    R"(sup("Россия","Сибирь"))",
    R"(sup("Центральная Россия","Липецкая область"))",
    R"(sup("Центральная Россия","Московская область"))",
    R"(sup("Сибирь","Алтайский край"))",
    R"(sup("Беларусь","Минская область"))",
    R"(sup("Липецкая область","Лебедянсахар"))",
    R"(sup("Липецкая область","Добринсахар"))",
    R"(sup("Московская область","Подольский МК"))",
    R"(sup("Московская область","Чайная фабрика Подмосковье"))",
    R"(sup("Московская область","Мелькомбинат Союзный"))",
    R"(sup("Минская область","Мелькомбинат Союзный"))",
    R"(sup("Минская область","Слуцксахар"))",
    R"(sup("Поволжье","Самарский МК"))",
    R"(sup("Поволжье","Саратовмука"))",
    R"(sup("Поволжье","Волгамасло"))",
    R"(sup("Юг России","Кубаньсахар"))",
    R"(sup("Юг России","Кубаньмасло"))",
    R"(sup("Юг России","Краснодарчай"))",
    R"(sup("Юг России","Кубаньзерно"))",
    R"(sup("Алтайский край","Бийскзерно"))",
};

// N is deduced from the table passed in, so rows can be added or removed without keeping a count.
template <std::size_t N>
std::string file_bytes(const std::string_view (&lines)[N]) {
  std::string bytes;
  // The last line gets its CR LF as well, so the file ends with a line end.
  for (std::string_view line : lines) bytes += text::to_cp866(line) + "\r\n";
  return bytes;
}

// Writes a new file in full. On false, errno holds the cause for the caller's message, and a
// partly written file may remain, which the caller removes together with its directory.
bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes an existing name an error instead of overwriting it; the mode 0666 is still
  // narrowed by the process umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  while (!bytes.empty()) {
    // One call may take only part of the bytes: if 600 of 1000 are accepted, the next turn offers
    // the remaining 400. Empty content skips the loop and leaves an empty file.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal arrived before anything was written, so the same bytes are offered again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The cause is kept aside because close may overwrite errno. A write that returns 0 sets no
      // errno of its own, so ENOSPC is reported if none is set.
      int saved = errno != 0 ? errno : ENOSPC;
      ::close(fd);
      errno = saved;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // The content is forced to disk before success is reported, because the rename that follows must
  // not publish a name whose data could still be lost. An error from close counts as a failure
  // too.
  if (::fsync(fd) != 0 || ::close(fd) != 0) return false;
  return true;
}

// The error_code overload reports a failed removal without throwing, so cleanup does not hide the
// first error. It may change errno, so callers take what they need from errno beforehand.
void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace

// The bytes are built afresh on each call, and the order here is the order in which the files are
// written.
std::vector<DataFile> demo_files() {
  return {{store::kSupplierFile, file_bytes(kSuppliers)},
          {store::kBuyerFile, file_bytes(kBuyers)},
          {store::kNetworkFile, file_bytes(kNetwork)}};
}

// An empty result means success, including the case where another run got there first; a string is
// the failure message.
std::optional<std::string> create_demo_directory(const std::string& directory) {
  const std::filesystem::path target(directory);
  // Being beside the target keeps both names in one parent directory, as a rename needs them on
  // one file system. For "data" the pattern is "data.new-XXXXXX"; mkdtemp replaces the X's in
  // place, so the string afterwards holds the real name.
  std::string pattern = directory + ".new-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return "не удалось создать каталог «" + directory + "»: " + text::system_reason(errno);
  }
  const std::filesystem::path staging(pattern);
  // mkdtemp makes the directory for its owner only; the registers get the usual rights.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(staging.c_str(), 0777 & ~mask);
  for (const DataFile& file : demo_files()) {
    if (!write_file(staging / file.name, file.bytes)) {
      // The reason is turned into text before the cleanup, whose own calls could replace errno.
      std::string why = text::system_reason(errno);
      remove_quietly(staging);
      return "не удалось записать файл " + file.name + " в каталог «" + directory + "»: " + why;
    }
  }
  // The rename is a single step, so the target name appears with all three files or not at all. An
  // existing empty directory is replaced; one with entries fails with EEXIST or ENOTEMPTY and is
  // left untouched.
  if (::rename(staging.c_str(), target.c_str()) != 0) {
    int error = errno;
    remove_quietly(staging);
    // Another run made the directory first: it is used as it stands.
    if ((error == EEXIST || error == ENOTEMPTY) && std::filesystem::is_directory(target)) return std::nullopt;
    return "не удалось создать каталог «" + directory + "»: " + text::system_reason(error);
  }
  // The new name reaches the disk only with its directory.
  std::filesystem::path parent = target.parent_path();
  // A bare relative name such as "data" has an empty parent path, which stands for the current
  // directory. A failure to open or sync it is not reported, since the files are already in place
  // under their final name.
  int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return std::nullopt;
}

}  // namespace demo
