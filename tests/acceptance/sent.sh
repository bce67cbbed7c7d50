#!/usr/bin/env bash
# What a job sends is in hand before the controller is touched: the built program reads every file
# it will send whole and checks it before it opens the port or releases a USB drive. A web site
# whose files the job could not send as they are (a pipe, a link that leads nowhere or to a
# device, a name the web area cannot store) is refused naming the file, with nothing formatted;
# so are a program and display pages that are no regular file, display pages whose name is a link
# that leads nowhere, a kernel that is empty or larger than its room in the boot ROM's addresses,
# and a file named as the site's folder. A site whose folder has a name in any script or in bytes
# that are not UTF-8, with blanks in a file's name, a link to a file and a link to a big folder,
# goes; a sub-folder it leaves out is named by the one rule for names.
# Rows run four at a time, each in a tree of its own.
# Usage: sent.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script sent "${@:3}"

files=$scratch/files
mkdir -p "$files"
not_regular="not a regular file (a folder, a pipe, a device)"
not_storable="the controller's web area cannot store this name"

# site NAME: a site folder of one good page, for a row to add the entry that spoils it.
site() {
  mkdir -p "$files/$1"
  printf '<html>%s</html>' "$1" >"$files/$1/index.html"
  echo "$files/$1"
}

# refused_site NAME REASON: a TESSA-5E site download of the folder files/NAME, refused naming
# the file; the result file keeps its two lines whatever the name holds.
refused_site() {
  local name=$1 reason=$2
  refused_on_usb "$name" tessa5e.ini "$reason" "TESSA-5E" COM31 "$files/$name" -dw
  acc_check "$name: the result file has its two lines" test "$(wc -l <"$scratch/$name/bin/progRepRow.txt")" -eq 2
}

entries_of_sites() {
  mkfifo "$(site fifo)/feed.htm"
  ln -s "$files/nowhere.htm" "$(site dangling)/gone.htm"
  ln -s /dev/zero "$(site zero)/zero.bin"
  : >"$(site cyrillic)/страница.html"
  : >"$(site accent)/café.htm"
  : >"$(site crlf)/"$'e\r\nformat 2\r\nx.htm'
  : >"$(site too_long)/a_page_named_25_letters.h"
}

program_entries() {
  mkdir -p "$files/pages_fifo" "$files/pages_dangling" "$files/program_folder/x.bin"
  cp "$root/data/Products/Tessa3/tessa3_app.tvxb" "$files/pages_fifo/app.tvxb"
  cp "$root/data/Products/Tessa3/tessa3_app.tvxb" "$files/pages_dangling/app.tvxb"
  mkfifo "$files/pages_fifo/app.tvxe" "$files/x.bin"
  ln -s "$files/pages_dangling/gone.tvxe" "$files/pages_dangling/app.tvxe"
}

# The kernel an ORVO-320 loads into its boot ROM, spoiled in the staged tree.
kernel_of() { echo "$1/Kernels/vx32_kernel.bin"; }
empty_kernel() { : >"$(kernel_of "$1")"; }
# The ORVO-320's boot ROM loads its kernel from 0x0300 up by 16-bit addresses: 64768 bytes at most.
kernel_past_its_room() { truncate -s 64769 "$(kernel_of "$1")"; }

# refused_kernel NAME SPOIL REASON: an ORVO-320 download refused for its kernel, named as the
# kernel, before the port is opened and the controller reset into its boot ROM.
refused_kernel() {
  local acc_spoil=$2
  refused "$1" orvo320.ini "Cannot read kernel \"$scratch/$1/Kernels/vx32_kernel.bin\": $3" \
    "ORVO-320" COM9 "$root/data/Products/Orvo320/V3.0.0/orvo320_app.bin" -d
}

# The folder "Мой сайт": two pages, one with a blank in its name, a link to a page kept elsewhere,
# and a link to a folder of 2 MB, twice the TESSA-5E's web area, which stays on the PC.
good_site() {
  local site="$files/Мой сайт" name
  mkdir -p "$site" "$files/shared" "$files/big"
  printf '<html>index</html>' >"$site/index.html"
  head -c 3000 /dev/urandom >"$site/my page.htm"
  head -c 1500 /dev/urandom >"$files/shared/about.htm"
  ln -s "$files/shared/about.htm" "$site/about.htm"
  truncate -s 2M "$files/big/video.bin"
  ln -s "$files/big" "$site/big"
  local work=$scratch/good_site
  site_goes good_site "$site" Row
  for name in index.html "my page.htm" about.htm; do
    acc_check "good_site: the web area holds \"$name\" as it is" cmp -s "$site/$name" "$work/web/$name"
  done
  acc_check "good_site: the web area holds nothing else" test "$(ls "$work/web" | wc -l)" -eq 3
  acc_check "good_site: the linked folder is named as left out" \
    grep -qF 'kestra: "big" is a sub-folder: not sent' "$work/ctrlsim.out"
}

