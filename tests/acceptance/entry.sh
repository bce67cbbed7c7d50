#!/usr/bin/env bash
# Unattended mode-0 and mode-1 downloads (ORVO-210, ORVO-320) sent SIGTERM or SIGINT by ctrlsim (at
# its moment of the line, with all the job asked before it noted first) after the job opened its
# own port and before the flash is touched: 5 to 600 ms after that open, or during a pause or wait
# of the entry (the standby's pulse and its settling, the download lines, the boot
# ROM's pause, the boot ROM's late answer, the kernel's start). The run ends with the signal's
# status, its result file says ERROR and the abort's text and not that the program may be cut, and
# the flash holds what it held. After the signal the controller's transcript holds no byte from
# the job and no entry to the boot ROM: the lines move only to return a controller the entry holds
# to run mode, once. A boot ROM pause of an hour, cut by the signal, shows that the pause ends at
# it. Rows run four at a time, each in a tree of its own.
# Usage: entry.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script entry "${@:3}"

profiles=$root/tools/ctrlsim/profiles
# What the controllers' lines do and where the processor is, as ctrlsim notes them.
line_notes='-- (DTR |held in reset|run mode|boot ROM|RAM kernel runs)'
state_notes='-- (held in reset|run mode|boot ROM|RAM kernel runs)$'

# after_signal TRANSCRIPT AT: the transcript's lines after its AT-th, the signal's note (ctrlsim
# noted first what the job had asked before the signal); held_at TRANSCRIPT AT: whether the entry
# held the controller then (its last note of where the processor is, since the job's open, is not
# "run mode").
after_signal() { tail -n +$(($2 + 1)) "$1"; }
# none_after_signal TRANSCRIPT AT PATTERN: no line after the signal's note matches PATTERN.
none_after_signal() { ! after_signal "$1" "$2" | grep -qE -- "$3"; }
held_at() {
  local last
  last=$(head -n "$2" "$1" | awk '/port opened by the host/ { opens++ } opens >= 2' | grep -E -- "$state_notes" | tail -n 1)
  [[ -n $last && $last != *"run mode" ]]
}

# As the signal found it: a controller held goes back to run mode once, through reset at most; one
# not held sees no line move.
lines_after_signal() {
  local transcript=$1 at=$2 moves runs
  moves=$(after_signal "$transcript" "$at" | grep -cE -- "$line_notes" || true)
  runs=$(after_signal "$transcript" "$at" | grep -c -- "-- run mode$" || true)
  if held_at "$transcript" "$at"; then
    ((runs == 1)) && [[ $(grep -E -- "$state_notes" "$transcript" | tail -n 1) == *"run mode" ]]
  else
    ((moves == 0))
  fi
}

# pause_cut TRANSCRIPT AT SECONDS: a signal that came in the boot ROM's pause of SECONDS (after the
# boot ROM's note, before the job's first byte) ended the pause: run mode came before the pause's
# end. True for a signal that came before the pause began or after it ended.
pause_cut() {
  awk -v at="$2" -v pause="$3" '
    /port opened by the host/ { opens++ }
    opens < 2 { next }
    /-- boot ROM$/ && entered == "" { entered = $1 }
    / RX / && NR <= at { verdict = "after the pause"; exit }
    /-- run mode$/ && NR > at && entered != "" { verdict = $1 - entered < pause ? "cut" : "ran on"; exit }
    END { exit !(entered == "" || verdict == "after the pause" || verdict == "cut") }' "$1"
}

