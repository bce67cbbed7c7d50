#!/usr/bin/env bash
# What the terminal types, read as what it is, against controllers on USB (ctrlsim --usb): a line
# of the controller's own before a status letter ("Please wait" before an F, "PLC busy" before a C,
# an unasked line or a blank one before a P) is no status; a copy of a file's end that comes after
# the next command's echo ends no next file; a banner holding "*" on a paced line, and web files of
# every size there, cost no attempt; noise before the program's status letter, and a reply at the
# report's wake-up sent again late, leave a whole program "OK"; a web file whose echo does not come
# waits for it once, not once a block. The fault comes once, so each run ends "OK" with every file
# whole, and no command goes into a file the terminal holds open; where a break may go into a file,
# under both of the terminal's readings of it.
# Usage: read_as_typed.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script read_as_typed "${@:3}"

profiles=$root/tools/ctrlsim/profiles
tessa3=$root/data/Products/Tessa3/tessa3_app.tvxb
tessa5e=$root/data/Products/Tessa5E/V2.4.0/tessa5e_app.tvxb
lumen8=$root/data/Products/Lumen8/V1.0.0/lumen8_fw.shr

# Web sites: a.htm and b.htm of two blocks each; files of every size a block count can take; one
# file of three blocks.
mkdir -p "$scratch/ab" "$scratch/sizes"
head -c 1500 /dev/urandom >"$scratch/ab/a.htm"
head -c 1500 /dev/urandom >"$scratch/ab/b.htm"
for size in 0 1 65 1000 3000; do head -c "$size" /dev/urandom >"$scratch/sizes/s$size.htm"; done
one_file_site "$scratch/one"

# The shipped profiles with the banner "*** Kelm terminal ***", their images taken from where the
# shipped ones lie.
mkdir -p "$scratch/banner"
for ini in tessa3.ini tessa5e.ini lumen8.ini; do
  {
    sed -E "s|^(Program\|Pages) = ([^/])|\1 = $profiles/\2|" "$profiles/$ini"
    printf '\n[terminal]\nBanner = "\\r\\n*** Kelm terminal ***\\r\\n>"\n'
  } >"$scratch/banner/$ini"
done

# whole NAME FIRED [STORED FILE]...: "OK", each stored file the one sent, the transcript says the
# fault fired (FIRED; "" for a row without one), and no command or break went into an open file.
whole() {
  local name=$1 fired=$2 log=$scratch/$1/ctrlsim.log
  shift 2
  acc_check "$name: the result word is OK" test "$result_word" = OK
  while (($#)); do
    acc_check "$name: the controller holds $(basename "$2") whole" cmp -s "$scratch/$name/$1" "$2"
    shift 2
  done
  [[ -z $fired ]] || acc_check "$name: the fault fired ($fired)" grep -qF -- "$fired" "$log"
  acc_check "$name: no command while a file was open" test "$(commands_while_a_file_is_open "$log")" -eq 0
  acc_check "$name: no break into a file" test "$(breaks_into_a_file "$log")" -eq 0
}

# The runs, each setting `run` (its profile in $profiles, product, file and action) and `stored`
# (each file the terminal stores, beside the one sent).
# TESSA-3 -d: the pages (status letter 0), then the program (status letter 1).
program_run() { run=(tessa3.ini TESSA-3 "$tessa3" -d) stored=(program.bin "$tessa3" pages.bin "${tessa3%.tvxb}.tvxe"); }
# TESSA-5E -de: the pages alone; -d: the pages, then the program.
pages_run() { run=(tessa5e.ini TESSA-5E "$tessa5e" -de) stored=(pages.bin "${tessa5e%.tvxb}.tvxe"); }
pages_program_run() {
  run=(tessa5e.ini TESSA-5E "$tessa5e" -d) stored=(pages.bin "${tessa5e%.tvxb}.tvxe" program.bin "$tessa5e")
}
image_run() { run=(lumen8.ini LUMEN-8 "$lumen8" -d) stored=(program.bin "$lumen8"); }
# site_run SITE: TESSA-5E -dw, every file of the site.
site_run() {
  local file
  run=(tessa5e.ini TESSA-5E "$1" -dw) stored=()
  for file in "$1"/*; do stored+=("web/$(basename "$file")" "$file"); done
}
ab_run() { site_run "$scratch/ab"; }
sizes_run() { site_run "$scratch/sizes"; }
one_run() { site_run "$scratch/one"; }

# row NAME FIRED RUN [ctrlsim options...]: the run RUN_run sets up, to its end, each file whole.
row() {
  local name=$1 fired=$2 run stored
  "$3_run"
  shift 3
  terminal_run "$name" "$profiles/${run[0]}" "${run[@]:1}" "$@"
  whole "$name" "$fired" "${stored[@]}"
  copy_landing "$name"
}

# banner_row NAME FIRED RUN [ctrlsim options...]: the row against the profiles whose banner holds "*".
banner_row() {
  local profiles=$scratch/banner
  row "$@"
}

# copy_landing NAME: where a file's end typed again (again=) came: after which command the
# terminal heard last. Said, not checked: the row's checks hold wherever it came.
copy_landing() {
  awk '/ RX .*"(orma|program|CRCE|snd 2:[^"]*|format 2)\\r\\n"/ { last = $0; sub(/.*RX [^"]*"/, "", last); sub(/\\r.*/, "", last) }
       /fault: typed again:/ { print "    the copy came after \"" last "\"" }' "$scratch/$1/ctrlsim.log"
}

