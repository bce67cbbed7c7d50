#!/usr/bin/env bash
# A "-prod" run whose window is closed while its job waits for a reply that the controller holds
# back: its result file and exit code say that no outcome was filed, whether the job ended within
# the exit's bound or outlived it. Under Xvfb, where the window is closed as a window manager's
# close button closes it. And a "-prod" run sent SIGTERM, SIGINT or SIGHUP mid-transfer: its job
# ends as Abort ends it, and the result file and exit code say so, also when the signal comes in the
# run's first milliseconds.
# Usage: unended.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_rows_chosen "${@:3}"
acc_under_xvfb 600 "$0" "$@"
work=$(mktemp -d "$build/unended.XXXXXX")
trap 'acc_stop_ctrlsim || true; acc_end_jobs || true; rm -rf "$work"' EXIT

unshown() { ! xwininfo -id "$1" 2>/dev/null | grep -q "IsViewable"; }

# closed_mid_job NAME LET_GO WHY: a "-prod" run of an ORVO-210 whose kernel holds back its answer
# to the chip erase; the job waits for it, up to an hour here, without looking at a terminate
# request. The window is closed during that wait; with LET_GO "yes" the answer then goes out, so
# the job ends within the exit's 5 s bound; with "no" it never comes, and the job outlives the
# bound. The result file must say ERROR, WHY and that the controller may hold an incomplete
# program (the erase went), the exit code 1: the job's end was never filed.
closed_mid_job() {
  local name=$1 let_go=$2 why=$3 rc=0 window kestra_pid
  local stage=$work/$name result=$work/$name/bin/progRepRow.txt
  acc_stage "$build" "$stage"
  acc_erase_takes_an_hour "$stage"
  acc_start_ctrlsim "$build" "$root/tools/ctrlsim/profiles/orvo210.ini" COM9 "$stage" --fault "hold-reply,on=kernel,skip=1"
  "$stage/bin/kestra" "ORVO-210" COM9 "$stage/Products/Orvo210/V1.1.0/orvo210_app.bin" -d -prod -sRow \
    >"$stage/kestra.out" 2>&1 &
  kestra_pid=$!
  window=$(timeout 120 xdotool search --sync --onlyvisible --pid "$kestra_pid" | head -n 1)
  acc_check "$name: the controller holds back its answer" acc_wait_for 120 grep -qs "reply held until let go" "$stage/ctrlsim.log"
  acc_check "$name: the window is closed" /usr/bin/python3 "$root/tests/acceptance/close_window.py" "$window"
  if [[ $let_go == yes ]]; then
    acc_check "$name: the window is gone" acc_wait_for 120 unshown "$window"
    acc_signal USR1 "$ctrlsim_pid"
  fi
  if acc_wait_gone 120 "$kestra_pid"; then wait "$kestra_pid" || rc=$?; else acc_end "$kestra_pid"; rc=none; fi
  acc_check "$name: kestra ends by itself" test "$rc" != none
  cat "$stage/kestra.out"
  acc_check "$name: the exit status says no outcome was filed" test "$rc" -eq 1
  acc_check "$name: the result file says ERROR, why and that the program may be cut" grep -Pzq \
    "\\AERROR\r\n$why\nThe controller may hold an incomplete program: download it again!\r\n\\z" "$result"
  acc_stop_ctrlsim
}

acc_row outlived closed_mid_job outlived no "A job did not end in time; the program ends without it"
acc_row ended closed_mid_job ended yes "The window was closed before the job's result was filed"

blocks_taken() { (($(grep -c "TX ED 00 ED 00" "$1/ctrlsim.log") >= $2)); }

