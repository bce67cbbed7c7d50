#!/usr/bin/env bash
# What a user types, through the built program and ctrlsim, offscreen: a display switch that is
# none of -v, -vm and -prod is refused before the port is opened; a device path (/dev/pts/N, a
# by-id style link to it) names the port; the result file speaks the interface language, in UTF-8.
# Usage: typed.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
scratch=$(mktemp -d "$build/typed.XXXXXX")
# A by-id link is taken as a device only under /dev/; /dev/shm is the part of it anybody may write.
links=$(mktemp -d /dev/shm/kestra-typed.XXXXXX)
trap 'acc_stop_ctrlsim || true; rm -rf "$scratch" "$links"' EXIT
profile=$root/tools/ctrlsim/profiles/orvo210.ini
program=Products/Orvo210/V1.1.0/orvo210_app.bin

contains() { grep -qsF -- "$2" "$1"; }
never_opened() { ! grep -q 'port opened by the host' "$1/ctrlsim.log"; }
flash_blank() { test -s "$1/flash.bin" && test "$(tr -d '\000' <"$1/flash.bin" | wc -c)" -eq 0; }
flash_holds_program() { cmp -s -n "$(stat -c %s "$1/$program")" "$1/$program" "$1/flash.bin"; }
no_result_file() { ! ls "$1/bin" | grep -q progRep; }

# interface_language CODE: the language of the staged tree's registry file.
interface_language() {
  printf '[HKEY_LOCAL_MACHINE\\Software\\Kelm\\Tavrix\\Settings\\Config]\nLanguage = "%s"\n' "$1" >"$KESTRA_REGISTRY"
}

# result_in_utf8 FILE WORD MESSAGE: the file is the word and then the message, as UTF-8 without a
# byte-order mark, CR LF ended.
result_in_utf8() {
  iconv -f UTF-8 -t UTF-8 "$1" >/dev/null && test "$(head -c ${#2} "$1")" == "$2" &&
    test "$(sed -n 1p "$1")" == "$2"$'\r' && sed -n 2p "$1" | grep -qF -- "$3"
}

# download NAME PORT WORK: kestra "ORVO-210" PORT <program> -d -prod -sRow in WORK, to its end;
# its exit status in download_rc.
download() {
  local name=$1 port=$2 work=$3 pid
  "$work/bin/kestra" "ORVO-210" "$port" "$work/$program" -d -prod -sRow >"$scratch/$name.out" 2>&1 &
  pid=$!
  download_rc=0
  if acc_wait_for 30 acc_gone "$pid"; then wait "$pid" || download_rc=$?; else acc_end "$pid"; download_rc=none; fi
}

# Each would otherwise run the job without the result file or the window the script meant.
mistyped_switches() {
  local work=$scratch/switches word rc started elapsed
  acc_stage "$build" "$work"
  acc_start_ctrlsim "$build" "$profile" COM9 "$work"
  for word in -prd -PROD -V -vmm; do
    rc=0
    started=$(date +%s%N)
    timeout 10 "$work/bin/kestra" "ORVO-210" COM9 "$work/$program" -d "$word" >"$scratch/switch$word.out" \
      2>"$scratch/switch$word.err" || rc=$?
    elapsed=$((($(date +%s%N) - started) / 1000000))
    local line="Display switch \"$word\" is not -v, -vm or -prod"
    acc_check "$word: refused with exit status 2" test "$rc" -eq 2
    acc_check "$word: within a second ($elapsed ms)" test "$elapsed" -lt 1000
    acc_check "$word: stderr names the word and the three switches" grep -qxF -- "kestra: $line" "$scratch/switch$word.err"
    acc_check "$word: so does the program log" contains "$work/bin/kestra.log" "Command line refused: $line"
    acc_check "$word: no result file without -prod" no_result_file "$work"
  done
  acc_check "mistyped switches: ctrlsim stops cleanly" acc_stop_ctrlsim
  acc_check "mistyped switches: the port never opened" never_opened "$work"
  acc_check "mistyped switches: the flash is as it was" flash_blank "$work"
}

# A job's own message in Russian: every letter is lost in a single-byte code page.
russian_download() {
  local work=$scratch/russian
  acc_stage "$build" "$work"
  interface_language Rus
  acc_start_ctrlsim "$build" "$profile" COM9 "$work"
  download russian COM9 "$work"
  acc_check "Russian: ctrlsim stops cleanly" acc_stop_ctrlsim
  acc_check "Russian: the download ends with exit status 0" test "$download_rc" = 0
  acc_check "Russian: the result file is UTF-8 with the Russian message" \
    result_in_utf8 "$work/bin/progRepRow.txt" OK "Загрузка OK!"
}

# The command line's own refusal, before any port, in Italian.
italian_refusal() {
  local work=$scratch/italian rc=0
  acc_stage "$build" "$work"
  interface_language Ita
  timeout 10 "$work/bin/kestra" "ORVO-210" COM77 "$work/$program" -d -prod >/dev/null 2>&1 || rc=$?
  acc_check "Italian: refused with exit status 2" test "$rc" -eq 2
  acc_check "Italian: the result file is UTF-8 with the Italian refusal" \
    result_in_utf8 "$work/bin/progRep.txt" ERROR "La porta \"COM77\" non è nell'elenco delle porte COM"
}

# through_device NAME LINK: a download whose port word is the simulator's pty, or a link to it.
through_device() {
  local name=$1 link=$2 work=$scratch/$1 port
  acc_stage "$build" "$work"
  acc_start_ctrlsim "$build" "$profile" COM9 "$work"
  port=$(sed -n 's/^pty: //p' "$work/ctrlsim.out")
  if [[ -n "$link" ]]; then
    ln -s "$port" "$links/$link"
    port=$links/$link
  fi
  download "$name" "$port" "$work"
  acc_check "$name: ctrlsim stops cleanly" acc_stop_ctrlsim
  acc_check "$name: the download through $port ends with exit status 0" test "$download_rc" = 0
  acc_check "$name: the result file says OK" result_in_utf8 "$work/bin/progRepRow.txt" OK "Download OK!"
  acc_check "$name: the flash holds the image" flash_holds_program "$work"
}

# A port map line that leads to something else than a serial device: the job says so.
bound_to_no_device() {
  local work=$scratch/bound_to_null
  acc_stage "$build" "$work"
  printf '[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\nCOM5 = "/dev/null"\n' >"$KESTRA_REGISTRY"
  download bound_to_null COM5 "$work"
  acc_check "bound to /dev/null: the job ends" test "$download_rc" = 0
  acc_check "bound to /dev/null: the result file says why the port did not open" result_in_utf8 \
    "$work/bin/progRepRow.txt" ERROR "Cannot open COM port 5: COM5 is bound to a path that is no serial device"
}

mistyped_switches
russian_download
italian_refusal
through_device pts ""
through_device by_id usb-Kelm_Controller-if00
bound_to_no_device
echo "typed: $acc_failures failed"
((acc_failures == 0))
