#!/usr/bin/env bash
# The README's mode-2 and mode-3 commands as a person runs them from a shell: ctrlsim --usb runs
# kestra with the controller on a umockdev test bed, and the images the simulated controller
# stored are the files the command named. Each command is taken from the README as it stands;
# only the staged tree takes the place of build/stage, and --images keeps what the terminal stored.
# Beside them, two demos of a TESSA-3 whose report says NO UPDATE: nothing mounts the controller's
# drive, so its report is read from the FAT volume on the drive's /dev node, by the mtools that
# are installed, not by the ones a folder first on PATH plants; and a drive whose volume holds no
# file system, whose report nobody can read, does not end OK.
# Usage: usb.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script usb "${@:3}"
cd "$root"

mapfile -t commands < <(grep -E '^build/stage/bin/ctrlsim .*--usb -- ' README.md)

readme_commands() {
  local command
  acc_check "the README gives a mode-2 and a mode-3 command" test "${#commands[@]}" -eq 2
  for command in "${commands[@]}"; do
    case $command in
      *'"TESSA-3"'* | *'"LUMEN-8"'*) ;;
      *) acc_check "a README command for a product this test knows: $command" false ;;
    esac
  done
}

# readme_command PRODUCT: the README's command for the product.
readme_command() {
  local command
  for command in "${commands[@]}"; do
    [[ $command != *"\"$1\""* ]] || { echo "$command"; return 0; }
  done
  acc_fail "the README gives no command for $1"
}

same() { cmp -s "$1" "$2"; }

# programmed PRODUCT NAME PROGRAM [PAGES]: the README's command for the product, in a tree of its own.
programmed() {
  local readme work=$scratch/$2 program=$3 pages=${4:-}
  readme=$(readme_command "$1")
  acc_stage "$build" "$work"
  local command=${readme//build\/stage\/bin\/ctrlsim/$build\/stage\/bin\/ctrlsim}
  command=${command//build\/stage\/bin\/kestra/$work\/bin\/kestra}
  command=${command//build\/stage\/Products/$work\/Products}
  command=${command/ --usb -- / --usb --images $work -- }
  echo "$command"
  local rc=0
  timeout 600 bash -c "$command" >"$work/out" 2>&1 || rc=$?
  cat "$work/out"
  acc_check "$2: ctrlsim ends with kestra, status 0" test "$rc" -eq 0
  acc_check "$2: the result file says OK" bash -c "head -n 1 '$work/bin/progRep.txt' | grep -qx \$'OK\\r'"
  acc_check "$2: the port that came back was COM32" grep -qx "com: COM32" "$work/out"
  acc_check "$2: the controller holds the program file" same "$work/program.bin" "$work/Products/$program"
  [[ -z "$pages" ]] || acc_check "$2: the controller holds the pages file" same "$work/pages.bin" "$work/Products/$pages"
  acc_check "$2: the bindings are gone" test ! -s "$KESTRA_REGISTRY"
}

# Report tools that leave a mark and fail.
planted=$scratch/planted
mkdir -p "$planted"
for tool in mdir mtype; do
  printf '#!/bin/sh\ntouch "%s/%s ran"\nexit 1\n' "$planted" "$tool" >"$planted/$tool"
  chmod +x "$planted/$tool"
done

declare -A demo_pids
# demo_start NAME FAULT...: the TESSA-3 demo with these faults armed, planted tools first on PATH.
demo_start() {
  local name=$1 fault faults=()
  shift
  for fault; do faults+=(--fault "$fault"); done
  PATH="$planted:$PATH" "$root/tools/acceptance/run-demo" --build "$build" --work "$scratch/$name" "${faults[@]}" TESSA-3 \
    >"$scratch/$name.out" 2>&1 &
  demo_pids[$name]=$!
}

# demo_ended NAME: checks that the demo ended by itself and not with OK.
demo_ended() {
  local pid=${demo_pids[$1]} rc=0
  if acc_wait_gone 120 "$pid"; then wait "$pid" || rc=$?; else acc_end "$pid"; rc=none; fi
  cat "$scratch/$1.out"
  acc_check "$1: the demo ends by itself, not with OK" bash -c "[[ $rc != none && $rc -ne 0 ]]"
}

not_updated_checks() {
  demo_ended no_update
  acc_check "no_update: the demo prints NO UPDATE" grep -qx "NO UPDATE" "$scratch/no_update.out"
  acc_check "no_update: the report was read from the unmounted drive" \
    grep -qF "Report: info.txt read from the controller's drive /dev/sdb1" "$scratch/no_update/bin/kestra.log"
}

unreadable_checks() {
  local result=$scratch/unreadable/bin/progRepDemo.txt
  demo_ended unreadable
  acc_check "unreadable: the result file says ERROR" bash -c "head -n 1 '$result' | grep -qx \$'ERROR\\r'"
  acc_check "unreadable: it names the report error, the device and the reason" \
    grep -qF "Generation report error: /dev/sdb1: no FAT file system on the volume" "$result"
}

# planted_unused: the mdir and mtype planted first on PATH did not run.
planted_unused() { acc_check "the mdir and mtype planted first on PATH did not run" bash -c "! ls '$planted' | grep -q ran"; }

no_update() {
  demo_start no_update no-update
  not_updated_checks
  planted_unused
}

unreadable() {
  demo_start unreadable no-update unreadable-drive
  unreadable_checks
  planted_unused
}

acc_row readme_commands
acc_row tessa3 programmed TESSA-3 tessa3 Tessa3/tessa3_app.tvxb Tessa3/tessa3_app.tvxe
acc_row lumen8 programmed LUMEN-8 lumen8 Lumen8/V1.0.0/lumen8_fw.shr
acc_row no_update
acc_row unreadable
acc_rows_end usb
