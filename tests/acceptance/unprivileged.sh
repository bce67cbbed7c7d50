#!/usr/bin/env bash
# The built program as a technician runs it: a user without root rights. CI runs as root, which
# passes every permission check (device nodes, the exclusive mark of a tty), so as root this script
# copies the install tree and the demo scripts into a folder that nobody owns and runs the rest
# there as nobody, without groups (setpriv), with the caller's runtime folder in XDG_RUNTIME_DIR,
# as runuser and su from a login hand it down. Checked: the demo download into ctrlsim, a port that
# another program holds, a port this user may not open, a run after a run that was killed, and a
# web site with a file this user may not read.
# Usage: unprivileged.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"

# as_nobody ROW...: the rows run as the user, in a copy of what they need.
as_nobody() {
  scratch=$(mktemp -d)
  # The caller's runtime folder, which the user may not write in (as root's /run/user/0).
  runtime=$(mktemp -d)
  chmod 500 "$runtime"
  trap 'acc_end_jobs || true; rm -rf "$scratch" "$runtime"' EXIT
  mkdir -p "$scratch/src/tools/acceptance" "$scratch/src/tools/ctrlsim/profiles" "$scratch/src/tests/acceptance" \
    "$scratch/build"
  cp "$root/tools/acceptance/run-demo" "$root/tools/acceptance/lib.sh" "$scratch/src/tools/acceptance/"
  cp "$root/tools/ctrlsim/profiles/orvo210.ini" "$root/tools/ctrlsim/profiles/tessa5e.ini" \
    "$scratch/src/tools/ctrlsim/profiles/"
  # The images the TESSA-5E profile starts with, where the profile finds them.
  mkdir -p "$scratch/src/data/Products"
  cp -r "$root/data/Products/Tessa5E" "$scratch/src/data/Products/"
  cp "$0" "$scratch/src/tests/acceptance/"
  cp -r "$build/stage" "$scratch/build/"
  as_user=()
  if [[ $(id -u) -eq 0 ]]; then
    chown -R nobody:nogroup "$scratch"
    as_user=(setpriv --reuid nobody --regid nogroup --clear-groups)
  fi
  echo "as $(${as_user[@]+"${as_user[@]}"} id -un):"
  rc=0
  ${as_user[@]+"${as_user[@]}"} env HOME="$scratch" XDG_RUNTIME_DIR="$runtime" bash "$scratch/src/tests/acceptance/unprivileged.sh" \
    "$scratch/src" "$scratch/build" --as-user "$@" || rc=$?
  exit "$rc"
}

if [[ ${3:-} == --as-user ]]; then
  acc_rows_chosen "${@:4}"
else
  acc_rows_chosen "${@:3}"
  ((acc_listing)) || as_nobody "${@:3}"
fi
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
scratch=$(dirname "$build")
program_of() { echo "$1/Products/Orvo210/V1.1.0/orvo210_app.bin"; }

# kestra_job WORK COM SUFFIX: one unattended download from the staged tree; the result file's path.
kestra_job() {
  local work=$1 com=$2 suffix=$3 pid
  "$work/bin/kestra" "ORVO-210" "$com" "$(program_of "$work")" -d -prod "-s$suffix" >"$work/kestra.out" 2>&1 &
  pid=$!
  acc_wait_exit "$pid" 300 || { acc_end "$pid"; acc_fail "kestra did not end"; }
  echo "$work/bin/progRep$suffix.txt"
}

result_says() { [[ "$(sed -n "$2p" "$1" | tr -d '\r')" == "$3" ]]; }

demo() {
  local rc=0
  "$root/tools/acceptance/run-demo" --build "$build" --work "$scratch/demo" >"$scratch/demo.out" 2>&1 || rc=$?
  cat "$scratch/demo.out"
  acc_check "the demo ends with exit status 0" test "$rc" -eq 0
  acc_check "the demo prints OK" grep -qx OK "$scratch/demo.out"
  acc_check "the program takes a runtime folder of its own" bash -c "! grep -q QStandardPaths '$scratch/demo/kestra.out'"
}

