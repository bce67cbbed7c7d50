#!/usr/bin/env bash
# A simulator killed with SIGKILL leaves its COM binding behind: the next kestra on that name
# opens nothing and says the simulator is gone; the next ctrlsim on that name takes it over, and
# a download through it is OK again.
# Usage: gone.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
work=$(mktemp -d "$build/gone.XXXXXX")
trap 'acc_stop_ctrlsim || true; acc_end_jobs || true; rm -rf "$work"' EXIT
profile=$root/tools/ctrlsim/profiles/orvo210.ini
acc_stage "$build" "$work"
program=$work/Products/Orvo210/V1.1.0/orvo210_app.bin
result=$work/bin/progRep.txt

download() {
  rm -f "$result"
  "$work/bin/kestra" "ORVO-210" COM9 "$program" -d -prod >"$work/kestra.out" 2>&1 &
  local pid=$!
  acc_wait_exit "$pid" 300 || { acc_end "$pid"; acc_fail "kestra did not end"; }
  tr -d '\r' <"$result"
}

acc_start_ctrlsim "$build" "$profile" COM9 "$work"
killed=$(sed -n 's/^pty: //p' "$work/ctrlsim.out")
acc_signal KILL "$ctrlsim_pid"
wait "$ctrlsim_pid" 2>/dev/null || true
ctrlsim_pid=
acc_check "the killed simulator's binding is left" grep -qF "COM9 = \"$killed\"" "$KESTRA_REGISTRY"

text=$(download)
echo "$text"
acc_check "kestra fails with the gone simulator's text" \
  test "$text" == $'ERROR\nCannot open COM port 9: the simulator serving COM9 is gone (start it again)'
acc_check "its identification reader opened nothing either" \
  grep -q "Exception COM port open: The simulator serving this port is gone." "$work/bin/kestra.log"

acc_start_ctrlsim "$build" "$profile" COM9 "$work"
cat "$work/ctrlsim.out"
acc_check "the next ctrlsim takes the name over and says so" \
  grep -qF "ctrlsim: COM9 was bound to $killed by a simulator that is gone" "$work/ctrlsim.out"
text=$(download)
echo "$text"
acc_check "a download through it is OK" test "$(head -n 1 <<<"$text")" == OK
acc_stop_ctrlsim || acc_fail "ctrlsim did not stop cleanly"
acc_check "its binding goes with it" test ! -s "$KESTRA_REGISTRY"
echo "gone: $acc_failures failed"
((acc_failures == 0))
