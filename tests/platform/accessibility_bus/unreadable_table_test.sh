#!/bin/sh
# The build's reading of the bus relay's tables. Given one that cannot be read, it fails, names the file and the
# faulty line, and writes nothing for the program to hold; given one with UTF-8 in its comments ("…", "—"), it writes a
# source the compiler takes.
# unreadable_table_test.sh <the build's reader> <the table> <the source it would write> <the C++ compiler>
reader=$1 table=$2 written=$3 compiler=$4
rm -f "$written"
said=$("$reader" calls "$table" "$written" 2>&1)
status=$?
expected="$table: line 4: \"i(\" is not a signature"
if [ "$status" -ne 1 ]; then
    echo "the reader ended with $status, not 1: $said"; exit 1
fi
case "$said" in
    "$expected"*) ;;
    *) echo "the reader said: $said"; echo "not: $expected"; exit 1 ;;
esac
if [ -e "$written" ]; then
    echo "the reader wrote $written"; exit 1
fi

readable="$written.txt"
sed 's/i( 6.0/i 6.0/' "$table" > "$readable"
if ! said=$("$reader" calls "$readable" "$written" 2>&1); then
    echo "the reader refused a table it can read: $said"; exit 1
fi
if ! said=$("$compiler" -std=c++2b -fsyntax-only -x c++ "$written" 2>&1); then
    echo "the source written does not build: $said"; exit 1
fi
rm -f "$readable" "$written"