# signalled NAME SIGNAL: a "-prod" run of an ORVO-210 on a line paced at 2400 baud, sent SIGNAL
# once the kernel has taken three blocks of the program: the job ends as Abort ends it (the
# controller set to run, the port closed), the result file says ERROR, the abort's text and that
# the controller may hold an incomplete program, and the exit status is the signal's, 128 + its
# number. A shell starts a command in its background
# with SIGINT ignored; env gives it the default action a command started from a terminal has.
signalled() {
  local name=$1 signal=$2 rc=0 kestra_pid
  local stage=$work/$name result=$work/$name/bin/progRepRow.txt
  local program=$stage/Products/Orvo210/V1.1.0/orvo210_app.bin
  acc_stage "$build" "$stage"
  acc_start_ctrlsim "$build" "$root/tools/ctrlsim/profiles/orvo210.ini" COM9 "$stage" --pace 2400
  env --default-signal=INT "$stage/bin/kestra" "ORVO-210" COM9 "$program" -d -prod -sRow >"$stage/kestra.out" 2>&1 &
  kestra_pid=$!
  acc_check "$name: the kernel takes blocks" acc_wait_for 120 blocks_taken "$stage" 3
  acc_signal "$signal" "$kestra_pid"
  if acc_wait_gone 120 "$kestra_pid"; then wait "$kestra_pid" || rc=$?; else acc_end "$kestra_pid"; rc=none; fi
  acc_check "$name: kestra ends by itself" test "$rc" != none
  cat "$stage/kestra.out"
  acc_check "$name: the exit status is the signal's" test "$rc" = $((128 + $(kill -l "$signal")))
  acc_check "$name: the result file says ERROR, the abort's text and that the program may be cut" grep -Pzq \
    "\\AERROR\r\nAborted! \nThe controller may hold an incomplete program: download it again!\r\n\\z" "$result"
  acc_check "$name: the program log names the signal" grep -q "Signal SIG$signal: the run ends" "$stage/bin/kestra.log"
  acc_check "$name: the controller is set to run, as an abort leaves it" grep -q -- "-- run mode" "$stage/ctrlsim.log"
  acc_stop_ctrlsim
  acc_check "$name: the program was not written whole" bash -c "! cmp -s -n $(stat -c %s "$program") '$program' '$stage/flash.bin'"
}

acc_row terminated signalled terminated TERM
acc_row interrupted signalled interrupted INT
acc_row hung_up signalled hung_up HUP

