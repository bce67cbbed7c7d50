#!/usr/bin/env bash
# What a user types, through the built program and ctrlsim, offscreen: a display switch that is
# none of -v, -vm and -prod, a word past the last the line may hold, a result-file suffix that
# names no file beside the program, and a port word that is no port are refused before the port
# is opened; a device path (/dev/pts/N, a by-id style link to it) names the port; the result file
# speaks the interface language, in UTF-8.
# Usage: typed.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script typed "${@:3}"
# A by-id link is taken as a device only under /dev/; /dev/shm is the part of it anybody may write.
links=$(mktemp -d /dev/shm/kestra-typed.XXXXXX)
trap 'acc_stop_ctrlsim || true; acc_end_jobs || true; rm -rf "$scratch" "$links"' EXIT
profile=$root/tools/ctrlsim/profiles/orvo210.ini
program=Products/Orvo210/V1.1.0/orvo210_app.bin

contains() { grep -qsF -- "$2" "$1"; }
flash_blank() { test -s "$1/flash.bin" && test "$(tr -d '\000' <"$1/flash.bin" | wc -c)" -eq 0; }
flash_holds_program() { cmp -s -n "$(stat -c %s "$1/$program")" "$1/$program" "$1/flash.bin"; }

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
  if acc_wait_gone 300 "$pid"; then wait "$pid" || download_rc=$?; else acc_end "$pid"; download_rc=none; fi
}

# result_files WORK: the result files in WORK's bin/, by name.
result_files() { find "$1/bin" -maxdepth 1 -type f -name 'progRep*.txt' -printf '%f\n' | sort | tr '\n' ' '; }
# written_outside_bin WORK: the files of WORK's install tree changed since WORK/before, bin/ and
# the simulator's own files aside.
written_outside_bin() {
  find "$1" \( -path "$1/bin" -o -path "$1/cache" -o -path "$1/config" \) -prune -o \
    -type f -newer "$1/before" ! -name 'ctrlsim.*' -print
}

# refused_line NAME RESULT LINE PORT WORD...: kestra "ORVO-210" PORT <program> WORD... in the tree
# $work, whose simulator must never see its port opened: exit status 2, LINE on stderr and in the
# program log, RESULT the one result file ("" for none) with ERROR and LINE, nothing written
# outside bin/.
refused_line() {
  local name=$1 result=$2 line=$3 port=$4 rc=0
  shift 4
  rm -f "$work/bin"/progRep*.txt
  touch "$work/before"
  timeout 300 "$work/bin/kestra" "ORVO-210" "$port" "$work/$program" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err" ||
    rc=$?
  acc_check "$name: refused with exit status 2" test "$rc" -eq 2
  acc_check "$name: stderr says why" grep -qxF -- "kestra: $line" "$scratch/$name.err"
  acc_check "$name: so does the program log" contains "$work/bin/kestra.log" "Command line refused: $line"
  acc_check "$name: the result files are: ${result:-none}" test "$(result_files "$work")" == "${result:+$result }"
  [[ -z $result ]] || acc_check "$name: $result says ERROR and why" result_in_utf8 "$work/bin/$result" ERROR "$line"
  acc_check "$name: nothing written outside bin/" test -z "$(written_outside_bin "$work")"
}

# Each would otherwise run the job without the result file or the window the script meant, or
# write where the script never looks, or outside bin/.
refused_lines() {
  local work=$scratch/refused word long
  acc_stage "$build" "$work"
  # A folder a suffix could pass through on its way out of bin/.
  mkdir "$work/bin/progRepA"
  acc_start_ctrlsim "$build" "$profile" COM9 "$work"
  for word in -prd -PROD -V -vmm; do
    refused_line "switch$word" "" "Display switch \"$word\" is not -v, -vm or -prod" COM9 -d "$word"
  done
  local elsewhere='holds /, \, .. or a control character: the result file lies beside the program'
  refused_line suffix_slash "" "Result-file suffix \"-s/x\" $elsewhere" COM9 -d -prod -s/x
  refused_line suffix_dots "" "Result-file suffix \"-s..\" $elsewhere" COM9 -d -prod -s..
  refused_line suffix_out_of_bin "" "Result-file suffix \"-sA/../../Config/evil\" $elsewhere" COM9 -d -prod \
    -sA/../../Config/evil
  long=-s$(printf 'x%.0s' {1..300})
  refused_line suffix_300 "" \
    "Result-file suffix \"$long\" makes the result file's name longer than the 255 bytes a file name may have" \
    COM9 -d -prod "$long"
  local too_many='is one too many: nothing follows -v or -vm, and only -s<suffix> follows -prod'
  refused_line past_the_suffix progRepX.txt "Argument \"extra\" $too_many" COM9 -d -prod -sX extra
  refused_line past_the_switch "" "Argument \"extra\" $too_many" COM9 -d -v extra
  refused_line empty_port progRepX.txt 'Port "" is neither COMn nor a /dev/ path' "" -d -prod -sX
  refused_line relative_port "" 'Port "ports/ctrl" is neither COMn nor a /dev/ path' ports/ctrl -d
  acc_check "refused lines: ctrlsim stops cleanly" acc_stop_ctrlsim
  acc_check "refused lines: the port never opened" never_opened "$work"
  acc_check "refused lines: the flash is as it was" flash_blank "$work"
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
  timeout 300 "$work/bin/kestra" "ORVO-210" COM77 "$work/$program" -d -prod >/dev/null 2>&1 || rc=$?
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

acc_row refused_lines
acc_row russian_download
acc_row italian_refusal
acc_row pts through_device pts ""
acc_row by_id through_device by_id usb-Kelm_Controller-if00
acc_row bound_to_no_device
acc_rows_end typed
