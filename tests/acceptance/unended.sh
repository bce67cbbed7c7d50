#!/usr/bin/env bash
# A "-prod" run whose window is closed while its job waits for a reply that the controller holds
# back, longer or shorter than the exit waits for the job: its result file and exit code say that
# no outcome was filed. Under Xvfb, where the window is closed as a window manager's close button
# closes it.
# Usage: unended.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_under_xvfb 120 "$0" "$@"
work=$(mktemp -d "$build/unended.XXXXXX")
kestra_pid=
trap '[[ -n "$kestra_pid" ]] && acc_end "$kestra_pid"; acc_stop_ctrlsim || true; rm -rf "$work"' EXIT

# closed_mid_job NAME LATE_MS WHY: a "-prod" run of an ORVO-210 whose boot ROM answers the first
# piece of the kernel LATE_MS late; the window is closed while the job waits for that answer, which
# it does for up to 10 s without looking at a terminate request. The result file must say ERROR
# and WHY, the exit code 1: the job's end was never filed, whether the job ended within the exit's
# 5 s bound or not.
closed_mid_job() {
  local name=$1 late_ms=$2 why=$3 rc=0 window
  local stage=$work/$name result=$work/$name/bin/progRepRow.txt
  acc_stage "$build" "$stage"
  acc_start_ctrlsim "$build" "$root/tools/ctrlsim/profiles/orvo210.ini" COM9 "$stage" --fault "late-reply=$late_ms,on=boot,skip=1"
  "$stage/bin/kestra" "ORVO-210" COM9 "$stage/Products/Orvo210/V1.1.0/orvo210_app.bin" -d -prod -sRow \
    >"$stage/kestra.out" 2>&1 &
  kestra_pid=$!
  acc_check "$name: the controller holds back its answer" acc_wait_for 30 grep -qs "ms late" "$stage/ctrlsim.log"
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$kestra_pid" | head -n 1)
  acc_check "$name: the window is closed" /usr/bin/python3 "$root/tests/acceptance/close_window.py" "$window"
  if acc_wait_for 20 acc_gone "$kestra_pid"; then wait "$kestra_pid" || rc=$?; else acc_end "$kestra_pid"; rc=none; fi
  kestra_pid=
  acc_check "$name: kestra ends by itself" test "$rc" != none
  cat "$stage/kestra.out"
  acc_check "$name: the exit status says no outcome was filed" test "$rc" -eq 1
  acc_check "$name: the result file says ERROR and why" grep -Pzq "\\AERROR\r\n$why\r\n\\z" "$result"
  acc_stop_ctrlsim
}

closed_mid_job outlived 9000 "A job did not end in time; the program ends without it"
closed_mid_job ended 2000 "The window was closed before the job's result was filed"
echo "unended: $acc_failures failed"
((acc_failures == 0))
