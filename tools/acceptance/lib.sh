# Shared by run-demo and the acceptance tests (sourced): a staged install tree of the built
# program in a folder of its own, the simulator bound to a COM name in that tree's registry file,
# and bounded waits. Every process started here is stopped here, by its id.

acc_fail() {
  echo "FAIL: $*" >&2
  acc_failed_here=1
  return 1
}

# What a failed check shows: what the runs it looked at left. Every tree a run was staged in
# (acc_stage) or whose simulator kept its transcript there (acc_start_ctrlsim, acc_run_on_usb) is
# noted; when a check of the row fails (acc_check, acc_fail), or the row stops at a failed command,
# the row shows, once its programs have ended and before anything is removed, each tree's output
# files (TREE.out and TREE.err beside it, *.out and out in it), its result files, and the last lines
# of the program's log and of the simulator's transcript.
acc_failed_here=0
acc_trees=()
acc_row_name=

acc_note_tree() {
  local tree
  acc_hook_exit
  for tree in "${acc_trees[@]}"; do [[ $tree == "$1" ]] && return 0; done
  acc_trees+=("$1")
}

# acc_show_lines HEADING FILE [LINES]: the file, or its last LINES lines, indented, without the CRs
# that end a result file's lines.
acc_show_lines() {
  echo "  $1"
  if [[ -n ${3:-} ]]; then tail -n "$3" "$2"; else cat "$2"; fi | tr -d '\r' | sed 's/^/    /'
}

