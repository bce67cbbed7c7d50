#!/usr/bin/env bash
# A web site to a controller on USB whose line is slower than the port believes (ctrlsim --pace),
# without a fault: a block of 1024 bytes takes half a second and more on such a line, as long as
# the job waits for its acknowledgement, and the wait counts from when the block has left, which
# only the simulator can tell of a pseudo-terminal. The run ends "OK" with every file whole, the
# empty one and those of one byte, of part of a block, of about a block and of three blocks.
# Usage: paced_site.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script paced_site "${@:3}"

sizes=(0 1 65 1000 3000)
site=$scratch/site
mkdir -p "$site"
for size in "${sizes[@]}"; do head -c "$size" /dev/urandom >"$site/file$size.htm"; done

# site_row NAME BAUD: the site at that pace, "OK", and each file stored as sent.
site_row() {
  local name=$1 baud=$2 size
  terminal_run "$name" "$root/tools/ctrlsim/profiles/tessa5e.ini" "TESSA-5E" "$site" -dw --pace "$baud"
  acc_check "$name: the result word is OK" test "$result_word" = OK
  for size in "${sizes[@]}"; do
    acc_check "$name: the controller holds file$size.htm whole" cmp -s "$scratch/$name/web/file$size.htm" "$site/file$size.htm"
  done
}

acc_rows_at_once 2
acc_row site_9600 site_row site_9600 9600
acc_row site_19200 site_row site_19200 19200
acc_rows_end paced_site
