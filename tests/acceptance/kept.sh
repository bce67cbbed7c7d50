#!/usr/bin/env bash
# Unattended mode-0 and mode-1 downloads (ORVO-210, ORVO-320) sent SIGTERM or SIGINT while the job
# waits for a kernel answer that comes 3 s late, before anything was erased or written: in mode 1
# the greeting (its hello's answer late) and the first blank check over an old program, the second
# blank check over an erased flash (where both are asked); in mode 0 the kernel's first command
# over an old program, which the chip erase would follow. The run ends as the signal ends it, the
# result file says ERROR and the abort's text and not that the program may be cut, nothing erases
# the flash, and the flash holds what it held. Rows run four at a time, each in a tree of its own.
# Usage: kept.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script kept "${@:3}"

profiles=$root/tools/ctrlsim/profiles
orvo210=$build/stage/Products/Orvo210/V1.1.0/orvo210_app.bin
orvo320=$build/stage/Products/Orvo320/V3.0.0/orvo320_app.bin

# fill BYTE COUNT: COUNT bytes of BYTE (octal, as tr takes it).
fill() { head -c "$2" /dev/zero | tr '\0' "\\$1"; }

# The flashes the controllers start with: ORVO-320's as a clean download leaves it (the image, and
# 0xFF in the rest), or erased; ORVO-210's old program of zeros.
if ((!acc_listing)); then
  size320=$(acc_flash_size "$profiles/orvo320.ini")
  { cat "$orvo320"; fill 377 $((size320 - $(stat -c %s "$orvo320"))); } >"$scratch/programmed_320.bin"
  fill 377 "$size320" >"$scratch/erased_320.bin"
  fill 0 "$(acc_flash_size "$profiles/orvo210.ini")" >"$scratch/old_210.bin"
fi

# stopped NAME SIGNAL PRODUCT FLASH SKIP: a "-prod" download of PRODUCT whose flash starts as
# FLASH, its kernel answer after SKIP others 3 s late, sent SIGNAL a second into that wait. A shell
# starts a command in its background with SIGINT ignored; env gives it the default action a command
# started from a terminal has.
stopped() {
  local name=$1 signal=$2 product=$3 flash=$scratch/$4.bin skip=$5 work=$scratch/$1 pid
  local -A program=([ORVO-210]=$orvo210 [ORVO-320]=$orvo320) profile=([ORVO-210]=orvo210.ini [ORVO-320]=orvo320.ini)
  acc_stage "$build" "$work"
  acc_start_ctrlsim "$build" "$profiles/${profile[$product]}" COM9 "$work" --flash-load "$flash" \
    --fault "late-reply=3000,on=kernel,skip=$skip"
  env --default-signal=INT "$work/bin/kestra" "$product" COM9 "${program[$product]}" -d -prod -sRow >"$work/kestra.out" 2>&1 &
  pid=$!
  acc_check "$name: the kernel holds its answer back" acc_wait_for 120 grep -qs "fault: reply 3000 ms late" "$work/ctrlsim.log"
  acc_nap 1
  kill -"$signal" "$pid" 2>/dev/null || echo "$name: the run had ended before the signal"
  acc_stopped_before_the_flash "$name" "$signal" "$pid" "$work"
  acc_check "$name: ctrlsim stops cleanly" acc_stop_ctrlsim
  acc_check "$name: nothing erased the flash" bash -c "! grep -q 'erases' '$work/ctrlsim.log'"
  acc_check "$name: the flash holds what it held" cmp -s "$flash" "$work/flash.bin"
}

acc_rows_at_once 4
for signal in TERM INT; do
  acc_row "${signal,,}_greeting" stopped "${signal,,}_greeting" "$signal" ORVO-320 programmed_320 0
  acc_row "${signal,,}_first_blank_check" stopped "${signal,,}_first_blank_check" "$signal" ORVO-320 programmed_320 1
  acc_row "${signal,,}_second_blank_check" stopped "${signal,,}_second_blank_check" "$signal" ORVO-320 erased_320 2
  acc_row "${signal,,}_orvo210" stopped "${signal,,}_orvo210" "$signal" ORVO-210 old_210 0
done
acc_rows_end kept
