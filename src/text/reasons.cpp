/*
 * Turns an errno value into a fixed Russian phrase through one switch, so the wording does not
 * vary with the locale. Values that mean the same to the reader share a phrase, as EACCES and
 * EPERM do.
 */
#include "text/reasons.h"

#include <cerrno>

namespace text {

std::string system_reason(int error) {
  switch (error) {
    case ENOENT: return "нет такого файла или каталога";
    case ENOTDIR: return "это не каталог";
    case EISDIR: return "это каталог";
    case EACCES:
    case EPERM: return "нет прав доступа";
    case ENOSPC: return "нет места на диске";
    case EDQUOT: return "исчерпана дисковая квота";
    case EROFS: return "диск только для чтения";
    case EIO: return "ошибка ввода-вывода";
    case EEXIST: return "имя уже занято";
    // Opening a symbolic link with O_NOFOLLOW fails with ELOOP, the case these words describe.
    case ELOOP: return "на месте файла символическая ссылка";
    case EFBIG: return "файл слишком велик";
    case ENAMETOOLONG: return "слишком длинное имя";
    case ENOMEM: return "не хватает памяти";
    case EMFILE:
    case ENFILE: return "слишком много открытых файлов";
    case EMLINK: return "слишком много ссылок на файл";
    case EXDEV: return "другая файловая система";
    case ENOTEMPTY: return "каталог не пуст";
    case EPIPE: return "канал закрыт";
    case EBUSY: return "занято";
    case EINVAL: return "недопустимый аргумент";
    default: break;
  }
  // A value without a case keeps its number: 0 gives "системная ошибка 0".
  return "системная ошибка " + std::to_string(error);
}

}  // namespace text
