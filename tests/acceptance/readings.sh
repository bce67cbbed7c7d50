#!/usr/bin/env bash
# Terminal transfers that fail on every attempt, against controllers on USB (ctrlsim --usb) whose
# terminal drops a file on a break, and the same controllers whose terminal takes the break as a
# byte of the file and ends the file only at its silence (--fault break-in-file). Whatever the
# reading, no command reaches the terminal while it receives a file, and the result never leaves a
# file cut short unsaid: the controller holds what it held or the whole new file, or the result
# says which file it may hold incomplete. Rows run four at a time, each in a tree of its own.
# Usage: readings.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
scratch=$(mktemp -d "$build/readings.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

profiles=$root/tools/ctrlsim/profiles
tessa3=$root/data/Products/Tessa3/tessa3_app.tvxb
tessa5e=$root/data/Products/Tessa5E
site=$scratch/site
one_file_site "$site"

# held_or_said NAME STORED HELD NEW TEXT: the stored file is the one held before (none: nothing
# stored) or the whole new one, or the result says TEXT (the file it may hold incomplete).
held_or_said() {
  local name=$1 stored=$2 held=$3 new=$4 text=$5
  if [[ ! -e $stored ]] && [[ $held == none ]]; then return 0; fi
  if [[ -e $stored ]] && { cmp -s "$stored" "$new" || { [[ $held != none ]] && cmp -s "$stored" "$held"; }; }; then return 0; fi
  grep -qF "$text" "$scratch/$name/bin/progRep.txt"
}

common_checks() {
  local name=$1
  acc_check "$name: the result word is OK or ERROR" bash -c "[[ '$result_word' == OK || '$result_word' == ERROR ]]"
  acc_check "$name: no command while a file was open" test "$(commands_while_a_file_is_open "$scratch/$name/ctrlsim.log")" -eq 0
}

# A TESSA-3 whose first 2048-byte program block needs about 8.5 s at 2400 baud: every attempt is
# given up at its first block.
program_2400() {
  local name=$1
  shift
  terminal_run "$name" "$profiles/tessa3.ini" "TESSA-3" "$tessa3" -d --pace 2400 "$@"
  common_checks "$name"
  acc_check "$name: no program or the whole one, or the result says it is incomplete" \
    held_or_said "$name" "$scratch/$name/program.bin" none "$tessa3" "may hold an incomplete program"
}

# The web site's file loses its first block's acknowledgement in each of its three attempts.
site_lost() {
  local name=$1
  shift
  terminal_run "$name" "$profiles/tessa5e.ini" "TESSA-5E" "$site" -dw "$@"
  common_checks "$name"
  acc_check "$name: the result word is ERROR" test "$result_word" = ERROR
  acc_check "$name: no web file or the whole one, or the result names it incomplete" \
    held_or_said "$name" "$scratch/$name/web/photo.jpg" none "$site/photo.jpg" "may hold the web file photo.jpg incomplete"
}

# A TESSA-5E holding the V2.3.0 images whose terminal refuses every block of the V2.4.0 pages.
pages_refused() {
  local name=$1
  shift
  terminal_run "$name" "$profiles/tessa5e.ini" "TESSA-5E" "$tessa5e/V2.4.0/tessa5e_app.tvxb" -de \
    --fault nak-block,times=always "$@"
  common_checks "$name"
  acc_check "$name: the result word is ERROR" test "$result_word" = ERROR
  acc_check "$name: three attempts" test "$(grep -c ' TX .*"send file to program orma pages' "$scratch/$name/ctrlsim.log")" -eq 3
  acc_check "$name: the pages are the ones held" cmp -s "$scratch/$name/pages.bin" "$tessa5e/V2.3.0/tessa5e_app.tvxe"
}

spawn() { acc_spawn "$@"; }
spawn program_2400 program_2400
spawn program_2400 program_2400_break_in_file --fault break-in-file
spawn pages_refused pages_refused
spawn pages_refused pages_refused_break_in_file --fault break-in-file
# The replies before the first block's acknowledgement of a later attempt are counted from the one
# lost before: a terminal that takes the break as a byte acknowledges it too.
spawn site_lost site_lost --fault "drop-reply,on=terminal,skip=7" --fault "drop-reply,on=terminal,skip=5" \
  --fault "drop-reply,on=terminal,skip=5"
spawn site_lost site_lost_break_in_file --fault break-in-file --fault "drop-reply,on=terminal,skip=7" \
  --fault "drop-reply,on=terminal,skip=6" --fault "drop-reply,on=terminal,skip=6"
acc_collect
echo "readings: $acc_failed_rows of $acc_rows rows failed"
((acc_failed_rows == 0))
