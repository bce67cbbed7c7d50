#!/usr/bin/env bash
# One reply of a terminal transfer lost, against controllers on USB (ctrlsim --usb), whether the
# terminal drops a file on a break or takes the break as a byte of it (--fault break-in-file): the
# TESSA-3's program download losing each reply from the pages' closing line to the program's (the
# wake banners, the echo, the invitation, each block's acknowledgement, the closing line, the
# status letter), or its invitation (--fault no-invite), or with its closing line cut to its first
# byte; the TESSA-5E's V2.4.0 program whose second block's
# acknowledgement is cut to one byte, which the closing line of the file the terminal then ends
# would make up to its count; the TESSA-5E's web site of one 3000-byte file losing each reply
# from its wake banner to its closing line. Each costs at most an attempt: the run ends "OK" with
# the file whole. Rows run four at a time, each in a tree of its own.
# Usage: lost_reply.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script lost_reply "${@:3}"

profiles=$root/tools/ctrlsim/profiles
tessa3=$root/data/Products/Tessa3/tessa3_app.tvxb
tessa5e=$root/data/Products/Tessa5E/V2.4.0/tessa5e_app.tvxb
site=$scratch/site
one_file_site "$site"

# whole NAME STORED FILE: "OK", the controller holds the whole file, and no command reached the
# terminal while it received a file.
whole() {
  local name=$1 stored=$2 file=$3
  acc_check "$name: the result word is OK" test "$result_word" = OK
  acc_check "$name: the controller holds the whole file" cmp -s "$stored" "$file"
  acc_check "$name: no command while a file was open" test "$(commands_while_a_file_is_open "$scratch/$name/ctrlsim.log")" -eq 0
}

program_row() {
  local name=$1
  shift
  terminal_run "$name" "$profiles/tessa3.ini" "TESSA-3" "$tessa3" -d "$@"
  whole "$name" "$scratch/$name/program.bin" "$tessa3"
}

tessa5e_row() {
  local name=$1
  shift
  terminal_run "$name" "$profiles/tessa5e.ini" "TESSA-5E" "$tessa5e" -d "$@"
  whole "$name" "$scratch/$name/program.bin" "$tessa5e"
}

site_row() {
  local name=$1
  shift
  terminal_run "$name" "$profiles/tessa5e.ini" "TESSA-5E" "$site" -dw "$@"
  whole "$name" "$scratch/$name/web/photo.jpg" "$site/photo.jpg"
}

acc_rows_at_once 4
spawn() { acc_row "$2" "$@"; }
# The TESSA-3's terminal replies, counted from 0: 8 the pages' closing line, 9 their status letter,
# 10 and 11 the wake banners, 12 the program's echo, 13 its invitation, 14 and 15 its blocks'
# acknowledgements, 16 its closing line, 17 its status letter.
for skip in 9 16 17 8 13 14 15 10 11 12; do
  spawn program_row "program_$skip" --fault "drop-reply,on=terminal,skip=$skip"
  spawn program_row "program_${skip}_break_in_file" --fault "drop-reply,on=terminal,skip=$skip" --fault break-in-file
done
spawn program_row program_no_invite --fault no-invite
# The closing line cut to its first byte, the status letter after it on a line of its own.
spawn program_row program_cut_closing_line --fault "short-reply,on=terminal,skip=16"
spawn program_row program_cut_closing_line_break_in_file --fault "short-reply,on=terminal,skip=16" --fault break-in-file
# The TESSA-5E's pages go in 1024-byte blocks too: 18 is its program's second acknowledgement.
spawn tessa5e_row tessa5e_cut_acknowledgement --fault "short-reply,on=terminal,skip=18"
spawn tessa5e_row tessa5e_cut_acknowledgement_break_in_file --fault "short-reply,on=terminal,skip=18" --fault break-in-file
# The web site's: 5 the file's wake banner, 6 its echo, 7 to 9 its blocks' acknowledgements, 10
# its closing line.
for skip in 7 8 9 10 5 6; do
  spawn site_row "site_$skip" --fault "drop-reply,on=terminal,skip=$skip"
  spawn site_row "site_${skip}_break_in_file" --fault "drop-reply,on=terminal,skip=$skip" --fault break-in-file
done
acc_rows_end lost_reply
