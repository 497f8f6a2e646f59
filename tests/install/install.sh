#!/usr/bin/env bash
# Installs the build into a temporary prefix: the program, its manual pages (English and
# Russian) and the README where a Linux system looks for them; the installed program runs,
# each manual page reads without a warning and tells of every option --help lists, and the
# Russian one of every key and history file the English one names.
#
#   install.sh BUILD_DIR VERSION
set -euo pipefail

build=$1
version=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tarvel-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/tarvel share/man/man1/tarvel.1.gz share/man/ru/man1/tarvel.1.gz share/doc/tarvel/README.md; do
  [[ -f "$prefix/$file" ]] || fail "$file is not installed"
done
[[ -x "$prefix/bin/tarvel" ]] || fail "bin/tarvel is not executable"

first=$("$prefix/bin/tarvel" --version | head -n 1)
[[ "$first" == "tarvel $version" ]] || fail "--version says \"$first\", not \"tarvel $version\""

if command -v man >/dev/null 2>&1; then
  for locale in C.UTF-8 C; do
    warnings=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/tarvel.1.gz" 2>&1 >/dev/null)
    [[ -z "$warnings" ]] || fail "man --warnings in $locale: $warnings"
  done
  page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$prefix/share/man/man1/tarvel.1.gz" 2>/dev/null | col -b)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES; do
    grep -qx "$section" <<<"$page" || fail "the manual page has no section $section"
  done
  grep -q -- "--demo" <<<"$page" || fail "the manual page does not tell of --demo"
  grep -q "tarvel $version" <<<"$page" || fail "the manual page does not carry the version"

  # The Russian page, for a UTF-8 terminal, with the same sections; man -L ru finds it.
  ru="$prefix/share/man/ru/man1/tarvel.1.gz"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$ru" 2>&1 >/dev/null)
  [[ -z "$warnings" ]] || fail "man --warnings of the Russian page: $warnings"
  ru_page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$ru" 2>/dev/null | col -b)
  for section in ИМЯ ОБЗОР ОПИСАНИЕ "Отмена и повтор" "Просмотр и поиск" ПАРАМЕТРЫ ФАЙЛЫ "ПРОСМОТР ВО ВРЕМЯ РАБОТЫ ДРУГОЙ ПРОГРАММЫ" \
                 "КОД ЗАВЕРШЕНИЯ" ОКРУЖЕНИЕ ПРИМЕРЫ; do
    grep -qx " *$section" <<<"$ru_page" || fail "the Russian manual page has no section $section"
  done
  grep -q "tarvel $version" <<<"$ru_page" || fail "the Russian manual page does not carry the version"
  found=$(LC_ALL=C.UTF-8 MANPATH="$prefix/share/man" man -L ru -w tarvel 2>/dev/null)
  [[ "$found" == "$ru" ]] || fail "man -L ru finds \"$found\", not the Russian page"

  # Every option the help lists, in each page (a word broken at a line's end joined again).
  options=$("$prefix/bin/tarvel" --help | grep -oE -- '(^| )-[A-Za-z],|--[a-z][a-z-]*' | tr -d ' ,' | sort -u)
  for name in English Russian; do
    text=$page
    [[ $name == Russian ]] && text=$ru_page
    text=$(perl -0pe 's/\x{2010}\n\s*//g; s/‐\n\s*//g' <<<"$text")
    for option in $options; do
      grep -qe "$option\b" <<<"$text" || fail "the $name manual page does not tell of $option"
    done
  done

  # Every key the English page names, and every file of the history, the Russian page names too.
  for key in $(grep -oE '(Shift-|Alt-|Ctrl-)?F[0-9]+|Ctrl-[A-Z]' <<<"$page" | sort -u); do
    grep -qe "$key\b" <<<"$ru_page" || fail "the Russian manual page does not tell of the key $key"
  done
  for file in $(grep -oE '(FILE)?\.(delta|summary)\b' <<<"$page" | sed 's/^FILE//' | sort -u); do
    grep -qF -- "$file" <<<"$ru_page" || fail "the Russian manual page does not tell of $file"
  done
else
  echo "man is not installed: the manual page was not read"
fi
echo "installed and checked under $prefix"