# stopped NAME SIGNAL PRODUCT NOTE NTH MS [ctrlsim options...]: a "-prod" download of PRODUCT whose
# program ctrlsim sends SIGNAL MS milliseconds after its transcript's NTH line holding NOTE (the
# identification's reader opens the port before the job). A shell starts a command in its
# background with SIGINT ignored; env gives it the default action a command started from a
# terminal has.
stopped() {
  local name=$1 signal=$2 product=$3 note=$4 nth=$5 ms=$6 work=$scratch/$1 pid at
  shift 6
  local -A program=([ORVO-210]=Orvo210/V1.1.0/orvo210_app.bin [ORVO-320]=Orvo320/V3.0.0/orvo320_app.bin)
  local -A profile=([ORVO-210]=orvo210.ini [ORVO-320]=orvo320.ini)
  local transcript=$work/ctrlsim.log flash=$scratch/${product}.bin
  acc_stage "$build" "$work"
  # The ORVO-210 holds its boot ROM this long before the job's first frame.
  local pause_s=1.5
  if ((${hour_long:-0})); then
    pause_s=3600
    sed -i 's|<TimeActiveReset>1500</TimeActiveReset>|<TimeActiveReset>3600000</TimeActiveReset>|' "$work/Config/hwconfig.xml"
  fi
  acc_start_ctrlsim "$build" "$profiles/${profile[$product]}" COM9 "$work" --flash-load "$flash" \
    --signal-host "$signal,pid-file=$work/kestra.pid,after=$note,nth=$nth,ms=$ms" "$@"
  env --default-signal=INT "$work/bin/kestra" "$product" COM9 "$work/Products/${program[$product]}" -d -prod -sRow \
    >"$work/kestra.out" 2>&1 &
  pid=$!
  echo "$pid" >"$work/kestra.pid"
  acc_stopped_before_the_flash "$name" "$signal" "$pid" "$work"
  acc_check "$name: the job ended, not the run's deadline" bash -c "! grep -q 'A job did not end in time' '$work/bin/kestra.log'"
  acc_check "$name: ctrlsim stops cleanly" acc_stop_ctrlsim
  at=$(grep -n -m 1 -- "-- signal SIG$signal sent to the host" "$transcript" | cut -d: -f1)
  if [[ -z $at ]]; then
    acc_check "$name: ctrlsim sent the signal ${ms} ms after \"$note\" ($nth)" false
    return 0
  fi
  [[ $product != ORVO-210 ]] ||
    acc_check "$name: the boot ROM's pause ended at the signal" pause_cut "$transcript" "$at" "$pause_s"
  acc_check "$name: no byte from the job after the signal" none_after_signal "$transcript" "$at" ' RX '
  acc_check "$name: no entry to the boot ROM after the signal" none_after_signal "$transcript" "$at" '-- boot ROM$'
  acc_check "$name: the lines only return a held controller to run mode, once" lines_after_signal "$transcript" "$at"
  acc_check "$name: nothing erased the flash" bash -c "! grep -q 'erases' '$transcript'"
  acc_check "$name: the flash holds what it held" cmp -s "$flash" "$work/flash.bin"
}

# stopped_in_an_hour NAME SIGNAL ...: as stopped, with the ORVO-210's boot ROM pause an hour long.
stopped_in_an_hour() { hour_long=1 stopped "$@"; }

# The old programs the controllers hold: zeros over their whole flash.
if ((!acc_listing)); then
  head -c "$(acc_flash_size "$profiles/orvo210.ini")" /dev/zero >"$scratch/ORVO-210.bin"
  head -c "$(acc_flash_size "$profiles/orvo320.ini")" /dev/zero >"$scratch/ORVO-320.bin"
fi

opened="port opened by the host"
acc_rows_at_once 4
for signal in TERM INT; do
  s=${signal,,}
  for ms in 5 10 60 300 600; do
    acc_row "${s}_orvo320_at_${ms}ms" stopped "${s}_orvo320_at_${ms}ms" "$signal" ORVO-320 "$opened" 2 "$ms"
    acc_row "${s}_orvo210_at_${ms}ms" stopped "${s}_orvo210_at_${ms}ms" "$signal" ORVO-210 "$opened" 2 "$ms"
  done
  # ORVO-320: the standby's pulse holds the processor in reset 50 ms, then lets it settle 500 ms in
  # its program; the download lines hold it in reset 50 ms and wait 50 ms in its boot ROM; the
  # connection's answer comes 3 s late, and the job sends it again every 500 ms; the kernel, once
  # started, is greeted 50 ms later.
  acc_row "${s}_standby_pulse" stopped "${s}_standby_pulse" "$signal" ORVO-320 "held in reset" 1 25
  acc_row "${s}_standby_settling" stopped "${s}_standby_settling" "$signal" ORVO-320 "run mode" 1 250
  acc_row "${s}_download_lines" stopped "${s}_download_lines" "$signal" ORVO-320 "held in reset" 2 25
  acc_row "${s}_boot_rom_entered" stopped "${s}_boot_rom_entered" "$signal" ORVO-320 "boot ROM" 1 25
  acc_row "${s}_connection_late" stopped "${s}_connection_late" "$signal" ORVO-320 "fault: reply 3000 ms late" 1 750 \
    --fault "late-reply=3000,on=boot,skip=0"
  acc_row "${s}_kernel_started" stopped "${s}_kernel_started" "$signal" ORVO-320 "RAM kernel runs" 1 25
  # ORVO-210: the boot ROM's pause before its first frame, 1.5 s, and an hour long; its answer to
  # the first synchronisation 3 s late, past the job's 1 s wait.
  acc_row "${s}_orvo210_boot_rom_pause" stopped "${s}_orvo210_boot_rom_pause" "$signal" ORVO-210 "boot ROM" 1 750
  acc_row "${s}_orvo210_hour_pause" stopped_in_an_hour "${s}_orvo210_hour_pause" "$signal" ORVO-210 "boot ROM" 1 300
  acc_row "${s}_orvo210_sync_late" stopped "${s}_orvo210_sync_late" "$signal" ORVO-210 "fault: reply 3000 ms late" 1 500 \
    --fault "late-reply=3000,on=boot,skip=0"
done
acc_rows_end entry
