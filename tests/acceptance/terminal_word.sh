#!/usr/bin/env bash
# The terminal's word, against controllers on USB (ctrlsim --usb): a block's reply that refuses one
# of its units is a refusal, whatever the other units say; a closing line 25 s late leaves no break
# or command to go into the file that the late invitation after it opened; a drive report of blanks
# only is no report. Rows run four at a time, each in a tree of its own.
# Usage: terminal_word.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script terminal_word "${@:3}"

profiles=$root/tools/ctrlsim/profiles
tessa3=$root/data/Products/Tessa3/tessa3_app.tvxb
tessa5e=$root/data/Products/Tessa5E

# ok_whole_or_said NAME STORED NEW TEXT: "OK" with the whole new file stored, or "ERROR" with TEXT.
ok_whole_or_said() {
  local name=$1 stored=$2 new=$3 text=$4
  if [[ $result_word == OK ]]; then
    cmp -s "$stored" "$new"
  else
    [[ $result_word == ERROR ]] && grep -qF "$text" "$scratch/$name/bin/progRep.txt"
  fi
}

# The second program block's reply refuses its second unit, and the terminal stores the program
# without those 64 bytes. The unit is refused once: the next attempt stores the whole program.
refused_unit() {
  local name=$1
  shift
  terminal_run "$name" "$profiles/tessa3.ini" "TESSA-3" "$tessa3" -d --fault "refuse-unit,skip=1" "$@"
  acc_check "$name: a unit was refused" grep -q 'terminal refuses bytes' "$scratch/$name/ctrlsim.log"
  acc_check "$name: the result word is OK" test "$result_word" = OK
  acc_check "$name: OK with the whole program" cmp -s "$scratch/$name/program.bin" "$tessa3"
  acc_check "$name: no command while a file was open" test "$(commands_while_a_file_is_open "$scratch/$name/ctrlsim.log")" -eq 0
}

# The pages' closing line held 25 s: the next attempt's "orma" is answered only after it, with the
# invitation that opens a file.
late_pages_close() {
  local name=$1
  shift
  terminal_run "$name" "$profiles/tessa5e.ini" "TESSA-5E" "$tessa5e/V2.4.0/tessa5e_app.tvxb" -de \
    --fault "late-reply=25000,on=terminal,skip=11" "$@"
  local log=$scratch/$name/ctrlsim.log
  acc_check "$name: a reply was held 25 s" grep -q 'reply 25000 ms late' "$log"
  acc_check "$name: OK with the whole pages, or ERROR saying they may be incomplete" \
    ok_whole_or_said "$name" "$scratch/$name/pages.bin" "$tessa5e/V2.4.0/tessa5e_app.tvxe" "may hold"
  acc_check "$name: no command while a file was open" test "$(commands_while_a_file_is_open "$log")" -eq 0
  acc_check "$name: no break into a file" test "$(breaks_into_a_file "$log")" -eq 0
}

late_pages_close_within() {
  local name=$1
  shift
  terminal_run "$name" "$profiles/tessa5e.ini" "TESSA-5E" "$tessa5e/V2.4.0/tessa5e_app.tvxb" -de \
    --fault "late-reply=3000,on=terminal,skip=11" "$@"
  acc_check "$name: a reply was held 3 s" grep -q 'reply 3000 ms late' "$scratch/$name/ctrlsim.log"
  acc_check "$name: the result word is OK" test "$result_word" = OK
  acc_check "$name: OK with the whole pages" cmp -s "$scratch/$name/pages.bin" "$tessa5e/V2.4.0/tessa5e_app.tvxe"
  acc_check "$name: no command while a file was open" test "$(commands_while_a_file_is_open "$scratch/$name/ctrlsim.log")" -eq 0
}

# A TESSA-3 whose report, typed or on its drive, is one blank line.
blank_report() {
  local name=$1 profile=$scratch/tessa3_blank_report.ini
  terminal_run "$name" "$profile" "TESSA-3" "$tessa3" -d
  acc_check "$name: the result word is ERROR" test "$result_word" = ERROR
  acc_check "$name: the result says the report could not be generated" \
    grep -qF "Generation report error" "$scratch/$name/bin/progRep.txt"
}

{
  cat "$profiles/tessa3.ini"
  printf '\n[terminal]\nReport = " \\r\\n"\n'
} >"$scratch/tessa3_blank_report.ini"

acc_rows_at_once 4
acc_row refused_unit refused_unit refused_unit
acc_row refused_unit_break_in_file refused_unit refused_unit_break_in_file --fault break-in-file
acc_row late_pages_close late_pages_close late_pages_close
acc_row late_pages_close_both late_pages_close late_pages_close_both --fault break-in-file --fault close-unseen
acc_row late_pages_close_break_in_file late_pages_close late_pages_close_break_in_file --fault break-in-file
acc_row late_pages_close_unseen late_pages_close late_pages_close_unseen --fault close-unseen
# The pages' closing line late once but within the job's wait for it: "OK" with the whole files.
acc_row late_pages_close_3s late_pages_close_within late_pages_close_3s
acc_row late_pages_close_3s_break_in_file late_pages_close_within late_pages_close_3s_break_in_file --fault break-in-file
acc_row blank_report blank_report blank_report
acc_rows_end terminal_word
