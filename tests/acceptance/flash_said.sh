#!/usr/bin/env bash
# Mode-0 and mode-1 downloads (ORVO-210, ORVO-320) through the built program, unattended, against
# kernels that fail or go out of step once the flash may have been touched: a reply lost, a failed
# status, a write command's yes late. The result promises what the flash holds: "OK" with the
# image in it, "ERROR" that says the controller may hold an incomplete program, or "ERROR" with
# the flash as it was; a failure before anything was erased or written does not say it. A kernel
# whose hello is answered twice while the blank check's answer is lost ends "OK" only with the image
# in the flash, and over an old program whose first block is erased, with the image and nothing
# else: the old program's tail past the image's end erased too. Rows run four at a time, each in a
# tree of its own.
# Usage: flash_said.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script flash_said "${@:3}"

profiles=$root/tools/ctrlsim/profiles
cut_warning="The controller may hold an incomplete program: download it again!"

program_of() {
  case $1 in
    ORVO-210) echo "$build/stage/Products/Orvo210/V1.1.0/orvo210_app.bin" ;;
    ORVO-320) echo "$build/stage/Products/Orvo320/V3.0.0/orvo320_app.bin" ;;
  esac
}
profile_of() { echo "$profiles/$(tr -d '-' <<<"${1,,}").ini"; }

# The flash as the product's controller holds it before any download: the dump of a simulator
# stopped at once.
untouched_flash() {
  local product=$1 work=$scratch/untouched_$1
  mkdir -p "$work"
  KESTRA_REGISTRY=$work/registry acc_start_ctrlsim "$build" "$(profile_of "$product")" COM9 "$work" >/dev/null
  acc_stop_ctrlsim
  mv "$work/flash.bin" "$scratch/$product.flash"
}

# download NAME PRODUCT [ctrlsim options...]: an unattended download to its end, in a tree of the
# row's own; the result file is that tree's bin/progRepRow.txt, the flash its flash.bin.
download() {
  local name=$1 product=$2 work=$scratch/$1
  shift 2
  acc_stage "$build" "$work"
  acc_start_ctrlsim "$build" "$(profile_of "$product")" COM9 "$work" "$@"
  "$work/bin/kestra" "$product" COM9 "$(program_of "$product")" -d -prod -sRow >"$work/kestra.out" 2>&1 &
  local pid=$!
  acc_check "$name: kestra ends by itself" acc_wait_exit "$pid" 300 || acc_end "$pid"
  acc_check "$name: ctrlsim stops cleanly" acc_stop_ctrlsim
  echo "$name: the result file says: $(tr -d '\r' <"$work/bin/progRepRow.txt" 2>/dev/null | tr '\n' '|')"
}

word_of() { head -n 1 "$scratch/$1/bin/progRepRow.txt" 2>/dev/null | tr -d '\r'; }
says_cut() { grep -qF "$cut_warning" "$scratch/$1/bin/progRepRow.txt"; }
holds_image() { cmp -s -n "$(stat -c %s "$(program_of "$2")")" "$(program_of "$2")" "$scratch/$1/flash.bin"; }
untouched() { cmp -s "$scratch/$2.flash" "$scratch/$1/flash.bin"; }
error_said() { [[ $(word_of "$1") == ERROR ]] && { says_cut "$1" || untouched "$1" "$2"; }; }

# said_row NAME PRODUCT [ctrlsim options...]: "ERROR" that says the program may be cut, or leaves
# the flash as it was; "OK" only with the image in the flash.
said_row() {
  local name=$1 product=$2
  download "$@"
  if [[ $(word_of "$name") == OK ]]; then
    acc_check "$name: OK with the image in the flash" holds_image "$name" "$product"
  else
    acc_check "$name: ERROR that says the program may be cut, or the flash as it was" error_said "$name" "$product"
  fi
  return "$acc_failures"
}

# unsaid_row NAME PRODUCT [ctrlsim options...]: a failure before any erase or write: "ERROR" that
# leaves the flash as it was and does not say it may be cut.
unsaid_row() {
  local name=$1 product=$2
  download "$@"
  acc_check "$name: ERROR (it is \"$(word_of "$name")\")" test "$(word_of "$name")" == ERROR
  acc_check "$name: the flash is as it was" untouched "$name" "$product"
  acc_check "$name: the result does not say the program may be cut" bash -c "! grep -qF '$cut_warning' '$scratch/$name/bin/progRepRow.txt'"
  return "$acc_failures"
}

# sound_row NAME PRODUCT [ctrlsim options...]: "OK" with the image in the flash, or "ERROR".
sound_row() {
  local name=$1 product=$2
  download "$@"
  case $(word_of "$name") in
    OK) acc_check "$name: OK with the image in the flash" holds_image "$name" "$product" ;;
    ERROR) acc_check "$name: ERROR says why" bash -c "sed -n 2p '$scratch/$name/bin/progRepRow.txt' | grep -q '[A-Za-z]'" ;;
    *) acc_check "$name: the result word is OK or ERROR (it is \"$(word_of "$name")\")" false ;;
  esac
  return "$acc_failures"
}

