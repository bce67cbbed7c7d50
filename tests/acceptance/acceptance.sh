#!/usr/bin/env bash
# The built program end to end, offscreen: an unattended download into ctrlsim through
# tools/acceptance/run-demo, a download the simulator fails, runs refused before the port is
# opened, a product the catalogue lacks, and windows nobody could see, displays named but not there
# included.
# Usage: acceptance.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script acceptance "${@:3}"
contains() { grep -qsF -- "$2" "$1"; }

settings_has() { grep -Fqx -- "$2" <(tr -d '\r' <"$1" | LC_ALL=C sed '1s/^\xEF\xBB\xBF//'); }

downloaded() {
  local work=$scratch/ok
  mkdir -p "$work/bin"
  printf 'OK\r\nold run\r\n' >"$work/bin/progRep.txt"
  local rc=0
  "$root/tools/acceptance/run-demo" --build "$build" --work "$work" >"$scratch/ok.out" 2>&1 || rc=$?
  cat "$scratch/ok.out"
  local program=$work/Products/Orvo210/V1.1.0/orvo210_app.bin
  acc_check "the demo ends by itself with exit status 0" test "$rc" -eq 0
  acc_check "the demo prints OK and Download OK!" bash -c "grep -qx OK '$scratch/ok.out' && grep -q '^Download OK!' '$scratch/ok.out'"
  # The job's result text carries its elapsed time on a line of its own, ended as the job ends it.
  acc_check "the result file's bytes" \
    grep -Pzq '\AOK\r\nDownload OK! \nElapsed Time: \d+ min and \d+ sec!\r\n\z' "$work/bin/progRepDemo.txt"
  acc_check "the old progRep.txt is deleted" test ! -e "$work/bin/progRep.txt"
  local text=$scratch/settings.txt
  acc_check "Kestra.ini is a settings container" bash -c "'$build/tools/settings_text' '$work/Config/Kestra.ini' >'$text'"
  local entry
  for entry in "[SETTINGS]" "ProductType=0" "Action=0" "Connection=0" "COMnum=COM9" "BinaryFileName=$program"; do
    acc_check "Kestra.ini holds $entry" settings_has "$text" "$entry"
  done
  acc_check "the flash holds the image" cmp -s -n "$(stat -c %s "$program")" "$program" "$work/flash.bin"
  acc_check "the program log holds the COM list" contains "$work/bin/kestra.log" "Loading COM list"
  acc_check "the program log holds the version line" grep -qE "Version: [0-9]+\.[0-9]+" "$work/bin/kestra.log"
}

failed() {
  local work=$scratch/fault rc=0
  "$root/tools/acceptance/run-demo" --build "$build" --work "$work" --fault kernel-status=1 >"$scratch/fault.out" 2>&1 || rc=$?
  cat "$scratch/fault.out"
  local result=$work/bin/progRepDemo.txt
  acc_check "a failed download exits non-zero" test "$rc" -ne 0
  acc_check "a failed download files ERROR" bash -c "head -n 1 '$result' | grep -qx \$'ERROR\r'"
  acc_check "the error's text follows it" bash -c "sed -n 2p '$result' | grep -q '[A-Za-z]' && ! grep -q 'Download OK' '$result'"
}

# A site download formats the web area first: a folder of which nothing would be sent is refused,
# and each entry left out is named with its reason on stderr and in the program log.
nested_site() {
  refused_on_usb nested_site tessa5e.ini "$nothing" "TESSA-5E" COM31 "$products/nested_site" -dw
  local line
  for line in '"images" is a sub-folder: not sent' '".htaccess" is a hidden file: not sent'; do
    acc_check "nested_site: stderr says $line" contains "$scratch/nested_site/ctrlsim.out" "kestra: $line"
    acc_check "nested_site: the program log says $line" contains "$scratch/nested_site/bin/kestra.log" "$line"
  done
}

unknown_product() {
  local work=$scratch/unknown rc=0
  acc_stage "$build" "$work"
  printf 'OK\r\nold run\r\n' >"$work/bin/progRepLine1.txt"
  timeout 300 "$work/bin/kestra" "NO-SUCH-PRODUCT" COM9 "$work/Products/Orvo210/V1.1.0/orvo210_app.bin" -d -prod -sLine1 \
    >"$scratch/unknown.out" 2>"$scratch/unknown.err" || rc=$?
  # Nobody could see a window: the refused line ends at once and says why.
  acc_check "a refused line ends by itself with exit status 2" test "$rc" -eq 2
  acc_check "stderr names the product" contains "$scratch/unknown.err" 'kestra: Product "NO-SUCH-PRODUCT" is not in the catalogue'
  acc_check "the result file says ERROR and why" \
    grep -Pzq '\AERROR\r\nProduct "NO-SUCH-PRODUCT" is not in the catalogue\r\n\z' "$work/bin/progRepLine1.txt"
}

