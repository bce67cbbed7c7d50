#!/usr/bin/env bash
# The acceptance rows' own harness (tools/acceptance/lib.sh): a row that fails shows what its run
# left, the program's output, its result file and the last lines of its log and of the simulator's
# transcript, whether a check failed and the row went on, or a command failed and stopped it, and
# whether it ran alone or beside another row; a signal to a process that has ended stops no row, and
# the row's folder is still removed after. The rows that fail on purpose are in
# harness/failing_rows.sh.
# Usage: harness.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script harness "${@:3}"

# shows NAME OUT ROW: the failed row's evidence is in OUT, its folder gone.
shows() {
  local name=$1 out=$2 row=$3 tree
  acc_check "$name: $row's output is shown" grep -qxF "    the output of $row's run:" "$out"
  acc_check "$name: $row's result file is shown" grep -qx "    Download OK! " "$out"
  acc_check "$name: the end of $row's program log is shown" grep -qP "^    \S.*\tSet Run!$" "$out"
  acc_check "$name: the end of $row's transcript is shown" grep -qE "^    .* -- port closed by the host$" "$out"
  tree=$(sed -n "s/^what the run in \(.*\/$row\) left:$/\1/p" "$out")
  acc_check "$name: $row's folder is named" test -n "$tree"
  acc_check "$name: $row's folder is removed after" test ! -e "${tree:-/}/bin"
}

# failing NAME AT_ONCE ROW...: the fixture's rows, AT_ONCE at a time; each fails and says why.
failing() {
  local name=$1 at_once=$2 out=$scratch/$1.out rc=0 row
  shift 2
  ACC_AT_ONCE=$at_once bash "$root/tests/acceptance/harness/failing_rows.sh" "$root" "$build" "$@" >"$out" 2>&1 || rc=$?
  acc_check "$name: the script fails" test "$rc" -ne 0
  for row in "$@"; do shows "$name" "$out" "$row"; done
  if [[ " $* " == *" failed_check "* ]]; then
    acc_check "$name: the row went on after its failed check" grep -qxF "ok: failed_check: the row goes on after a failed check" "$out"
  fi
  if [[ " $* " == *" stopped "* ]]; then
    acc_check "$name: a signal to an ended process is said" grep -qE "^process [0-9]+ had ended before SIGTERM was sent$" "$out"
    acc_check "$name: and stops no row" grep -qxF "stopped: the row goes on after signalling an ended process" "$out"
    acc_check "$name: a failed command stops the row, which says so" \
      grep -qxF "FAIL: stopped: the row stopped at a failed command (exit status 1)" "$out"
    acc_check "$name: nothing after it runs" bash -c "! grep -q 'went on after a failed command' '$out'"
  fi
  ((acc_failures == 0)) || cat "$out"
}

# foreign NAME: a process number this script never started, or no longer owns (another program's,
# as an ended child's number becomes once the numbers come round), is neither signalled nor ended,
# and counts as gone.
foreign() {
  local name=$1 other
  other=$(bash -c 'sleep 60 >/dev/null 2>&1 & echo $!')
  acc_check "$name: another program's process counts as gone" acc_gone "$other"
  acc_signal TERM "$other" 2>/dev/null
  acc_end "$other"
  acc_check "$name: and is neither signalled nor ended" kill -0 "$other"
  kill -KILL "$other" 2>/dev/null || true
}

acc_row foreign_number foreign foreign_number
acc_row failed_check failing failed_check 1 failed_check
acc_row stopped failing stopped 1 stopped
acc_row side_by_side failing side_by_side 2 failed_check stopped
acc_rows_end harness
