#!/usr/bin/env bash
# LUMEN-8 image downloads (download mode 3) through the built program, against controllers on USB
# (ctrlsim --usb) whose terminal reads differently from ctrlsim's own: a report that holds "->" and
# ">" before its verdict, typed at once or with pauses longer than 2 s between its lines, must end
# "NO UPDATE", and so must a report of eleven lines typed slowly, past the 20 s once taken for a
# whole report; a report lost or cut after its echo, from a controller that says NO UPDATE, must not
# end "OK"; a port that comes back from the update's restart under another node must be found
# again, and the run end "OK" with the image whole; a run ended mid-image by a terminal that does not
# see the port close must say that the controller may hold an incomplete image. Rows run four at a
# time, each in a tree of its own.
# Usage: image.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script image "${@:3}"

profiles=$root/tools/ctrlsim/profiles
image=$root/data/Products/Lumen8/V1.0.0/lumen8_fw.shr

# row NAME WORD PROFILE [ctrlsim options...]: the download as ctrlsim --usb's command, to its end;
# the result file's word must be WORD. What the terminal stored goes to the row's tree.
row() {
  local name=$1 word=$2 profile=$3 work=$scratch/$1
  shift 3
  acc_stage "$build" "$work"
  acc_check "$name: the run ends by itself" \
    acc_run_on_usb "$build" "$profile" "$work" "$@" -- "$work/bin/kestra" "LUMEN-8" COM31 "$image" -d -prod
  local result=$work/bin/progRep.txt got
  got=$(head -n 1 "$result" 2>/dev/null | tr -d '\r') || true
  acc_check "$name: the result word is $word (it is \"$got\")" test "$got" == "$word"
}

# The report's verdict after a line with "->" and one that starts with ">", both past the first 60
# characters; the message of the result file is the whole report, as the terminal typed it.
verdict_row() {
  local name=$1 result=$scratch/$1/bin/progRep.txt
  shift
  row "$name" "NO UPDATE" "$scratch/lumen8_arrows.ini" "$@"
  acc_check "$name: the result file holds the whole report" grep -q "^Result: NO UPDATE" "$result"
  acc_check "$name: the line with the arrow is in it" grep -q "^Boot: loader -> app, image checked" "$result"
  acc_check "$name: the line that starts with the angles is in it" grep -q "^>> checked twice" "$result"
}

# The report of a controller that says NO UPDATE, its reply after the fetch command's echo harmed
# by FAULT: without the whole report the run ends "ERROR" with the report error.
unread_row() {
  local name=$1 fault=$2
  row "$name" ERROR "$profiles/lumen8.ini" --fault no-update --fault "$fault,on=terminal,skip=16"
  acc_check "$name: the result names the report error" grep -q "^Generation report error: " "$scratch/$name/bin/progRep.txt"
}

renumbered_row() {
  local work=$scratch/renumbered
  row renumbered OK "$profiles/lumen8.ini" --fault renumber
  acc_check "renumbered: the port came back as COM33" grep -qx "com: COM33" "$work/ctrlsim.out"
  acc_check "renumbered: the job found it there" grep -q "USB search: controller port COM33" "$work/bin/kestra.log"
  acc_check "renumbered: the controller holds the whole image" cmp -s "$work/program.bin" "$image"
}

# An unattended run ended by SIGTERM while the image crosses a line paced at 9600 baud, against a
# terminal that does not see the port close: the cut image may stay, and the result file says so.
aborted_row() {
  local work=$scratch/aborted rc=0
  acc_stage "$build" "$work"
  (acc_wait_for 120 acc_taken_more "$work/ctrlsim.log" 2000 && pkill -TERM -f "^$work/bin/kestra ") &
  acc_run_on_usb "$build" "$profiles/lumen8.ini" "$work" --pace 9600 --fault close-unseen \
    -- "$work/bin/kestra" "LUMEN-8" COM31 "$image" -d -prod || rc=$?
  acc_check "aborted: the run ends as SIGTERM ends it (status $rc)" test "$rc" = 143
  acc_check "aborted: the result file says ERROR and that the image may be incomplete" grep -Pzq \
    "\\AERROR\r\nAborted! \nThe controller may hold an incomplete image: download it again!\r\n\\z" "$work/bin/progRep.txt"
}

{
  cat "$profiles/lumen8.ini"
  printf 'Report = "Kelm controller report\\r\\nModel: LUMEN-8\\r\\nBoot: loader -> app, image checked\\r\\n'
  printf '>> checked twice\\r\\nResult: NO UPDATE\\r\\n"\n'
} >"$scratch/lumen8_arrows.ini"