# site_goes NAME SITE SUFFIX: a TESSA-5E download of the site folder, filed in progRep<SUFFIX>.txt,
# ends "OK".
site_goes() {
  local name=$1 site=$2 suffix=$3 work=$scratch/$1
  acc_stage "$build" "$work"
  acc_check "$name: kestra ends by itself under ctrlsim --usb" \
    acc_run_on_usb "$build" "$root/tools/ctrlsim/profiles/tessa5e.ini" "$work" -- \
    "$work/bin/kestra" "TESSA-5E" COM31 "$site" -dw -prod "-s$suffix"
  acc_check "$name: the result file says OK" bash -c "head -n 1 '$work/bin/progRep$suffix.txt' | grep -qx \$'OK\r'"
}

# A sub-folder whose name holds CR LF is named as left out by its bytes: it prints no line of its
# own making on stderr, nor in the program log.
crlf_sub_folder() {
  local site work=$scratch/crlf_sub_folder forged=$'x\r\nkestra: Download OK'
  site=$(site crlf_sub_folder)
  mkdir "$site/$forged"
  site_goes crlf_sub_folder "$site" Row
  acc_check "crlf_sub_folder: stderr names the sub-folder on one line" grep -qxF \
    'kestra: "x\x0D\x0Akestra: Download OK" is a sub-folder: not sent, the controller'"'"'s web area holds no folders' \
    "$work/ctrlsim.out"
  acc_check "crlf_sub_folder: stderr holds no line of the name's making" bash -c "! grep -q '^kestra: Download OK' '$work/ctrlsim.out'"
  acc_check "crlf_sub_folder: the program log holds no CR or LF of the name's" \
    bash -c "grep -aF 'is a sub-folder' '$work/bin/kestra.log' | grep -qF 'x\x0D\x0Akestra: Download OK\"'"
  acc_check "crlf_sub_folder: the program log holds no line of the name's making" \
    bash -c "! grep -aq '^kestra: Download OK' '$work/bin/kestra.log'"
}

# A site folder named in Latin-1, as an old share names it, is the folder it names; its page goes,
# and the result file's suffix keeps its Latin-1 byte too.
latin1_site() {
  local site=$files/$'caf\xE9' work=$scratch/latin1_site
  mkdir -p "$site"
  printf '<html>latin-1</html>' >"$site/index.html"
  site_goes latin1_site "$site" $'Row\xE9'
  acc_check "latin1_site: the web area holds its page" cmp -s "$site/index.html" "$work/web/index.html"
}

entries_of_sites
program_entries
acc_rows_at_once 4
acc_row crlf_sub_folder
acc_row latin1_site
acc_row good_site
acc_row fifo refused_site fifo "\"$files/fifo/feed.htm\": $not_regular!"
acc_row dangling refused_site dangling "\"$files/dangling/gone.htm\": a link that leads nowhere!"
acc_row zero refused_site zero "\"$files/zero/zero.bin\": $not_regular!"
acc_row cyrillic refused_site cyrillic "\"$files/cyrillic/страница.html\": $not_storable"
acc_row accent refused_site accent "\"$files/accent/café.htm\": $not_storable"
acc_row crlf refused_site crlf "\"$files/crlf/e\\x0D\\x0Aformat 2\\x0D\\x0Ax.htm\": $not_storable"
acc_row too_long refused_site too_long "\"$files/too_long/a_page_named_25_letters.h\": the name is longer than the 24 characters"
# A pipe named as the pages of a TESSA-3 program: the start would wait on it for ever.
pages_refusal="Cannot read ORMA pages file \"$files/pages_fifo/app.tvxe\": $not_regular!"
acc_row pages_fifo_d refused_on_usb pages_fifo_d tessa3.ini "$pages_refusal" "TESSA-3" COM31 "$files/pages_fifo/app.tvxb" -d
acc_row pages_fifo_de refused_on_usb pages_fifo_de tessa3.ini "$pages_refusal" "TESSA-3" COM31 "$files/pages_fifo/app.tvxb" -de
# Pages whose name is there but leads nowhere are no missing pages: the program does not go alone.
pages_refusal="Cannot read ORMA pages file \"$files/pages_dangling/app.tvxe\": a link that leads nowhere!"
acc_row pages_dangling_d refused_on_usb pages_dangling_d tessa3.ini "$pages_refusal" "TESSA-3" COM31 "$files/pages_dangling/app.tvxb" -d
acc_row pages_dangling_de refused_on_usb pages_dangling_de tessa3.ini "$pages_refusal" "TESSA-3" COM31 "$files/pages_dangling/app.tvxb" -de
# A page named as the site's folder is there: the refusal says what it is, not that it is missing.
printf '<html></html>' >"$files/page.htm"
acc_row site_is_a_file refused_on_usb site_is_a_file tessa5e.ini "Cannot read web-site folder \"$files/page.htm\": Not a directory!" \
  "TESSA-5E" COM31 "$files/page.htm" -dw
acc_row empty_kernel refused_kernel empty_kernel empty_kernel "the file is empty!"
acc_row kernel_past_its_room refused_kernel kernel_past_its_room kernel_past_its_room "64769 bytes, more than the 64768 bytes allowed!"
acc_row program_fifo refused program_fifo orvo210.ini "Cannot read program \"$files/x.bin\": $not_regular!" \
  "ORVO-210" COM9 "$files/x.bin" -d
acc_row program_folder refused program_folder orvo210.ini "Cannot read program \"$files/program_folder/x.bin\": $not_regular!" \
  "ORVO-210" COM9 "$files/program_folder/x.bin" -d
acc_rows_end sent
