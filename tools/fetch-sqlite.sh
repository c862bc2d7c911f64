#!/usr/bin/env bash
# Makes the SQLite amalgamation (sqlite3.c, sqlite3.h) for the MinGW builds from Debian's own
# source package of sqlite3, with Debian's patches applied, into OUT_DIR. Nothing is committed:
# the build calls this once and keeps the result in its build tree.
#   tools/fetch-sqlite.sh OUT_DIR
set -euo pipefail
out=$(realpath -m "$1")
if [ -f "$out/sqlite3.c" ] && [ -f "$out/sqlite3.h" ]; then
  exit 0
fi
work="$out.work"
rm -rf "$work"
mkdir -p "$work" "$out"
cd "$work"
# deb-src entries are enabled by tools/bootstrap.sh.
apt-get source --download-only sqlite3 >download.log 2>&1 || {
  cat download.log >&2
  echo "fetch-sqlite: apt-get source sqlite3 failed (are deb-src entries enabled?)" >&2
  exit 1
}
dsc=$(ls sqlite3_*.dsc | head -1)
dpkg-source -x "$dsc" src >extract.log 2>&1 || { cat extract.log >&2; exit 1; }
cd src
./configure --disable-tcl >configure.log 2>&1 || { tail -30 configure.log >&2; exit 1; }
make sqlite3.c >make.log 2>&1 || { tail -30 make.log >&2; exit 1; }
cp sqlite3.c sqlite3.h "$out.work/"
cd "$work"
mv sqlite3.c sqlite3.h "$out/"
echo "$dsc" >"$out/SOURCE"
cd /
rm -rf "$work"
