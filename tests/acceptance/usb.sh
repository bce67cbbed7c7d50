#!/usr/bin/env bash
# The README's mode-2 and mode-3 commands as a person runs them from a shell: ctrlsim --usb runs
# kestra with the controller on a umockdev test bed, and the images the simulated controller
# stored are the files the command named. Each command is taken from the README as it stands;
# only the staged tree takes the place of build/stage, and --images keeps what the terminal stored.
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

for command in "${commands[@]}"; do
  case $command in
    *'"TESSA-3"'*) programmed "$command" tessa3 Tessa3/tessa3_app.tvxb Tessa3/tessa3_app.tvxe ;;
    *'"LUMEN-8"'*) programmed "$command" lumen8 Lumen8/V1.0.0/lumen8_fw.shr ;;
    *) acc_check "a README command for a product this test knows: $command" false ;;
  esac
done
echo "usb: $acc_failures failed"
((acc_failures == 0))
