#!/usr/bin/env bash
# Rows that fail on purpose, for harness.sh: each runs a real download of an ORVO-210 into ctrlsim,
# which ends "OK", and then fails, by a check or by a command that stops it. Not a test by itself:
# it lives apart from the acceptance scripts that CTest runs.
# Usage: failing_rows.sh SOURCE_DIR BUILD_DIR [ROW...|--list]; ACC_AT_ONCE runs its rows side by side.
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script failing_rows "${@:3}"

# download NAME: the run, to its end, in a tree of its own; its output begins with a line that
# names the row.
download() {
  local work=$scratch/$1
  acc_stage "$build" "$work"
  acc_start_ctrlsim "$build" "$root/tools/ctrlsim/profiles/orvo210.ini" COM9 "$work"
  echo "the output of $1's run:" >"$work/kestra.out"
  "$work/bin/kestra" ORVO-210 COM9 "$work/Products/Orvo210/V1.1.0/orvo210_app.bin" -d -prod -sRow >>"$work/kestra.out" 2>&1
  acc_stop_ctrlsim
}

failed_check() {
  download "$1"
  acc_check "$1: the result file says NO UPDATE" grep -q "NO UPDATE" "$scratch/$1/bin/progRepRow.txt"
  acc_check "$1: the row goes on after a failed check" true
}

# The simulator has ended when the row signals it again; then a command fails.
stopped() {
  local gone
  download "$1"
  sleep 0 &
  gone=$!
  wait "$gone"
  acc_signal TERM "$gone"
  echo "$1: the row goes on after signalling an ended process"
  false
  echo "$1: the row went on after a failed command"
}

acc_rows_at_once "${ACC_AT_ONCE:-1}"
acc_row failed_check failed_check failed_check
acc_row stopped stopped stopped
acc_rows_end failing_rows
