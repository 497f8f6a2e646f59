#!/usr/bin/env bash
# Installs the build into a temporary prefix: the program, its manual page and the
# README where a Linux system looks for them; the installed program runs and the
# manual page reads without a warning.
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
for file in bin/tarvel share/man/man1/tarvel.1.gz share/doc/tarvel/README.md; do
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
else
  echo "man is not installed: the manual page was not read"
fi
echo "installed and checked under $prefix"
