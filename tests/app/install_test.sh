#!/bin/bash
# The program as `cmake --install` puts it into a prefix: started from there (offscreen, on a temporary Library
# folder) it reads its resources from <prefix>/share/quorvale.Parlane and paints its window; the same program
# elsewhere, without them, says so in its log.
set -u
cmake="$1"
build="$2"
export QT_QPA_PLATFORM=offscreen
unset PARLANE_UI_TEST PARLANE_RESOURCE_DIR
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do echo "== $f"; tail -20 "$f"; done; exit 1; }

prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "the install did not end with 0"
for file in bin/parlane share/quorvale.Parlane/manifest.json share/applications/quorvale.Parlane.desktop \
            share/icons/hicolor/scalable/apps/quorvale.Parlane.svg; do
  [ -e "$prefix/$file" ] || fail "the install has no $file"
done

PARLANE_LIBRARY_DIR="$work/library" "$prefix/bin/parlane" --quit-after-launch >"$work/installed.log" 2>&1 ||
  fail "the installed program did not start and quit with 0"
grep -qF "resources read from $prefix/share/quorvale.Parlane" "$work/installed.log" ||
  fail "the installed program did not read its resources from the prefix"
grep -q "studio window painted" "$work/installed.log" || fail "the installed program did not paint its window"

# A second name for the same file, in a folder with no resources beside it.
mkdir "$work/elsewhere"
ln "$prefix/bin/parlane" "$work/elsewhere/parlane" 2>/dev/null || cp "$prefix/bin/parlane" "$work/elsewhere/parlane"
PARLANE_LIBRARY_DIR="$work/library2" "$work/elsewhere/parlane" --quit-after-launch >"$work/elsewhere.log" 2>&1 ||
  fail "the program without its resources did not start and quit with 0"
grep -q "no model catalogue in .*: the program's resources are missing" "$work/elsewhere.log" ||
  fail "the program without its resources did not say so"
echo "install checks hold"