# misread NAME WORD...: kestra "ORVO-210" COM9 <program file> WORD... against the simulated
# controller, to its end; its exit status in misread_rc, what it printed in $scratch/NAME.out and
# $scratch/NAME.err, its tree and the controller's flash in $scratch/NAME.
misread() {
  local name=$1 work=$scratch/$1 pid
  shift
  acc_stage "$build" "$work"
  acc_start_ctrlsim "$build" "$root/tools/ctrlsim/profiles/orvo210.ini" COM9 "$work"
  "$work/bin/kestra" "ORVO-210" COM9 "$work/Products/Orvo210/V1.1.0/orvo210_app.bin" "$@" \
    >"$scratch/$name.out" 2>"$scratch/$name.err" &
  pid=$!
  misread_rc=0
  if acc_wait_gone 300 "$pid"; then wait "$pid" || misread_rc=$?; else acc_end "$pid"; misread_rc=none; fi
  acc_check "$name: ctrlsim stops cleanly" acc_stop_ctrlsim
}

flash_blank() { test -s "$1/flash.bin" && test "$(tr -d '\000' <"$1/flash.bin" | wc -c)" -eq 0; }

# refused_action NAME RESULT_FILE WORD...: a fourth argument that names no action is refused
# before the port is opened, with ERROR and the reason in the result file.
refused_action() {
  local name=$1 result=$2
  shift 2
  misread "$name" "$@"
  acc_check "$name: refused with exit status 2" test "$misread_rc" = 2
  acc_check "$name: the result file says ERROR and why" \
    grep -Pzq "\\AERROR\\r\\nAction \"$1\" is not -d, -de or -dw\\r\\n\\z" "$scratch/$name/bin/$result"
  acc_check "$name: the flash is as it was" flash_blank "$scratch/$name"
}

misread_lines() {
  refused_action upload progRepRow.txt -upload -prod -sRow
  refused_action prod_before_action progRep.txt -prod -d
  # The fifth word is the display switch: a suffix there is refused, and the -prod after it files why.
  misread suffix_before_prod -d -sX -prod
  local refusal='Display switch "-sX" is not -v, -vm or -prod'
  acc_check "suffix_before_prod: refused with exit status 2" test "$misread_rc" = 2
  acc_check "suffix_before_prod: stderr says why" contains "$scratch/suffix_before_prod.err" "kestra: $refusal"
  acc_check "suffix_before_prod: progRep.txt says ERROR and why" \
    grep -Pzq "\\AERROR\\r\\n$refusal\\r\\n\\z" "$scratch/suffix_before_prod/bin/progRep.txt"
  acc_check "suffix_before_prod: the flash is as it was" flash_blank "$scratch/suffix_before_prod"
}

# unseen_window NAME SWITCH: a download whose switch shows a window or a dialog, without a
# display: nobody could close it, so the line is refused at once, before the port is opened.
unseen_window() {
  local name=$1 switch=$2 work=$scratch/$1
  misread "$name" -d "$switch"
  acc_check "$name: refused with exit status 2" test "$misread_rc" = 2
  acc_check "$name: stderr says why and what to use instead" grep -qE \
    "^kestra: \"$switch\" shows .*: use -prod for a result file, or no display switch to run without a window$" \
    "$scratch/$name.err"
  acc_check "$name: the program log says why" contains "$work/bin/kestra.log" "Command line refused: \"$switch\" shows"
  acc_check "$name: the port never opened" never_opened "$work"
  acc_check "$name: the flash is as it was" flash_blank "$work"
}

unseen_windows() {
  unseen_window shown_window -v
  unseen_window result_dialog -vm
}