# A terminal program that holds the port marks it exclusive, as such programs do.
held_port() {
  local work=$scratch/held holder result
  acc_stage "$build" "$work"
  acc_start_ctrlsim "$build" "$root/tools/ctrlsim/profiles/orvo210.ini" COM9 "$work"
  /usr/bin/python3 -c '
import fcntl, os, sys, termios, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
fcntl.ioctl(fd, termios.TIOCEXCL)
print("held", flush=True)
time.sleep(60)' "$(sed -n 's/^pty: //p' "$work/ctrlsim.out")" >"$work/holder.out" 2>&1 &
  holder=$!
  acc_wait_for 300 grep -q held "$work/holder.out"
  result=$(kestra_job "$work" COM9 Held)
  acc_end "$holder"
  acc_stop_ctrlsim || acc_fail "ctrlsim did not stop cleanly"
  tr -d '\r' <"$result"
  acc_check "a held port files ERROR" result_says "$result" 1 ERROR
  acc_check "a held port is in use" \
    result_says "$result" 2 "Cannot open COM port 9: the port is in use by another program (close it and try again)"
}

# A device node without the user's rights: a file of mode 000 refuses the open as a tty of the
# dialout group refuses a user outside it.
denied_port() {
  local work=$scratch/denied result
  acc_stage "$build" "$work"
  : >"$work/ttyDenied"
  chmod 000 "$work/ttyDenied"
  printf '[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\nCOM5 = "%s"\n' "$work/ttyDenied" >"$KESTRA_REGISTRY"
  result=$(kestra_job "$work" COM5 Denied)
  tr -d '\r' <"$result"
  acc_check "a denied port files ERROR" result_says "$result" 1 ERROR
  acc_check "a denied port names the dialout group" result_says "$result" 2 \
    "Cannot open COM port 5: permission denied: this user may not open the port (add the user to the dialout group: sudo usermod -aG dialout \$USER, then log in again)"
}

# A run killed midway has no chance to take the exclusive mark off its port: the next run still
# opens it.
killed_run() {
  local work=$scratch/killed killed result
  acc_stage "$build" "$work"
  # The boot ROM holds its acknowledgement of the kernel back: the kill comes while the job holds
  # the port. The answer is let go for a port nobody has open.
  acc_start_ctrlsim "$build" "$root/tools/ctrlsim/profiles/orvo210.ini" COM9 "$work" --fault hold-reply,on=boot,skip=1
  "$work/bin/kestra" "ORVO-210" COM9 "$(program_of "$work")" -d -prod -sKilled >"$work/killed.out" 2>&1 &
  killed=$!
  acc_wait_for 120 grep -q "reply held until let go" "$work/ctrlsim.log" || acc_fail "the job did not load its kernel"
  acc_signal KILL "$killed"
  wait "$killed" 2>/dev/null || true
  acc_signal USR1 "$ctrlsim_pid"
  result=$(kestra_job "$work" COM9 After)
  acc_stop_ctrlsim || acc_fail "ctrlsim did not stop cleanly"
  tr -d '\r' <"$result"
  acc_check "the run after a killed run files OK" result_says "$result" 1 OK
}

# A page of a site that this user may not read: the start names it, and the controller's web area
# is not formatted for a site that cannot go.
unreadable_site_file() {
  local site=$scratch/site
  mkdir -p "$site"
  echo '<html></html>' >"$site/index.html"
  echo 'not for everyone' >"$site/secret.htm"
  chmod 000 "$site/secret.htm"
  refused_on_usb unreadable_site_file tessa5e.ini "Cannot send web-site file \"$site/secret.htm\": Permission denied!" \
    "TESSA-5E" COM31 "$site" -dw
}

acc_row demo
acc_row held_port
acc_row denied_port
acc_row killed_run
acc_row unreadable_site_file
acc_rows_end unprivileged