# noise_before_status NAME: the noise went out just before the program's status letter and its
# prompt, on which the controller restarts with the new program.
noise_before_status() {
  awk '/fault: noise before the reply/ { after = 1; next }
       status { found = /-- restart/; exit }
       after && / TX / && ++sent == 2 { status = /"P\\r\\n>"/; if (!status) exit }
       END { exit !found }' "$scratch/$1/ctrlsim.log"
}

# noise_row NAME RUN [ctrlsim options...]
noise_row() {
  local name=$1
  shift
  row "$name" "fault: noise before the reply" "$@"
  acc_check "$name: the noise came just before the program's status letter" noise_before_status "$name"
}

# block_gaps_under LOG FILE MS: from the first block of the web file FILE to its end, the controller
# heard the host at least every MS ms: no block waited out a reply that was never coming.
block_gaps_under() {
  awk -v file="$2" -v most="$3" '
    function ms(line) { split(line, t, " "); return t[1] * 1000 }
    index($0, "RX ") && index($0, "\"snd 2:" file "\\r\\n\"") { open = 1; next }
    open && /-- file of / { exit }
    open && / RX / { at = ms($0); if (seen && at - last > gap) gap = at - last; seen = 1; last = at }
    END { print "    the longest pause between blocks: " gap + 0 " ms"; exit !(seen && gap < most) }' "$1"
}

# A web file of three blocks whose command is not echoed (skip=1 passes the echo of "format 2"): its
# blocks follow each other without a wait for the echo each.
unechoed_row() {
  local name=$1
  shift
  row "$name" "kept back" one "$@"
  acc_check "$name: the blocks went without waiting for the echo each" \
    block_gaps_under "$scratch/$name/ctrlsim.log" photo.jpg 250
}

# both NAME ROW ARGUMENT...: the row under the terminal's two readings of a break: one that drops
# the file (ctrlsim's default), and one that takes it as a byte of the file (NAME_break_in_file).
both() {
  local name=$1
  shift
  acc_row "$name" "$1" "$name" "${@:2}"
  acc_row "${name}_break_in_file" "$1" "${name}_break_in_file" "${@:2}" --fault break-in-file
}

said='typed before the status letter'
again="fault: typed again:"
acc_rows_at_once 4
# A line of the controller's own before the status letter, counted over the run's status letters.
both pages_F_please_wait row "$said" pages --fault "status=F,times=1" --fault "say=Please wait,on=status"
both pages_C_plc_busy row "$said" pages --fault "status=C,times=1" --fault "say=PLC busy,on=status"
both program_F_please_wait row "$said" program --fault "status=F,skip=1,times=1" --fault "say=Please wait,on=status,skip=1"
both program_C_plc_busy row "$said" program --fault "status=C,skip=1,times=1" --fault "say=PLC busy,on=status,skip=1"
both pages_P_unasked row "$said" program --fault "say=Kelm ready,on=status"
both program_P_unasked row "$said" program --fault "say=Kelm ready,on=status,skip=1"
both pages_P_blank row "$said" program --fault "say=,on=status"
both program_P_blank row "$said" program --fault "say=,on=status,skip=1"
# A copy of the first file's end, after the next command.
for ms in 300 1200; do
  both "site_end_again_$ms" row "$again" ab --fault "again=$ms,on=close"
  both "pages_end_again_$ms" row "$again" pages_program --fault "again=$ms,on=close"
done
# A paced line, no fault: the banner holding "*" on each road; web files of every size.
for pace in 9600 19200; do
  both "banner_d_$pace" banner_row "" program --pace "$pace"
  both "banner_de_$pace" banner_row "" pages --pace "$pace"
  both "banner_dw_$pace" banner_row "" one --pace "$pace"
  both "banner_lumen8_$pace" banner_row "" image --pace "$pace"
  both "site_sizes_$pace" row "" sizes --pace "$pace"
done
both noise_status_tessa3 noise_row program --fault "noise,on=terminal,skip=17"
both noise_status_tessa5e noise_row pages_program --fault "noise,on=terminal,skip=23"
acc_row lumen8_report_wake_twice row lumen8_report_wake_twice "reply sent again 2000 ms later" image \
  --fault "twice=2000,on=terminal,skip=12" --fault break-in-file --pace 115200
both web_unechoed unechoed_row --fault "no-echo,on=terminal,skip=1"
acc_rows_end read_as_typed
