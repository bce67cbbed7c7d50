#!/usr/bin/env bash
# Terminal transfers that fail on every attempt, against controllers on USB (ctrlsim --usb) whose
# terminal drops a file on a break, and the same controllers whose terminal takes the break as a
# byte of the file and ends the file only at its silence (--fault break-in-file). Whatever the
# reading, no command reaches the terminal while it receives a file, and the result never leaves a
# file cut short unsaid: the controller holds what it held or the whole new file, or the result
# says which file it may hold incomplete. So do a file whose last block's break the terminal keeps
# as its last byte, a web file whose end is heard neither as a closing line nor as a banner after
# its break (no command follows then), an invitation and a closing line both lost, a command
# answered 21 s late, slow lines, and a job held up while the terminal ended its file. Rows run
# four at a time, each in a tree of its own.
# Usage: readings.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script readings "${@:3}"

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

# A TESSA-3 whose first 2048-byte program block needs about 8.5 s at 2400 baud, which it holds back
# in the port's queue as a device on USB does: the job's wait for its acknowledgement counts from
# when the queue has let it go.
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

# said_row NAME PROFILE PRODUCT FILE ACTION TEXT [ctrlsim options...]: the run ends "ERROR" and its
# result says TEXT (the file it may hold incomplete).
said_row() {
  local name=$1 profile=$2 product=$3 file=$4 action=$5 text=$6
  shift 6
  terminal_run "$name" "$profile" "$product" "$file" "$action" "$@"
  common_checks "$name"
  acc_check "$name: the result word is ERROR" test "$result_word" = ERROR
  acc_check "$name: the result says \"$text\"" grep -qF "$text" "$scratch/$name/bin/progRep.txt"
}

# The web site's file given up at its first block, whose closing line is lost after the break:
# neither the closing line nor the banner comes, and no command follows into the file.
site_unheard() {
  local name=$1
  said_row "$name" "$profiles/tessa5e.ini" "TESSA-5E" "$site" -dw "may hold the web file photo.jpg incomplete" \
    --fault break-in-file --fault "corrupt-reply,on=terminal,skip=7" --fault no-close --fault "nak-block,skip=2,times=always"
  acc_check "$name: one command for the file" test "$(grep -c ' RX .*"snd 2:photo.jpg' "$scratch/$name/ctrlsim.log")" -eq 1
}

# held_or_said_row NAME PROFILE PRODUCT FILE ACTION STORED HELD NEW TEXT [ctrlsim options...]: the
# controller's STORED file is what it held (HELD) or the whole NEW one, or the result says TEXT.
held_or_said_row() {
  local name=$1 profile=$2 product=$3 file=$4 action=$5 stored=$6 held=$7 new=$8 text=$9
  shift 9
  terminal_run "$name" "$profile" "$product" "$file" "$action" "$@"
  common_checks "$name"
  acc_check "$name: the file held or the whole one, or the result says it may be incomplete" \
    held_or_said "$name" "$scratch/$name/$stored" "$held" "$new" "$text"
}

# A TESSA-3 holding an older program whose terminal ends every file whose line falls silent: the job
# is stopped right after the third invitation, for 2.5 s and then until the terminal has ended that
# file cut while it is held up. Its closing line and status letter wait for the job. The hold ends
# on the terminal's own note, not on a time: a block the job wrote before it stopped still reaches
# the terminal, and only the silence after it ends the file. The terminal takes bytes at 9600 baud,
# so the program's first block goes for some 2 s, and a job stopped a little late still finds the
# file under way. held_up_run NAME: one such run in a tree of its own; true when the file the
# terminal ended while the job was held up is cut.
held_up_run() {
  local name=$1 work=$scratch/$1 kestra stopped_at ended_while_held=yes
  acc_stage "$build" "$work"
  { cat "$profiles/tessa3.ini"; printf '[storage]\nProgram = %s\n' "$old_program"; } >"$work/tessa3_old.ini"
  "$build/stage/bin/ctrlsim" --profile "$work/tessa3_old.ini" --usb --registry "$KESTRA_REGISTRY" \
    --transcript "$work/ctrlsim.log" --images "$work" --pace 9600 --fault "status=C,skip=1,times=2" \
    -- "$work/bin/kestra" "TESSA-3" COM31 "$tessa3" -d -prod >"$work/out" 2>&1 &
  local pid=$!
  acc_check "$name: the job starts" acc_wait_for 120 job_of "$work"
  acc_check "$name: the third invitation comes" acc_wait_for 120 invitations_came "$work/ctrlsim.log" 3
  acc_check "$name: the job is stopped" kill -STOP "$kestra"
  stopped_at=$(wc -l <"$work/ctrlsim.log")
  sleep 2.5
  # A job stopped only after the file went whole leaves no file for the terminal to end: that run
  # is not the road, and does not count.
  if ! acc_wait_for 60 file_ended_since "$work/ctrlsim.log" "$stopped_at"; then
    echo "$name: the terminal ended no file while the job was held up"
    ended_while_held=no
  fi
  kill -CONT "$kestra" || true
  acc_check "$name: the run ends by itself" acc_wait_exit "$pid" 300 || acc_end "$pid"
  result_word=$(head -n 1 "$work/bin/progRep.txt" 2>/dev/null | tr -d '\r') || true
  echo "$name: the result word is \"$result_word\""
  common_checks "$name"
  acc_check "$name: OK with the program whole, or the program held, or the result says it may be incomplete" \
    held_or_said "$name" "$work/program.bin" "$old_program" "$tessa3" "may hold an incomplete program"
  if [[ $result_word == OK ]]; then acc_check "$name: OK with the program whole" cmp -s "$work/program.bin" "$tessa3"; fi
  [[ $ended_while_held == yes ]] && first_file_cut_since "$work/ctrlsim.log" "$stopped_at"
}