acc_show_tree() {
  local tree=$1 file
  echo "what the run in $tree left:"
  for file in "$tree".out "$tree".err "$tree"/*.out "$tree"/out; do
    [[ -f $file ]] && acc_show_lines "$file, its last 60 lines:" "$file" 60
  done
  for file in "$tree"/bin/progRep*.txt; do [[ -f $file ]] && acc_show_lines "$file:" "$file"; done
  for file in "$tree"/bin/*.log "$tree"/ctrlsim.log; do
    [[ -f $file ]] && acc_show_lines "$file, its last 40 lines:" "$file" 40
  done
  return 0
}

# acc_show_failed: after a failed check, what the runs left, on stderr beside the failure; the
# trees are then forgotten either way.
acc_show_failed() {
  local tree
  if ((acc_failed_here)); then
    for tree in "${acc_trees[@]}"; do acc_show_tree "$tree"; done >&2
  fi
  acc_failed_here=0
  acc_trees=()
}

# acc_hook_exit: puts acc_on_exit before the exit trap this shell has, once a shell: a row that
# stops at a failed command (set -e) shows what its runs left before the script's own trap removes
# them.
acc_exit_hooked=
acc_hook_exit() {
  [[ $acc_exit_hooked == "$BASHPID" ]] && return 0
  acc_exit_hooked=$BASHPID
  local -a words
  eval "words=($(trap -p EXIT))"
  acc_script_exit=${words[2]:-}
  trap 'acc_on_exit $?' EXIT
}

acc_on_exit() {
  local status=$1
  ((status == 0)) || acc_failed_here=1
  [[ -z $acc_row_name ]] || echo "FAIL: $acc_row_name: the row stopped at a failed command (exit status $status)" >&2
  acc_stop_ctrlsim || true
  acc_end_jobs || true
  acc_show_failed
  eval "$acc_script_exit"
}

# acc_signal SIGNAL PID: sends the signal to a process the row started. One that has already
# ended is said, not a failure of its own: the checks of how it ended say what went wrong.
acc_signal() {
  acc_ours "$2" && kill -"$1" "$2" 2>/dev/null || echo "process $2 had ended before SIG$1 was sent" >&2
}

# acc_stage BUILD DEST: bin/kestra (the launcher) and bin/kestra-window (the program it runs) beside
# Config/, Language/, Products/, Images/, Kernels/, and the environment that keeps the run's
# registry file and settings inside DEST.
acc_stage() {
  local build=$1 dest=$2
  mkdir -p "$dest/bin" "$dest/config" "$dest/cache"
  acc_note_tree "$dest"
  cp "$build/stage/bin/kestra" "$build/stage/bin/kestra-window" "$dest/bin/"
  cp -r "$build/stage/"{Config,Language,Products,Images,Kernels} "$dest/"
  export KESTRA_REGISTRY="$dest/registry" XDG_CONFIG_HOME="$dest/config" XDG_CACHE_HOME="$dest/cache"
}

# acc_erase_takes_an_hour DEST: in the staged tree, the ORVO-210's chip erase may take an hour.
# A job waits that long for the answer to its erase, which a simulator with
# --fault hold-reply,on=kernel,skip=1 holds back: the job stays there until the test lets it go.
acc_erase_takes_an_hour() {
  sed -i 's|<EraseChipTimeout>8000</EraseChipTimeout>|<EraseChipTimeout>3600000</EraseChipTimeout>|' "$1/Config/hwconfig.xml"
}

# acc_under_xvfb SECONDS SCRIPT ARGUMENT...: runs the script again on a display of its own under
# Xvfb, for SECONDS at most, and ends with it; in that run, returns with the display the only
# thing that chooses where windows go. Two scripts that look for a free display from the same
# number at the same moment can both take it, and the one whose server then fails to start loses
# its display midway: each script starts looking from a number of its own, eight apart from the
# next process's, so that rows started together do not climb into each other's numbers. A script
# that only lists its rows starts no display.
acc_under_xvfb() {
  local seconds=$1
  shift
  ((acc_listing)) && return 0
  if [[ -z "${ACC_UNDER_XVFB:-}" ]]; then
    ACC_UNDER_XVFB=1 exec timeout -k 10 "$seconds" xvfb-run -a -n $((100 + $$ % 4000 * 8)) -s "-screen 0 1024x768x24" "$@"
  fi
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
}

# acc_nap SECONDS: a pause without a process. Rows poll twenty times a second while they wait, and
# a sleep program started each time cost them more processor time than the programs they test: on
# two cores that starved the rows beside them. A read from a pipe this shell holds both ends of
# never gets a byte and ends at its timeout.
exec {acc_nap_fd}<> <(:)
acc_nap() { read -r -t "$1" -u "$acc_nap_fd" _ || true; }

# acc_wait_every NAP SECONDS COMMAND...: true as soon as the command succeeds, looked at every NAP
# seconds; false after SECONDS.
acc_wait_every() {
  local nap=$1 deadline=$((SECONDS + $2))
  shift 2
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    acc_nap "$nap"
  done
}

# acc_wait_for SECONDS COMMAND...: acc_wait_every at twenty looks a second, for what a row acts on.
acc_wait_for() { acc_wait_every 0.05 "$@"; }

# acc_taken_more TRANSCRIPT BYTES [FROM]: the controller took more than BYTES bytes (after the first
# line that matches the regular expression FROM, when one is given), counted from the number that
# ends each RX line: a busy simulator takes them in fewer and larger reads, so its lines do not
# count them.
acc_taken_more() {
  awk -v from="${3:-}" -v bytes="$2" 'from == "" || $0 ~ from { p = 1 }
       p && / RX / { n = $0; sub(/.*\(/, "", n); sub(/\).*/, "", n); taken += n } END { exit !(taken > bytes) }' "$1" 2>/dev/null
}

