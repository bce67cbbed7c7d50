#!/usr/bin/env bash
# Terminal transfers that the built program gives up, against controllers on USB (ctrlsim --usb)
# slower to take a block than the job waits for its acknowledgement, and one whose terminal never
# invites the file: whatever the result word, the controller holds afterwards either what it held
# before or the whole new file, never a file cut short. --images DIR shows what it stores.
# Rows run four at a time, each in a tree of its own.
# Usage: given_up.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script given_up "${@:3}"

profiles=$root/tools/ctrlsim/profiles
tessa5e=$root/data/Products/Tessa5E

# held_or_whole STORED HELD NEW: the stored image is the one held before (none: nothing stored)
# or the whole new one.
held_or_whole() {
  local stored=$1 held=$2 new=$3
  if [[ ! -e $stored ]]; then
    [[ $held == none ]]
  else
    { [[ $held != none ]] && cmp -s "$stored" "$held"; } || cmp -s "$stored" "$new"
  fi
}

# download NAME PROFILE PRODUCT FILE ACTION [ctrlsim options...]: the run as ctrlsim --usb's
# command, to its end; what the terminal stored goes to the row's tree.
download() {
  terminal_run "$@"
  acc_check "$1: the result file has its word" bash -c "[[ '$result_word' == OK || '$result_word' == ERROR ]]"
}

# The TESSA-3's first program block needs about 8.5 s at 2400 baud; its 1200 bytes of pages fit.
tessa3_program() {
  local work=$scratch/tessa3_2400 held=$scratch/held.bin
  head -c 3000 /dev/urandom >"$held"
  { cat "$profiles/tessa3.ini"; printf '\n[storage]\nProgram = %s\n' "$held"; } >"$scratch/tessa3_held.ini"
  download tessa3_2400 "$scratch/tessa3_held.ini" "TESSA-3" "$root/data/Products/Tessa3/tessa3_app.tvxb" -d --pace 2400
  acc_check "tessa3_2400: the program is the one held or the whole new one" \
    held_or_whole "$work/program.bin" "$held" "$root/data/Products/Tessa3/tessa3_app.tvxb"
  acc_check "tessa3_2400: the pages are none or the whole new ones" \
    held_or_whole "$work/pages.bin" none "$root/data/Products/Tessa3/tessa3_app.tvxe"
}

# pages_row NAME PROFILE [ctrlsim options...]: a TESSA-5E that holds the V2.3.0 images takes the
# V2.4.0 pages.
pages_row() {
  local name=$1 profile=$2 work=$scratch/$1
  shift 2
  download "$name" "$profile" "TESSA-5E" "$tessa5e/V2.4.0/tessa5e_app.tvxb" -de "$@"
  acc_check "$name: the pages are the ones held or the whole new ones" \
    held_or_whole "$work/pages.bin" "$tessa5e/V2.3.0/tessa5e_app.tvxe" "$tessa5e/V2.4.0/tessa5e_app.tvxe"
  acc_check "$name: the program is the one held" cmp -s "$work/program.bin" "$tessa5e/V2.3.0/tessa5e_app.tvxb"
}

# The pages' invitation is lost. The job waits 20 s for it; a terminal that waits longer for the
# file's first byte still has the file open when the job gives up. (One that ends the empty file
# after the usual second of silence stores it before any job could know.)
pages_not_invited() {
  sed -e "s#\.\./\.\./\.\./data#$root/data#" -e '/^\[terminal\]/a FileEndIdleMs = 26000' "$profiles/tessa5e.ini" \
    >"$scratch/tessa5e_patient.ini"
  pages_row tessa5e_no_invite "$scratch/tessa5e_patient.ini" --fault no-invite
}

# A site whose second page is three blocks of 1024 bytes, each about 4.3 s at 2400 baud, where the
# job waits 500 ms for a block's acknowledgement and then for a quiet second.
site_2400() {
  local site=$scratch/site work=$scratch/site_2400 file
  mkdir -p "$site"
  printf '<html>index</html>' >"$site/index.html"
  head -c 3000 /dev/urandom >"$site/photo.jpg"
  download site_2400 "$profiles/tessa5e.ini" "TESSA-5E" "$site" -dw --pace 2400
  for file in index.html photo.jpg; do
    acc_check "site_2400: $file is not in the web area or whole" held_or_whole "$work/web/$file" none "$site/$file"
  done
}

acc_rows_at_once 4
acc_row tessa3_2400 tessa3_program
acc_row tessa5e_1200 pages_row tessa5e_1200 "$profiles/tessa5e.ini" --pace 1200
acc_row tessa5e_no_invite pages_not_invited
acc_row site_2400 site_2400
acc_rows_end given_up