# unused_display: an X display that no server here serves.
unused_display() {
  local number=90
  while [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
  echo ":$number"
}

# unopened_display_download NAME: a "-prod" download that needs no window goes on without one.
unopened_display_download() {
  local name=$1 work=$scratch/$1
  misread "$name" -d -prod
  acc_check "$name: the run ends with exit status 0" test "$misread_rc" = 0
  acc_check "$name: the result file says OK" bash -c "head -n 1 '$work/bin/progRep.txt' | grep -qx \$'OK\r'"
  local program=$work/Products/Orvo210/V1.1.0/orvo210_app.bin
  acc_check "$name: the flash holds the image" cmp -s -n "$(stat -c %s "$program")" "$program" "$work/flash.bin"
}

# Displays that are named but not there: DISPLAY and WAYLAND_DISPLAY set empty, as some service
# environments set them, a display whose server is not running, and a live Wayland socket for
# which Qt has no platform plugin, count as no display. A run that goes on names the one that is
# not there in the program's own words; a refused line says only why it is refused. Neither
# shows an alarm about Qt's platform plugin that reads as a broken installation.
unopened_displays() {
  local unused name wayland=$scratch/wayland-0 listener
  unused=$(unused_display)
  DISPLAY= WAYLAND_DISPLAY= unopened_display_download empty_display
  DISPLAY=$unused unopened_display_download unused_display
  DISPLAY= WAYLAND_DISPLAY= unseen_window empty_display_dialog -vm
  DISPLAY=$unused unseen_window unused_display_dialog -vm
  acc_check "unused_display: stderr says the display cannot be opened and the program goes on" grep -qxF \
    "kestra: Display \"$unused\" cannot be opened: the program goes on without one" "$scratch/unused_display.err"
  acc_check "unused_display_dialog: stderr holds the refusal alone" \
    test "$(grep -c '^kestra:' "$scratch/unused_display_dialog.err")" -eq 1
  local shown=(unused_display unused_display_dialog)
  # Where Qt has a Wayland plugin, the socket below would be taken for a compositor.
  if ! compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland*" >/dev/null; then
    /usr/bin/python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(8); print("ready", flush=True); time.sleep(600)' \
      "$wayland" >"$scratch/wayland.out" &
    listener=$!
    acc_wait_for 10 grep -q ready "$scratch/wayland.out"
    WAYLAND_DISPLAY=$wayland unopened_display_download live_wayland_without_plugin
    acc_end "$listener"
    acc_check "live_wayland_without_plugin: stderr says the display cannot be opened and the program goes on" \
      grep -qxF "kestra: Display \"$wayland\" cannot be opened: the program goes on without one" \
      "$scratch/live_wayland_without_plugin.err"
    shown+=(live_wayland_without_plugin)
  fi
  for name in "${shown[@]}"; do
    acc_check "$name: no platform-plugin alarm on stderr" bash -c "! grep -qiE 'platform plugin|qt\.qpa' '$scratch/$name.err'"
  done
}

# What the refused runs are given.
products=$scratch/products
mkdir -p "$products/web" "$products/empty_site" "$products/nested_site"
head -c 12000 /dev/urandom >"$products/long.bin"
: >"$products/empty.bin"
cp "$root/data/Products/Tessa3/tessa3_app.tvxb" "$products/alone.tvxb"
head -c 13000 /dev/urandom >"$products/big.bin"
cp -r "$root/data/Products/Tessa5E/WebSite" "$products/site"
head -c 4096 /dev/urandom >"$products/pages.bin"
cp "$root/data/Products/Lumen8/V1.0.0/lumen8_fw.shr" "$products/pages.shr"
: >"$products/empty.shr"
cp -r "$root/data/Products/Tessa5E/WebSite" "$products/nested_site/images"
: >"$products/nested_site/.htaccess"
pagesless="This controller has no area for display pages!"
nothing="The web-site folder holds no file to send: nothing to download!"

acc_row downloaded
acc_row failed
# 12000 bytes for the 10240 bytes of the ORVO-210's flash blocks.
acc_row too_long refused too_long orvo210.ini \
  "Maximum file size exceeded! \"$products/long.bin\": The program has 12000 bytes, the product's flash holds 10240." \
  "ORVO-210" COM9 "$products/long.bin" -d
# 13000 bytes for the 12288 bytes of the ORVO-320's two flash regions.
acc_row too_long_regions refused too_long_regions orvo320.ini \
  "Maximum file size exceeded! \"$products/big.bin\": The program has 13000 bytes, the product's flash holds 12288." \
  "ORVO-320" COM9 "$products/big.bin" -d
acc_row empty refused empty orvo210.ini "Cannot read program \"$products/empty.bin\": the file is empty!" "ORVO-210" COM9 \
  "$products/empty.bin" -d
acc_row web_area refused web_area orvo210.ini "This controller has no web area!" "ORVO-210" COM9 "$products/web" -dw
# The TESSA-3 has no Ethernet and so no web area, though its terminal would take the files.
acc_row web_without_ethernet refused_on_usb web_without_ethernet tessa3.ini "This controller has no web area!" "TESSA-3" \
  COM31 "$products/site" -dw
acc_row no_pages refused_on_usb no_pages tessa3.ini "Cannot read ORMA pages file \"$products/alone.tvxe\": no such file!" \
  "TESSA-3" COM31 "$products/alone.tvxb" -de
# Products without display pages, whose modes would store the pages file as the program.
acc_row pages_into_orvo210 refused pages_into_orvo210 orvo210.ini "$pagesless" "ORVO-210" COM9 "$products/pages.bin" -de
acc_row pages_into_orvo320 refused pages_into_orvo320 orvo320.ini "$pagesless" "ORVO-320" COM9 "$products/pages.bin" -de
acc_row pages_into_lumen8 refused_on_usb pages_into_lumen8 lumen8.ini "$pagesless" "LUMEN-8" COM31 "$products/pages.shr" -de
acc_row empty_shr refused_on_usb empty_shr lumen8.ini "Cannot read program \"$products/empty.shr\": the file is empty!" \
  "LUMEN-8" COM31 "$products/empty.shr" -d
acc_row empty_site refused_on_usb empty_site tessa5e.ini "$nothing" "TESSA-5E" COM31 "$products/empty_site" -dw
acc_row nested_site
acc_row unknown_product
acc_row misread_lines
acc_row unseen_windows
acc_row unopened_displays
acc_rows_end acceptance