# A busy machine may stop the job only after the file went whole: that run still shows the
# verdict, but not the road, and the row runs again, three times at most.
held_up_program() {
  local try
  for try in 1 2 3; do
    if held_up_run "$1_$try"; then return 0; fi
    echo "$1_$try: the job was stopped only after the file went whole"
  done
  acc_check "$1: in one of three runs the file the terminal ended while the job was held up is cut" false
}

# job_of WORK: sets kestra to the process of WORK's kestra; false while it does not run. Not the
# simulator's child: that is a wrapper at first.
job_of() { kestra=$(pgrep -f "^$1/bin/kestra "); }

# invitations_came TRANSCRIPT N: the terminal has sent at least N invitations.
invitations_came() {
  local n
  n=$(grep -c ' TX .*"send file to program' "$1" 2>/dev/null) || true
  ((${n:-0} >= $2))
}

# file_ended_since TRANSCRIPT LINE: the terminal has ended a file after the transcript's line LINE.
file_ended_since() { awk -v from="$2" 'NR > from && /-- file of / { found = 1; exit } END { exit !found }' "$1"; }

# first_file_cut_since TRANSCRIPT LINE: the first file the terminal ended after line LINE is shorter
# than the program.
first_file_cut_since() {
  awk -v from="$2" -v size="$(stat -c %s "$tessa3")" \
    'NR > from && /-- file of / { cut = $5 < size; exit } END { exit !cut }' "$1"
}

old_program=$scratch/old_program.bin
head -c 1800 /dev/urandom >"$old_program"
small_site=$scratch/small_site
mkdir -p "$small_site"
head -c 1000 /dev/urandom >"$small_site/page.htm"

acc_rows_at_once 4
spawn() { acc_row "$2" "$@"; }
spawn held_up_program held_up_program
# The program's last acknowledgement garbled: the break that gives the file up is its last byte,
# and the terminal keeps it one byte longer with "P"; the later attempts end "F".
spawn said_row program_break_byte "$profiles/tessa3.ini" "TESSA-3" "$tessa3" -d "may hold an incomplete program" \
  --fault break-in-file --fault "corrupt-reply,on=terminal,skip=15" --fault "status=F,skip=2,times=always"
# The web site's file the same, its later attempts refused.
spawn said_row site_break_byte "$profiles/tessa5e.ini" "TESSA-5E" "$site" -dw "may hold the web file photo.jpg incomplete" \
  --fault break-in-file --fault "corrupt-reply,on=terminal,skip=9" --fault "nak-block,skip=4,times=always"
spawn site_unheard site_unheard
# Invitation and closing line lost: the terminal stores an empty file and says "P" where the job
# awaits the invitation.
spawn held_or_said_row lost_invitation_and_close_program "$profiles/tessa5e.ini" "TESSA-5E" "$tessa5e/V2.4.0/tessa5e_app.tvxb" -d \
  program.bin "$tessa5e/V2.3.0/tessa5e_app.tvxb" "$tessa5e/V2.4.0/tessa5e_app.tvxb" "may hold an incomplete program" \
  --fault "no-invite,skip=1" --fault "no-close,skip=1"
spawn held_or_said_row lost_invitation_and_close_pages "$profiles/tessa5e.ini" "TESSA-5E" "$tessa5e/V2.4.0/tessa5e_app.tvxb" -de \
  pages.bin "$tessa5e/V2.3.0/tessa5e_app.tvxe" "$tessa5e/V2.4.0/tessa5e_app.tvxe" "may hold incomplete ORMA pages" \
  --fault "no-invite,skip=1" --fault "no-close,skip=1"
# The program's command answered 21 s late: the command opened the file, and the job's breaks are
# bytes of it.
spawn held_or_said_row late_program_start "$profiles/tessa3.ini" "TESSA-3" "$tessa3" -d program.bin none "$tessa3" \
  "may hold an incomplete program" --fault "late-reply=21000,on=terminal,skip=10" --fault break-in-file --fault close-unseen
spawn held_or_said_row pages_1200_break_in_file "$profiles/tessa3.ini" "TESSA-3" "$tessa3" -d pages.bin none "${tessa3%.tvxb}.tvxe" \
  "may hold incomplete ORMA pages" --pace 1200 --fault break-in-file
spawn held_or_said_row small_site_19200 "$profiles/tessa5e.ini" "TESSA-5E" "$small_site" -dw web/page.htm none "$small_site/page.htm" \
  "may hold the web file page.htm incomplete" --pace 19200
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
acc_rows_end readings
