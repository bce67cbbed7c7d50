#!/usr/bin/env bash
# A "-prod" run whose window is closed while its job waits for a reply that the controller holds
# back longer than the exit waits for the job: the program ends at the exit's bound without the
# job, and its result file and exit code say so. Under Xvfb, where the window is closed as a
# window manager's close button closes it.
# Usage: unended.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_under_xvfb 120 "$0" "$@"
work=$(mktemp -d "$build/unended.XXXXXX")
kestra_pid=
trap '[[ -n "$kestra_pid" ]] && acc_end "$kestra_pid"; acc_stop_ctrlsim || true; rm -rf "$work"' EXIT
acc_stage "$build" "$work"
result=$work/bin/progRepRow.txt

# The boot ROM answers the first piece of the kernel 9 s late: the job waits up to 10 s for that
# answer without looking at a terminate request, so it outlives the exit's 5 s bound.
acc_start_ctrlsim "$build" "$root/tools/ctrlsim/profiles/orvo210.ini" COM9 "$work" --fault late-reply=9000,on=boot,skip=1
"$work/bin/kestra" "ORVO-210" COM9 "$work/Products/Orvo210/V1.1.0/orvo210_app.bin" -d -prod -sRow \
  >"$work/kestra.out" 2>&1 &
kestra_pid=$!
acc_check "the controller holds back its answer" acc_wait_for 30 grep -qs "ms late" "$work/ctrlsim.log"
window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$kestra_pid" | head -n 1)
acc_check "the window is closed" /usr/bin/python3 "$root/tests/acceptance/close_window.py" "$window"
rc=0
if acc_wait_for 20 acc_gone "$kestra_pid"; then wait "$kestra_pid" || rc=$?; else acc_end "$kestra_pid"; rc=none; fi
kestra_pid=
acc_check "kestra ends by itself" test "$rc" != none
cat "$work/kestra.out"
acc_check "the exit status says no outcome was filed" test "$rc" -eq 1
acc_check "the result file says ERROR and why" \
  grep -Pzq '\AERROR\r\nA job did not end in time; the program ends without it\r\n\z' "$result"
echo "unended: $acc_failures failed"
((acc_failures == 0))
