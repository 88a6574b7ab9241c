#!/bin/bash
# The program holds none of the test kit: no symbol of a type that the kit's sources (tests/support/platform)
# define, such as the fake microphone, the scripted models or the manual clock.
set -u
parlane="$1"
kit="$2"
names=$(grep -rhoE '^(class|struct) [A-Za-z_][A-Za-z0-9_]*' "$kit" --include='*.h' --include='*.cpp' |
  awk '{print $2}' | sort -u | paste -sd'|')
[ -n "$names" ] || { echo "FAIL: no types found in $kit"; exit 1; }
found=$(nm -C --defined-only "$parlane" | grep -E "parlane::platform::($names)\b" | head -20)
if [ -n "$found" ]; then
  echo "FAIL: the program holds test doubles:"
  echo "$found"
  exit 1
fi
exit 0
