#!/bin/sh
# The build's reading of the bus relay's table of refused calls, given one that cannot be read: it fails, names the
# file and the faulty line, and writes nothing for the program to hold.
# unreadable_table_test.sh <the build's reader> <the table> <the source it would write>
reader=$1 table=$2 written=$3
rm -f "$written"
said=$("$reader" "$table" "$written" 2>&1)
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
