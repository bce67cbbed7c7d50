#!/usr/bin/env bash
# One program on a port never spoils another's job: while kestra downloads into ctrlsim on COM9, a
# second ctrlsim and then a second kestra on COM9 are refused, and the job ends OK.
# Usage: second.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
work=$(mktemp -d "$build/second.XXXXXX")
trap 'acc_stop_ctrlsim || true; acc_end_jobs || true; rm -rf "$work"' EXIT
profile=$root/tools/ctrlsim/profiles/orvo210.ini
program=Products/Orvo210/V1.1.0/orvo210_app.bin
# The second kestra has an install tree of its own; the registry file is the job's.
acc_stage "$build" "$work/second"
acc_stage "$build" "$work/job"
acc_erase_takes_an_hour "$work/job"

# second_ctrlsim: a second simulator on COM9, which must end by itself.
second_ctrlsim() {
  "$build/stage/bin/ctrlsim" --profile "$profile" --pty --com COM9 --registry "$KESTRA_REGISTRY" \
    >"$work/second/ctrlsim.out" 2>&1 &
  local pid=$! rc=0
  acc_wait_gone 120 "$pid" || { acc_end "$pid"; acc_fail "the second ctrlsim runs on COM9"; return 1; }
  wait "$pid" || rc=$?
  cat "$work/second/ctrlsim.out"
  acc_check "the second ctrlsim exits with status 1" test "$rc" -eq 1
  acc_check "the second ctrlsim says COM9 is served" grep -q "COM9 is served by another simulator" "$work/second/ctrlsim.out"
}

# second_kestra: a second unattended download on COM9.
second_kestra() {
  local result=$work/second/bin/progRepSecond.txt pid
  "$work/second/bin/kestra" "ORVO-210" COM9 "$work/second/$program" -d -prod -sSecond >"$work/second/kestra.out" 2>&1 &
  pid=$!
  acc_wait_exit "$pid" 120 || { acc_end "$pid"; acc_fail "the second kestra did not end"; return 1; }
  tr -d '\r' <"$result"
  acc_check "the second kestra finds COM9 in use" test "$(tr -d '\r' <"$result")" == \
    $'ERROR\nCannot open COM port 9: the port is in use by another program (close it and try again)'
}

# The kernel holds its answer to the chip erase back until both were refused: the job holds the
# port while the other two come.
acc_start_ctrlsim "$build" "$profile" COM9 "$work/job" --fault hold-reply,on=kernel,skip=1
"$work/job/bin/kestra" "ORVO-210" COM9 "$work/job/$program" -d -prod -sJob >"$work/job/kestra.out" 2>&1 &
job=$!
acc_wait_for 120 grep -q "reply held until let go" "$work/job/ctrlsim.log" || acc_fail "the job did not erase"

second_ctrlsim
second_kestra
acc_check "the job was under way while both were refused" kill -0 "$job"
acc_signal USR1 "$ctrlsim_pid"

acc_wait_exit "$job" 120 || { acc_end "$job"; acc_fail "the job did not end"; }
acc_stop_ctrlsim || acc_fail "ctrlsim did not stop cleanly"
tr -d '\r' <"$work/job/bin/progRepJob.txt"
acc_check "the job ends OK" test "$(head -n 1 "$work/job/bin/progRepJob.txt" | tr -d '\r')" == OK
acc_check "the flash holds the image" cmp -s -n "$(stat -c %s "$work/job/$program")" "$work/job/$program" "$work/job/flash.bin"
echo "second: $acc_failures failed"
((acc_failures == 0))