# The run's process runs kestra, no longer the shell that started it, and blocks SIGTERM (bit 15
# of SigBlk): the launcher's first line has run. No program can hold a signal that comes before
# that: it ends the process inside its exec.
blocks_sigterm() {
  local key mask
  [[ /proc/$1/exe -ef /proc/$$/exe ]] && return 1
  while read -r key mask; do
    [[ $key == SigBlk: ]] && return $((!((16#$mask >> 14) & 1)))
  done <"/proc/$1/status"
  return 1
}

# The controller left as it was: its transcript notes nothing but the port's opening and closing
# (OPENS openings at most), its line settings and an identification's Modbus questions (no modem
# line moved, no reset, no break, no boot ROM), and the job never opened its own port.
untouched() {
  local transcript=$1/ctrlsim.log opens=$2
  test -s "$transcript" &&
    ! grep -F -- " -- " "$transcript" |
    grep -qvE -- "-- (controller .* in download mode [0-9]|port (opened|closed) by the host|line settings|Modbus request)" &&
    (($(grep -c -- "-- port opened by the host" "$transcript") <= opens)) &&
    ! grep -q "Open COM" "$1/bin/kestra.log"
}

# signalled_early NAME PRODUCT DELAY OPENS: a "-prod" run of an ORVO-210 (mode 0) or ORVO-320
# (mode 1) sent SIGTERM DELAY seconds after its launcher's first line, while the run loads the
# window's libraries, builds its window or starts its job: the run ends with SIGTERM's status within
# 10 s of the signal, its result file says ERROR and the abort's text, the one of no job or of a job
# under way, and nothing more, and the job never opened its port. Under Xvfb the identification's
# reader opens the port some 300 ms into the start (a third of that at the least, offscreen on an
# idle machine), and the job its own 200 ms after that: OPENS is 0 for a signal that surely comes
# before the reader, 1 for one that may come after it.
signalled_early() {
  local name=$1 product=$2 delay=$3 opens=$4 rc=0 pid start ended spins
  local stage=$work/$name result=$work/$name/bin/progRepRow.txt
  local -A profile=([ORVO-210]=orvo210.ini [ORVO-320]=orvo320.ini)
  local -A program=([ORVO-210]=Orvo210/V1.1.0/orvo210_app.bin [ORVO-320]=Orvo320/V3.0.0/orvo320_app.bin)
  acc_stage "$build" "$stage"
  acc_start_ctrlsim "$build" "$root/tools/ctrlsim/profiles/${profile[$product]}" COM9 "$stage" --pace 2400
  "$stage/bin/kestra" "$product" COM9 "$stage/Products/${program[$product]}" -d -prod -sRow >"$stage/kestra.out" 2>&1 &
  pid=$!
  # Spun, not slept: with no delay the signal comes at the start itself.
  for ((spins = 0; spins < 1000000; spins++)); do blocks_sigterm "$pid" 2>/dev/null && break; done
  [[ $delay == 0 ]] || sleep "$delay"
  start=$(date +%s%N)
  acc_signal TERM "$pid"
  if acc_wait_gone 120 "$pid"; then wait "$pid" || rc=$?; else acc_end "$pid"; rc=none; fi
  ended=$(date +%s%N)
  cat "$stage/kestra.out"
  acc_check "$name: the exit status is SIGTERM's ($rc)" test "$rc" = 143
  acc_check "$name: the run ended within 10 s of the signal ($(((ended - start) / 1000000)) ms)" test $((ended - start)) -le 10500000000
  acc_check "$name: the result file says ERROR and the abort's text, nothing more" \
    grep -Pzq "\\AERROR\r\n(Download aborted!|Aborted! )\r\n\\z" "$result"
  acc_check "$name: the program log names the signal" grep -q "Signal SIGTERM: the run ends" "$stage/bin/kestra.log"
  acc_stop_ctrlsim
  acc_check "$name: the controller was not touched (opened at most $opens times)" untouched "$stage" "$opens"
}

acc_row at_0ms signalled_early at_0ms ORVO-210 0 0
acc_row at_5ms signalled_early at_5ms ORVO-210 0.005 0
acc_row at_20ms signalled_early at_20ms ORVO-210 0.02 0
acc_row at_60ms signalled_early at_60ms ORVO-210 0.06 0
acc_row orvo320_at_0ms signalled_early orvo320_at_0ms ORVO-320 0 0
acc_row orvo320_at_50ms signalled_early orvo320_at_50ms ORVO-320 0.05 0
acc_row orvo320_at_150ms signalled_early orvo320_at_150ms ORVO-320 0.15 1
acc_row orvo320_at_300ms signalled_early orvo320_at_300ms ORVO-320 0.3 1

# terminated_on_usb NAME PRODUCT FILE SENTENCE UNDER_WAY GAP [ctrlsim options...]: a "-prod" run
# of a terminal controller on USB at 9600 baud, sent SIGTERM once UNDER_WAY holds for the
# transcript, and with a GAP other than "none" a second SIGTERM GAP seconds later. The run ends
# with the signal's status within 10 s of the first signal, and its result file says ERROR, the
# abort's text and SENTENCE ("-": none is due). With one signal the options hold the job until the
# run's deadline, whose end is logged before its file is written: the file, with the abort's text,
# is there before that line, so it was written at the signal.
terminated_on_usb() {
  local name=$1 product=$2 file=$3 sentence=$4 under_way=$5 gap=$6 rc=0 pid start ended filed=no
  local outlived="A job did not end in time"
  local stage=$work/$1 result=$work/$1/bin/progRep.txt profile=${2//-/}
  shift 6
  acc_stage "$build" "$stage"
  "$build/stage/bin/ctrlsim" --profile "$root/tools/ctrlsim/profiles/${profile,,}.ini" --usb --registry "$KESTRA_REGISTRY" \
    --transcript "$stage/ctrlsim.log" --images "$stage" --pace 9600 "$@" \
    -- "$stage/bin/kestra" "$product" COM31 "$file" -d -prod >"$stage/ctrlsim.out" 2>&1 &
  local sim=$!
  acc_check "$name: the file is under way" acc_wait_for 120 "$under_way" "$stage/ctrlsim.log"
  if ! pid=$(pgrep -f "^$stage/bin/kestra "); then
    acc_check "$name: the run goes on once its file is under way" false
    run_shown "$stage"
    return 0
  fi
  start=$(date +%s%N)
  # The run's program is ctrlsim's child, not this script's: its number, just found, is signalled
  # as it is.
  kill -TERM "$pid" 2>/dev/null || echo "$name: the run ended before the signal"
  # The abort may end the job before the second signal: the run must then have ended as it does.
  if [[ $gap != none ]]; then
    sleep "$gap"
    kill -TERM "$pid" 2>/dev/null || echo "$name: the run ended before the second signal"
  fi
  while kill -0 "$pid" 2>/dev/null; do
    # Copied before the log is read: a copy made before the deadline's line is the signal's file.
    if [[ $filed == no ]] && cp "$result" "$stage/first.txt" 2>/dev/null; then
      if grep -q "$outlived" "$stage/bin/kestra.log"; then filed=late; else filed=yes; fi
    fi
    acc_nap 0.01
  done
  ended=$(date +%s%N)
  wait "$sim" || rc=$?
  acc_check "$name: the exit status is SIGTERM's ($rc)" test "$rc" = 143
  acc_check "$name: the run ended within 10 s of the signal ($(((ended - start) / 1000000)) ms)" test $((ended - start)) -le 10500000000
  if [[ $gap == none ]]; then
    acc_check "$name: the job was held until the run's deadline" grep -q "$outlived" "$stage/bin/kestra.log"
    acc_check "$name: the result file was there before the deadline ($filed)" test $filed = yes
    acc_check "$name: then it said ERROR and the abort's text" grep -Pzq "\\AERROR\r\nAborted! " "$stage/first.txt"
  fi
  acc_check "$name: the result file says ERROR and the abort's text" grep -Pzq "\\AERROR\r\nAborted! " "$result"
  [[ $sentence == - ]] || acc_check "$name: the result file says a cut file may stay" grep -qF "$sentence" "$result"
}

# run_shown STAGE: what a run on USB that ended too early said and logged, and the transcript but
# for the lines of one byte a file's bytes take.
run_shown() {
  cat "$1/ctrlsim.out" "$1/bin/kestra.log" 2>/dev/null || true
  grep -v ' RX [0-9A-F][0-9A-F] .*(1)$' "$1/ctrlsim.log" 2>/dev/null || true
}

# The terminal has taken 300 bytes of the program, or 2000 bytes of an image.
programming() { acc_taken_more "$1" 300 "send file to program user space"; }
imaging() { acc_taken_more "$1" 2000; }

tessa3=$root/data/Products/Tessa3/tessa3_app.tvxb
lumen8=$root/data/Products/Lumen8/V1.0.0/lumen8_fw.shr
program_cut="The controller may hold an incomplete program: download it again!"
image_cut="The controller may hold an incomplete image: download it again!"
# The abort's closing wait runs on past the 10 s. The terminal holding back its replies from the
# one after the program's first bytes on, the job's abort hears none of them. A terminal that does
# not see the port close keeps the file open that the second signal cut short.
acc_row tessa3_once terminated_on_usb tessa3_once TESSA-3 "$tessa3" - programming none --fault hold-reply,on=terminal,skip=14
acc_row tessa3_twice terminated_on_usb tessa3_twice TESSA-3 "$tessa3" "$program_cut" programming 0.1 --fault break-in-file --fault close-unseen
acc_row lumen8_twice terminated_on_usb lumen8_twice LUMEN-8 "$lumen8" "$image_cut" imaging 0.1 --fault close-unseen
acc_rows_end unended