drop_15_210() { said_row orvo210_drop_15 ORVO-210 --fault drop-reply,on=kernel,skip=15; }
status_2_210() { said_row orvo210_status_2 ORVO-210 --fault kernel-status=2,on=kernel,skip=4; }
drop_8_always_320() { said_row orvo320_drop_8_always ORVO-320 --fault drop-reply,on=kernel,skip=8,times=always; }
yes_late_320() {
  said_row orvo320_yes_late ORVO-320 --fault late-reply=1200,on=kernel,skip=6 --fault wait-from-command
}
noise_first_210() { unsaid_row orvo210_noise_first ORVO-210 --fault noise,on=kernel,skip=0; }
# The hello's answer again after 5 or 20 ms stands in for the blank check's, which is lost, over an
# old program that the writes do not clear unless it is erased first.
# Each fault comes once: with "ok" the run must end "OK" with the image in the flash.
hello_twice_320() {
  local ms=$1 pace=$2 must=${3:-} paced=() name=orvo320_hello_twice_$1_$2${3:+_$3}
  [[ $pace == unpaced ]] || paced=(--pace "$pace")
  sound_row "$name" ORVO-320 "${paced[@]}" --fault "twice=$ms,on=kernel,skip=0" \
    --fault drop-reply,on=kernel,skip=1 --fault unchecked-program
  [[ -z $must ]] || acc_check "$name: OK (it is \"$(word_of "$name")\")" test "$(word_of "$name")" == OK
  return "$acc_failures"
}

# An ORVO-320 old program whose first block is erased and whose others hold the image's bytes, with
# zeros past the image's end: every write over it takes, every block read back after the writes is
# the image's, and only an erase clears the tail.
old_program_320() {
  local image size
  image=$(program_of ORVO-320)
  size=$(stat -c %s "$scratch/ORVO-320.flash")
  { head -c 512 /dev/zero | tr '\0' '\377'; tail -c +513 "$image"; head -c $((size - $(stat -c %s "$image"))) /dev/zero; } \
    >"$scratch/old_program_320.bin"
}

# The image, and 0xFF in the rest of the flash.
holds_only_image() {
  local image
  image=$(program_of "$2")
  cmp -s "$scratch/$1/flash.bin" <(cat "$image"; head -c $(($(stat -c %s "$scratch/$2.flash") - $(stat -c %s "$image"))) /dev/zero | tr '\0' '\377')
}

# faked_blank_320 HELLO_AGAIN_MS BLANK [ok]: the hello's answer again after HELLO_AGAIN_MS passes for
# the blank check's, whose own is lost (BLANK "lost") or BLANK ms late, over the old program: "OK"
# only with the image alone in the flash, else "ERROR" that says the program may be cut. Each fault
# comes once, so with "ok" the run must end "OK" so.
faked_blank_320() {
  local again=$1 blank=$2 must=${3:-} name=orvo320_faked_blank_$1_$2${3:+_$3} blank_fault
  blank_fault=late-reply=$blank,on=kernel,skip=1
  [[ $blank == lost ]] && blank_fault=drop-reply,on=kernel,skip=1
  download "$name" ORVO-320 --flash-load "$scratch/old_program_320.bin" --fault "twice=$again,on=kernel,skip=0" --fault "$blank_fault"
  if [[ -n $must ]]; then
    acc_check "$name: OK (it is \"$(word_of "$name")\")" test "$(word_of "$name")" == OK
  elif [[ $(word_of "$name") != OK ]]; then
    acc_check "$name: ERROR that says the program may be cut" says_cut "$name"
    return "$acc_failures"
  fi
  acc_check "$name: the image alone in the flash, the old tail erased" holds_only_image "$name" ORVO-320
  return "$acc_failures"
}

# The flash as a controller holds it before any download, for the rows to compare with.
if ((!acc_listing)); then
  untouched_flash ORVO-210
  untouched_flash ORVO-320
  old_program_320
fi
acc_rows_at_once 4
acc_row drop_15_210
acc_row status_2_210
acc_row drop_8_always_320
acc_row yes_late_320
acc_row noise_first_210
for ms in 5 20; do
  for pace in 115200 unpaced; do acc_row "hello_twice_${ms}_$pace" hello_twice_320 "$ms" "$pace"; done
  acc_row "hello_twice_${ms}_unpaced_ok" hello_twice_320 "$ms" unpaced ok
done
for again in 0 20 60 100; do
  for blank in lost 60 300 1000; do acc_row "faked_blank_${again}_$blank" faked_blank_320 "$again" "$blank"; done
done
acc_row faked_blank_once faked_blank_320 20 lost ok
acc_rows_end flash_said
