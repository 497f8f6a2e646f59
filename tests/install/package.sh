#!/usr/bin/env bash
# Makes the Debian package of the build and lists what it holds: the program, the manual
# page and the README under /usr, and dependencies taken from the program's shared
# libraries. The program unpacked from it runs.
#
#   package.sh BUILD_DIR VERSION
set -euo pipefail

build=$1
version=$2
out=$(mktemp -d "${TMPDIR:-/tmp}/tarvel-package.XXXXXX")
trap 'rm -rf "$out"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log"
  fail "cpack failed"
}
shopt -s nullglob
debs=("$out"/tarvel_"$version"_*.deb)
((${#debs[@]} == 1)) || fail "no single package tarvel_${version}_*.deb: $(ls "$out")"
deb=${debs[0]}

contents=$(dpkg-deb -c "$deb")
echo "$contents"
for file in ./usr/bin/tarvel ./usr/share/man/man1/tarvel.1.gz ./usr/share/man/ru/man1/tarvel.1.gz \
  ./usr/share/doc/tarvel/README.md; do
  grep -q " $file\$" <<<"$contents" || fail "the package does not hold $file"
done

info=$(dpkg-deb -I "$deb")
echo "$info"
grep -q "^ Package: tarvel$" <<<"$info" || fail "the package is not named tarvel"
grep -q "^ Version: $version$" <<<"$info" || fail "the package's version is not $version"
depends=$(grep "^ Depends:" <<<"$info") || fail "the package has no dependencies"
for library in libc6 libncursesw6 libtinfo6 libstdc++6; do
  grep -q "$library" <<<"$depends" || fail "the dependencies do not name $library: $depends"
done

dpkg-deb -x "$deb" "$out/root"
first=$("$out/root/usr/bin/tarvel" --version | head -n 1)
[[ "$first" == "tarvel $version" ]] || fail "the packaged program says \"$first\""
