#!/usr/bin/env bash
# The README's mode-2 and mode-3 commands as a person runs them from a shell: ctrlsim --usb runs
# kestra with the controller on a umockdev test bed, and the images the simulated controller
# stored are the files the command named. Each command is taken from the README as it stands;
# only the staged tree takes the place of build/stage, and --images keeps what the terminal stored.
# Beside them, the demo of a TESSA-3 whose report says NO UPDATE: nothing mounts the controller's
# drive, so its report is read from the FAT volume on the drive's /dev node.
# Usage: usb.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
scratch=$(mktemp -d "$build/usb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$root"

mapfile -t commands < <(grep -E '^build/stage/bin/ctrlsim .*--usb -- ' README.md)
acc_check "the README gives a mode-2 and a mode-3 command" test "${#commands[@]}" -eq 2

same() { cmp -s "$1" "$2"; }

programmed() {
  local readme=$1 work=$scratch/$2 program=$3 pages=${4:-}
  acc_stage "$build" "$work"
  local command=${readme//build\/stage\/bin\/ctrlsim/$build\/stage\/bin\/ctrlsim}
  command=${command//build\/stage\/bin\/kestra/$work\/bin\/kestra}
  command=${command//build\/stage\/Products/$work\/Products}
  command=${command/ --usb -- / --usb --images $work -- }
  echo "$command"
  local rc=0
  timeout 90 bash -c "$command" >"$work/out" 2>&1 || rc=$?
  cat "$work/out"
  acc_check "$2: ctrlsim ends with kestra, status 0" test "$rc" -eq 0
  acc_check "$2: the result file says OK" bash -c "head -n 1 '$work/bin/progRep.txt' | grep -qx \$'OK\\r'"
  acc_check "$2: the port that came back was COM32" grep -qx "com: COM32" "$work/out"
  acc_check "$2: the controller holds the program file" same "$work/program.bin" "$work/Products/$program"
  [[ -z "$pages" ]] || acc_check "$2: the controller holds the pages file" same "$work/pages.bin" "$work/Products/$pages"
  acc_check "$2: the bindings are gone" test ! -s "$KESTRA_REGISTRY"
}

not_updated_start() {
  "$root/tools/acceptance/run-demo" --build "$build" --work "$scratch/no_update" --fault no-update TESSA-3 \
    >"$scratch/no_update.out" 2>&1 &
  not_updated_pid=$!
}

not_updated_checks() {
  local work=$scratch/no_update rc=0
  if acc_wait_for 120 acc_gone "$not_updated_pid"; then wait "$not_updated_pid" || rc=$?; else acc_end "$not_updated_pid"; rc=none; fi
  cat "$scratch/no_update.out"
  acc_check "no_update: the demo ends by itself, not with OK" bash -c "[[ $rc != none && $rc -ne 0 ]]"
  acc_check "no_update: the demo prints NO UPDATE" grep -qx "NO UPDATE" "$scratch/no_update.out"
  acc_check "no_update: the report was read from the unmounted drive" \
    grep -qF "Report: info.txt read from the controller's drive /dev/sdb1" "$work/bin/kestra.log"
}

not_updated_start
for command in "${commands[@]}"; do
  case $command in
    *'"TESSA-3"'*) programmed "$command" tessa3 Tessa3/tessa3_app.tvxb Tessa3/tessa3_app.tvxe ;;
    *'"LUMEN-8"'*) programmed "$command" lumen8 Lumen8/V1.0.0/lumen8_fw.shr ;;
    *) acc_check "a README command for a product this test knows: $command" false ;;
  esac
done
not_updated_checks
echo "usb: $acc_failures failed"
((acc_failures == 0))