# acc_ours PID: the process is one this script started and has not reaped, a child of this shell or
# of the script's own. Bash reaps a child that ends at once, and its number goes to another program
# once the numbers have come round, which rows beside each other and a build make them do within a
# minute: a row that signalled that number then would end another row's program (a "kill -0" saw it
# alive, and acc_end would stop it). Read from /proc, without starting a process: rows poll this.
acc_ours() {
  local stat ppid
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  # The fields after the command's name: its state, then its parent. Taken apart in place: a
  # here-string costs a pipe or a file at each poll.
  ppid=${stat##*) }
  ppid=${ppid#* }
  ppid=${ppid%% *}
  [[ $ppid == "$BASHPID" || $ppid == "$$" ]]
}

acc_gone() { ! acc_ours "$1"; }

# acc_wait_gone SECONDS PID: true once the process has ended, false after SECONDS. A row waits so
# for most of its time, and then only reads what the run left: four looks a second, whose cost
# beside a dozen rows on two cores would slow the builds beside them.
acc_wait_gone() { acc_wait_every 0.25 "$1" acc_gone "$2"; }

# acc_wait_exit PID SECONDS: waits for the process to end; false (and the process left running)
# when it has not ended by then.
acc_wait_exit() {
  acc_wait_gone "$2" "$1" || return 1
  wait "$1" 2>/dev/null || true
}

# acc_stopped_tree PID: the process and what it started, which still runs or waits to be reaped,
# each stopped before its children are listed: a stopped process reaps none of them, so every id
# listed stays its process's own.
acc_stopped_tree() {
  local child
  kill -STOP "$1" 2>/dev/null || return 0
  echo "$1"
  for child in $(ps -o pid= --ppid "$1"); do acc_stopped_tree "$child"; done
}

# acc_end PID: ends a process this script started, first asking, then forcing it and everything it
# started: ctrlsim --usb waits for its command, which may not take the request to end.
acc_end() {
  acc_gone "$1" && return 0
  kill -TERM "$1" 2>/dev/null || true
  acc_wait_exit "$1" 10 && return 0
  local pid
  for pid in $(acc_stopped_tree "$1"); do kill -KILL "$pid" 2>/dev/null || true; done
  acc_wait_exit "$1" 5
}

# acc_end_jobs: ends every program this shell started that it has not reaped; for the exit trap
# of a script or a row that may stop before its programs end.
acc_end_jobs() {
  local pid
  for pid in $(jobs -rp); do acc_end "$pid"; done
}

# acc_start_ctrlsim BUILD PROFILE COM OUTDIR [ctrlsim options...]: the simulator on a new pty
# bound to COM in $KESTRA_REGISTRY; its transcript and, at exit, its flash dump go to OUTDIR.
# Sets ctrlsim_pid.
acc_start_ctrlsim() {
  local build=$1 profile=$2 com=$3 out=$4
  shift 4
  acc_note_tree "$out"
  # Emptied here, not only by the child's redirection: until the child gets to that, a previous
  # simulator's "com:" line in the same folder would pass for this one's.
  : >"$out/ctrlsim.out"
  "$build/stage/bin/ctrlsim" --profile "$profile" --pty --com "$com" --registry "$KESTRA_REGISTRY" \
    --transcript "$out/ctrlsim.log" --flash-dump "$out/flash.bin" "$@" >"$out/ctrlsim.out" 2>&1 &
  ctrlsim_pid=$!
  acc_wait_for 300 acc_ctrlsim_bound "$out"
  grep -q "^com: " "$out/ctrlsim.out" || { cat "$out/ctrlsim.out" >&2; acc_fail "ctrlsim did not bind $com"; }
}

acc_ctrlsim_bound() {
  grep -q "^com: " "$1/ctrlsim.out" && return 0
  acc_gone "$ctrlsim_pid" && return 0
  return 1
}

# acc_run_on_usb BUILD PROFILE OUTDIR [ctrlsim options...] -- COMMAND...: the simulator as a
# controller on USB for the command (ctrlsim --usb, which ends with it); its
# transcript and the images its terminal stored go to OUTDIR, what both print to
# OUTDIR/ctrlsim.out. Returns ctrlsim's exit status, which is the command's.
acc_run_on_usb() {
  local build=$1 profile=$2 out=$3
  shift 3
  acc_note_tree "$out"
  "$build/stage/bin/ctrlsim" --profile "$profile" --usb --registry "$KESTRA_REGISTRY" \
    --transcript "$out/ctrlsim.log" --images "$out" "$@" >"$out/ctrlsim.out" 2>&1 &
  local pid=$!
  if ! acc_wait_gone 600 "$pid"; then
    acc_end "$pid"
    acc_fail "ctrlsim --usb did not end"
    return 1
  fi
  wait "$pid"
}

# Stops the simulator, which then writes its flash dump; true when it ended cleanly.
acc_stop_ctrlsim() {
  [[ -n "${ctrlsim_pid:-}" ]] || return 0
  local pid=$ctrlsim_pid
  ctrlsim_pid=
  acc_ours "$pid" && kill -TERM "$pid" 2>/dev/null || return 1
  acc_wait_gone 300 "$pid" || { acc_end "$pid"; return 1; }
  wait "$pid"
}

# acc_flash_size PROFILE: the bytes of a boot-ROM controller's flash ranges, as ctrlsim's
# --flash-load takes them.
acc_flash_size() {
  local range size=0
  for range in $(sed -n 's/^Ranges = //p' "$1" | tr -d ' ' | tr ',' ' '); do size=$((size + ${range#*..} - ${range%..*})); done
  echo "$size"
}

# acc_stopped_before_the_flash NAME SIGNAL PID WORK: the "-prod -sRow" run PID, staged in WORK and
# sent SIGNAL before the flash was touched, ends as the signal ends it: with its status, "ERROR"
# and the abort's text in its result file and not that the program may be cut, and the signal
# named in the program log.
acc_stopped_before_the_flash() {
  local name=$1 signal=$2 pid=$3 work=$4 rc=0
  if acc_wait_gone 120 "$pid"; then wait "$pid" || rc=$?; else acc_end "$pid"; rc=none; fi
  cat "$work/kestra.out"
  acc_check "$name: the exit status is the signal's ($rc)" test "$rc" = $((128 + $(kill -l "$signal")))
  acc_check "$name: the result file says ERROR and the abort's text, not that the program may be cut" \
    grep -Pzq "\\AERROR\r\nAborted! \r\n\\z" "$work/bin/progRepRow.txt"
  acc_check "$name: the program log names the signal" grep -q "Signal SIG$signal: the run ends" "$work/bin/kestra.log"
}

# acc_check WHAT COMMAND...: runs the command as one check of a test, counting the failures.
acc_failures=0
acc_check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAIL: $what" >&2
    acc_failures=$((acc_failures + 1))
    acc_failed_here=1
  fi
}

# acc_spawn COMMAND...: a row in the background, at most four at a time, each in a tree of its
# own; its output is kept for acc_collect.
acc_rows=0
acc_spawn() {
  acc_rows=$((acc_rows + 1))
  (
    trap acc_end_jobs EXIT
    acc_hook_exit
    "$@"
  ) >"$scratch/row.$acc_rows.out" 2>&1 &
  while (($(jobs -rp | wc -l) >= 4)); do wait -n || true; done
}

# acc_collect: waits for every row, shows their output in order and counts in acc_failed_rows
# the rows that failed a check.
acc_collect() {
  wait
  acc_failed_rows=0
  local n
  for ((n = 1; n <= acc_rows; n++)); do
    cat "$scratch/row.$n.out"
    grep -q '^FAIL' "$scratch/row.$n.out" && acc_failed_rows=$((acc_failed_rows + 1))
  done
  return 0
}

# The rows of a refused run, for scripts that set root (the source tree), build (the build tree)
# and scratch (their own folder, where each row gets a tree of its own).

never_opened() { ! grep -q 'port opened by the host' "$1/ctrlsim.log"; }

# refused_checks NAME WORK REASON: what every refused run leaves: the result file says ERROR with
# the reason, and the simulated controller never saw its port opened.
refused_checks() {
  local name=$1 work=$2 reason=$3 result=$2/bin/progRepRow.txt
  acc_check "$name: the result file says ERROR" bash -c "head -n 1 '$result' | grep -qx \$'ERROR\r'"
  acc_check "$name: its message gives the reason" grep -qF -- "$reason" "$result"
  acc_check "$name: the port never opened" never_opened "$work"
}

# refused NAME PROFILE REASON ARGUMENT...: an unattended run that cannot give the controller
# what it asks; besides the refused run's checks, the controller's flash (the profile's fill,
# 0x00) is as it was. A caller that spoils the staged tree first (its kernel, say) names the
# command in acc_spoil, which gets the tree's folder.
refused() {
  local name=$1 profile=$2 reason=$3 work=$scratch/$1 rc=0
  shift 3
  acc_stage "$build" "$work"
  ${acc_spoil:+"$acc_spoil" "$work"}
  acc_start_ctrlsim "$build" "$root/tools/ctrlsim/profiles/$profile" COM9 "$work"
  "$work/bin/kestra" "$@" -prod -sRow >"$scratch/$name.out" 2>&1 &
  local pid=$!
  acc_check "$name: kestra ends by itself" acc_wait_exit "$pid" 300 || acc_end "$pid"
  acc_check "$name: ctrlsim stops cleanly" acc_stop_ctrlsim
  refused_checks "$name" "$work" "$reason"
  acc_check "$name: the flash is as it was" bash -c "test -s '$work/flash.bin' && test \$(tr -d '\\000' <'$work/flash.bin' | wc -c) -eq 0"
}

# images_as_started WORK PROFILE: each image the simulated terminal holds at its end (program.bin,
# pages.bin) is the one its profile starts with; a profile that starts with none ends with none.
images_as_started() {
  local work=$1 profile=$2 key stored start
  for key in Program Pages; do
    stored=$work/${key,,}.bin
    start=$(sed -n "s/^$key = //p" "$profile")
    if [[ -z "$start" ]]; then
      test ! -e "$stored" || return 1
    else
      cmp -s "$stored" "$(dirname "$profile")/$start" || return 1
    fi
  done
}

# refused_on_usb NAME PROFILE REASON ARGUMENT...: the same for a controller of the terminal modes,
# played on USB, where a job that went on would release its drive, find its port and write; besides
# the refused run's checks, the drive stayed, and the controller received no file and formatted
# nothing: its program, its pages and its web area are as they were.
refused_on_usb() {
  local name=$1 profile=$root/tools/ctrlsim/profiles/$2 reason=$3 work=$scratch/$1
  shift 3
  acc_stage "$build" "$work"
  acc_check "$name: kestra ends by itself under ctrlsim --usb" \
    acc_run_on_usb "$build" "$profile" "$work" -- "$work/bin/kestra" "$@" -prod -sRow
  refused_checks "$name" "$work" "$reason"
  acc_check "$name: the controller's drive was never released" bash -c "! grep -q 'USB search' '$work/bin/kestra.log'"
  acc_check "$name: the controller received no file" bash -c "! grep -q 'bytes received' '$work/ctrlsim.log'"
  acc_check "$name: its program and pages are those it started with" images_as_started "$work" "$profile"
  acc_check "$name: the web area was not formatted" bash -c "! grep -qa 'format' '$work/ctrlsim.log'"
}

# The rows of the terminal readings, for scripts that set root, build and scratch: a terminal that
# drops a file on a break (ctrlsim's default) and one that takes the break as a byte of the file
# (--fault break-in-file) under the same faults.

# terminal_run NAME PROFILE PRODUCT FILE ACTION [ctrlsim options...]: the run as ctrlsim --usb's
# command, to its end, in a tree of its own; what the terminal stored goes to that tree, the result
# word to result_word.
terminal_run() {
  local name=$1 profile=$2 product=$3 file=$4 action=$5 work=$scratch/$1
  shift 5
  acc_stage "$build" "$work"
  "$build/stage/bin/ctrlsim" --profile "$profile" --usb --registry "$KESTRA_REGISTRY" --transcript "$work/ctrlsim.log" \
    --images "$work" "$@" -- "$work/bin/kestra" "$product" COM31 "$file" "$action" -prod >"$work/out" 2>&1 &
  local pid=$!
  acc_check "$name: the run ends by itself" acc_wait_exit "$pid" 300 || acc_end "$pid"
  result_word=$(head -n 1 "$work/bin/progRep.txt" 2>/dev/null | tr -d '\r') || true
  echo "$name: the result word is \"$result_word\""
  # What a failing row needs to be understood: the result's text and the job's steps.
  [[ $result_word == OK ]] || { tr -d '\r' <"$work/bin/progRep.txt"; grep -aE 'Retry|Bad|error|doubt|open|read out' "$work/bin/kestra.log"; } 2>/dev/null | sed 's/^/    /' || true
}

# one_file_site DIR: a web-site folder that holds one file of 3000 random bytes, photo.jpg.
one_file_site() {
  mkdir -p "$1"
  head -c 3000 /dev/urandom >"$1/photo.jpg"
}

# commands_while_a_file_is_open TRANSCRIPT: the commands the terminal heard while it was receiving
# a file, which it takes as bytes of the file: from its invitation or a web file's command to the
# end of the file (closed by its silence, or dropped on a break).
commands_while_a_file_is_open() {
  awk '/ TX .*"send file to program/ || / RX .*"snd 2:/ { open = 1; next }
       /-- file of / || /break aborts/ { open = 0 }
       open && / RX .*"(orma|program|CRCE|snd 2:[^"]*|format 2)\\r\\n"/ { n++ }
       END { print n + 0 }' "$1"
}

# breaks_into_a_file TRANSCRIPT: the breaks the terminal took as bytes of a file it was receiving.
breaks_into_a_file() { grep -c 'break taken as a byte of the file' "$1" || true; }

# acc_headless_script NAME [ROW...|--list]: the start of a test script that shows no window, once
# root and build are set: the rows the command line chose, no display for the programs it starts,
# and scratch, a folder of its own in the build tree, removed at its exit after every program it
# started has ended.
acc_headless_script() {
  local name=$1
  shift
  acc_rows_chosen "$@"
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
  scratch=$(mktemp -d "$build/$name.XXXXXX")
  trap 'acc_stop_ctrlsim || true; acc_end_jobs || true; rm -rf "$scratch"' EXIT
}

# Rows. A test script holds its rows as a table at its end, a line a row, after the functions that
# run them:
#   acc_rows_chosen "${@:3}"      before anything else runs, right after sourcing this file
#   ...
#   acc_row NAME [COMMAND...]     a row: its name, and the command that runs it with its checks
#                                 (without one, the function NAME)
#   acc_rows_end SCRIPT           the verdict, with the script's name
# A row that takes what other rows leave (a picture to compare with, say) names them before it:
#   acc_after="ROW..." acc_row NAME [COMMAND...]
# ctest then runs those rows first, and with it when it is chosen alone; the script named the
# rows runs them in the table's order, so a row named alone needs its rows named too.
# The arguments after SOURCE_DIR and BUILD_DIR choose what the table does:
#   (none)         every row runs
#   PATTERN...     only the rows whose names match one of these shell patterns ("late_*" names
#                  a group); a pattern that matches no row fails the run
#   --list         the rows' names are printed, a line each, each followed by the rows it
#                  comes after, and no row runs
# ctest runs each row as a test of its own, acceptance.SCRIPT.ROW, from the list that
# tests/CMakeLists.txt takes at configure time: a new row needs no change there. What the script
# does before its table runs for --list too and must stay quiet and quick: mktemp, a few small
# files. A row makes what it alone uses in a tree of its own; what the rows share (a site folder,
# a profile) the script makes before its table, in its own folder, for the rows it runs.
# Rows run one after another in the script's shell; after "acc_rows_at_once N" before the
# table, up to N at a time, each in a shell of its own (acc_spawn), their output shown in order.
acc_listing=0
acc_chosen=()
declare -A acc_matched acc_listed
acc_rows_chosen() {
  if [[ ${1:-} == --list ]]; then acc_listing=1; else acc_chosen=("$@"); fi
}

acc_at_once=1
acc_rows_at_once() { acc_at_once=$1; }

# acc_row_chosen NAME: the row is one the command line asks for; each pattern that names it is
# marked as used.
acc_row_chosen() {
  ((${#acc_chosen[@]} == 0)) && return 0
  local pattern chosen=1
  for pattern in "${acc_chosen[@]}"; do
    # shellcheck disable=SC2053  # the pattern is a glob on purpose
    [[ $1 == $pattern ]] && { acc_matched[$pattern]=1; chosen=0; }
  done
  return "$chosen"
}

acc_row() {
  local name=$1
  (($# > 1)) && shift
  [[ -z ${acc_listed[$name]:-} ]] || { acc_fail "two rows are named $name"; exit 2; }
  acc_listed[$name]=1
  if ((acc_listing)); then echo "$name${acc_after:+ $acc_after}"; return 0; fi
  acc_row_chosen "$name" || return 0
  if ((acc_at_once > 1)); then acc_spawn acc_run_row "$name" "$@"; else acc_run_row "$name" "$@"; fi
}

# acc_run_row NAME COMMAND...: the row's command, then what its runs left if a check failed.
acc_run_row() {
  acc_row_name=$1
  shift
  acc_show_failed
  "$@"
  acc_show_failed
  acc_row_name=
}

# acc_rows_end SCRIPT: with --list, ends the script; else waits for the rows, says how many
# failed, and returns false when one did or when a pattern named no row.
acc_rows_end() {
  local script=$1 pattern
  ((acc_listing)) && exit 0
  for pattern in "${acc_chosen[@]}"; do
    [[ -z ${acc_matched[$pattern]:-} ]] || continue
    echo "FAIL: $script: no row is named $pattern" >&2
    acc_failures=$((acc_failures + 1))
  done
  if ((acc_at_once > 1)); then
    acc_collect
    echo "$script: $acc_failed_rows of $acc_rows rows failed"
    ((acc_failed_rows == 0 && acc_failures == 0))
  else
    echo "$script: $acc_failures failed"
    ((acc_failures == 0))
  fi
}