{
  cat "$profiles/lumen8.ini"
  printf 'Report = "Kelm controller report\\r\\n'
  for line in "Model: LUMEN-8" "Serial: 0042" "Boot: loader -> app" "Image: checked" "Flash: 1 MiB" "Pages: none" \
    "Web: none" "Clock: set" "Power: mains"; do
    printf '%s\\r\\n' "$line"
  done
  printf 'Result: NO UPDATE\\r\\n"\n'
} >"$scratch/lumen8_eleven.ini"

acc_rows_at_once 4
acc_row report_slow verdict_row report_slow --fault report-slow
acc_row eleven_lines_slow row eleven_lines_slow "NO UPDATE" "$scratch/lumen8_eleven.ini" --fault report-slow
acc_row report_lost unread_row report_lost drop-reply
acc_row report_cut unread_row report_cut short-reply
acc_row report_at_once verdict_row report_at_once
acc_row renumbered renumbered_row
acc_row aborted aborted_row
# --- The image's file, open from the "program" command. ---------------------------------------
# "len=" one byte short in every attempt: whether the controller's "Program END (0)" is heard (a
# restart of 9 s, three attempts) or goes by while the job still waits for "len=" (the profile's
# restart), the result must say that the controller may hold an incomplete image.
incomplete_sentence() { grep -q "^The controller may hold an incomplete image: download it again!" "$1"; }

miscounted_row() {
  local name=$1 attempts=$2 work=$scratch/$1
  shift 2
  row "$name" ERROR "$profiles/lumen8.ini" --fault wrong-len,times=always "$@"
  acc_check "$name: the result says the image may be incomplete" incomplete_sentence "$work/bin/progRep.txt"
  acc_check "$name: $attempts attempt(s)" test "$(grep -cF '"program\r\n"' "$work/ctrlsim.log")" = "$attempts"
}

# SIGTERM to kestra as soon as the terminal has echoed "program", before the first block, against a
# terminal that does not see the port close: it ends the empty file at its silence and programs it.
signal_at_program() {
  local work=$1 pid
  acc_wait_for 120 pgrep -f "^$work/bin/kestra " >/dev/null || return 1
  pid=$(pgrep -f "^$work/bin/kestra ")
  # Not a pipeline's status: that would wait for tail, which ends only at the next line.
  grep -m1 -qF '"program\r\n"' < <(timeout 120 tail -F -n +1 "$work/ctrlsim.log" 2>/dev/null) && kill -TERM "$pid"
}

# The terminal took no byte after the command: its file was open and empty when the port closed.
nothing_after_program() { ! sed -n '/ RX .*"program\\r"/,$p' "$1" | tail -n +2 | grep -q ' RX '; }

program_signalled_run() {
  local work=$1 rc=0
  acc_stage "$build" "$work"
  signal_at_program "$work" &
  acc_run_on_usb "$build" "$profiles/lumen8.ini" "$work" --fault close-unseen \
    -- "$work/bin/kestra" "LUMEN-8" COM31 "$image" -d -prod || rc=$?
  wait
  acc_check "program_signalled: the run ends as SIGTERM ends it (status $rc)" test "$rc" = 143
  acc_check "program_signalled: the result file says ERROR, Aborted! and that the image may be incomplete" grep -Pzq \
    "\\AERROR\r\nAborted! \nThe controller may hold an incomplete image: download it again!\r\n\\z" "$work/bin/progRep.txt"
}

# Tried again, three times at most, while the signal came too late to find the job before its first
# block: then the terminal took bytes of the image.
program_signalled_row() {
  local try work
  for try in 1 2 3; do
    work=$scratch/program_signalled_$try
    program_signalled_run "$work"
    nothing_after_program "$work/ctrlsim.log" && break
    echo "program_signalled: the signal came after the first block (try $try)"
  done
  acc_check "program_signalled: the port closed with the file open and empty" nothing_after_program "$work/ctrlsim.log"
}

acc_row miscounted_restart_9s miscounted_row miscounted_restart_9s 3 --restart-ms 9000
acc_row miscounted miscounted_row miscounted 1
# The same, with a line "len=" and ten times the image's size typed before each of the terminal's
# replies: it begins with the answer awaited, and is no answer.
acc_row len_longer miscounted_row len_longer 1 --fault "say=len=$(stat -c %s "$image")0,on=terminal,times=always"
acc_row program_signalled program_signalled_row
# --- End of the image's file rows. --------------------------------------------------------------

acc_rows_end image
