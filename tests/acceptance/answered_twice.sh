#!/usr/bin/env bash
# Replies the terminal sends twice, against controllers on USB (ctrlsim --usb): the terminal answers
# a block with one byte a unit and names no block, so a block's reply sent again passes for the next
# block's, whose own reply (refusing a unit, or the whole block) comes while the job waits for the
# file's end; a closing line sent again comes where the job reads the status letter, or after it.
# The fault comes once, so the run ends "OK" with every file whole, at the latest on its next
# attempt, and no break or command goes into a file the terminal holds open. Beside them: a web
# file whose name holds an "X" (an empty one, and one of three blocks), and a format whose
# "format ok" never comes, after which the web area may be erased and the result says so.
# Usage: answered_twice.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script answered_twice "${@:3}"

profiles=$root/tools/ctrlsim/profiles
tessa3=$root/data/Products/Tessa3/tessa3_app.tvxb
tessa5e=$root/data/Products/Tessa5E/V2.4.0/tessa5e_app.tvxb

# A TESSA-3 program of three 2048-byte blocks, with the shipped pages beside it.
program=$scratch/program/tessa3_6144.tvxb
mkdir -p "$scratch/program"
head -c 6144 /dev/urandom >"$program"
cp "$root/data/Products/Tessa3/tessa3_app.tvxe" "${program%.tvxb}.tvxe"
# Web sites of one file each: 3072 random bytes; an empty INDEX.HTM; XBOX.HTM of three blocks.
one_file_site "$scratch/site"
head -c 3072 /dev/urandom >"$scratch/site/photo.jpg"
mkdir -p "$scratch/empty_x" "$scratch/three_x"
: >"$scratch/empty_x/INDEX.HTM"
head -c 3000 /dev/urandom >"$scratch/three_x/XBOX.HTM"

# whole NAME STORED FILE...: "OK", each stored file the one sent, and nothing went into an open file.
whole() {
  local name=$1 log=$scratch/$1/ctrlsim.log
  shift
  acc_check "$name: the result word is OK" test "$result_word" = OK
  while (($#)); do
    acc_check "$name: the controller holds $(basename "$2") whole" cmp -s "$scratch/$name/$1" "$2"
    shift 2
  done
  acc_check "$name: a reply went twice" grep -q 'fault: reply sent again' "$log"
  acc_check "$name: no command while a file was open" test "$(commands_while_a_file_is_open "$log")" -eq 0
  # A file given up is broken off, and the break may be a byte of it; where no block was refused,
  # nothing is given up and no break goes into a file.
  if ! grep -qE 'terminal refuses' "$log"; then
    acc_check "$name: no break into a file" test "$(breaks_into_a_file "$log")" -eq 0
  fi
}

program_row() {
  local name=$1
  shift
  terminal_run "$name" "$profiles/tessa3.ini" "TESSA-3" "$program" -d "$@"
  whole "$name" program.bin "$program" pages.bin "${program%.tvxb}.tvxe"
}

shipped_row() {
  local name=$1
  shift
  terminal_run "$name" "$profiles/tessa3.ini" "TESSA-3" "$tessa3" -d "$@"
  whole "$name" program.bin "$tessa3"
}

pages_row() {
  local name=$1
  shift
  terminal_run "$name" "$profiles/tessa5e.ini" "TESSA-5E" "$tessa5e" -de "$@"
  whole "$name" pages.bin "${tessa5e%.tvxb}.tvxe"
}

site_row() {
  local name=$1
  shift
  terminal_run "$name" "$profiles/tessa5e.ini" "TESSA-5E" "$scratch/site" -dw "$@"
  whole "$name" web/photo.jpg "$scratch/site/photo.jpg"
}

# named_x NAME SITE FILE: a web file whose name holds an "X", stored as sent.
named_x() {
  local name=$1 site=$2 file=$3
  terminal_run "$name" "$profiles/tessa5e.ini" "TESSA-5E" "$site" -dw
  acc_check "$name: the result word is OK" test "$result_word" = OK
  acc_check "$name: the controller holds $file as sent" cmp -s "$scratch/$name/web/$file" "$site/$file"
}

no_format_ok() {
  local name=$1
  terminal_run "$name" "$profiles/tessa5e.ini" "TESSA-5E" "$scratch/site" -dw --fault no-format-ok
  acc_check "$name: the result word is ERROR" test "$result_word" = ERROR
  acc_check "$name: the result says the web area may be erased" \
    grep -qF "web area may have been erased" "$scratch/$name/bin/progRep.txt"
}

acc_rows_at_once 4
# Counted over all the terminal's replies, the wake banners among them, as a line in the field
# would show them.
acc_row m2twiceUnit program_row m2twiceUnit --fault "twice=4,on=terminal,skip=4" --fault "refuse-unit,skip=2"
acc_row m2twiceUnit12 program_row m2twiceUnit12 --fault "twice=12,on=terminal,skip=4" --fault "refuse-unit,skip=2"
acc_row webTwiceUnit site_row webTwiceUnit --fault "twice=4,on=terminal,skip=8" --fault "refuse-unit,skip=2"
acc_row webTwiceUnit16 site_row webTwiceUnit16 --fault "twice=16,on=terminal,skip=8" --fault "refuse-unit,skip=2"
acc_row webTwiceNak site_row webTwiceNak --fault "twice=4,on=terminal,skip=8" --fault "nak-block,skip=2"
acc_row closeTwice pages_row closeTwice --fault "twice=150,on=terminal,skip=11" --fault break-in-file
acc_row statusTwice shipped_row statusTwice --fault "twice=300,on=terminal,skip=16"
acc_row paced_twice_9600 shipped_row paced_twice_9600 --pace 9600 --fault "twice=150,on=terminal,skip=14" \
  --fault "refuse-unit,skip=2"
# Aimed at the blocks' replies alone (on=block counts them from 0: the pages' one block first):
# the copy of one block's reply, the next block's own refusing a unit or the whole block.
for ms in 4 50 300; do
  acc_row "program_block1_twice_$ms" program_row "program_block1_twice_$ms" --fault "twice=$ms,on=block,skip=1" \
    --fault "refuse-unit,on=block,skip=2"
  acc_row "site_block0_twice_${ms}_refused" site_row "site_block0_twice_${ms}_refused" \
    --fault "twice=$ms,on=block,skip=0" --fault "nak-block,on=block,skip=1"
  acc_row "pages_block1_twice_${ms}_break_in_file" pages_row "pages_block1_twice_${ms}_break_in_file" \
    --fault "twice=$ms,on=block,skip=1" --fault "refuse-unit,on=block,skip=2" --fault break-in-file
done
acc_row emptyX named_x emptyX "$scratch/empty_x" INDEX.HTM
acc_row threeBlocksX named_x threeBlocksX "$scratch/three_x" XBOX.HTM
acc_row noFormatOk no_format_ok noFormatOk
acc_rows_end answered_twice
