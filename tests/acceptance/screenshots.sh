#!/usr/bin/env bash
# Pictures of the real windows under Xvfb: the interactive window at start, the compact "-v"
# window after its job, and the "-vm" result dialog after a download and after a failed one; the
# interactive window and the result dialogs again in Italian, German and Russian (NAME-LANG.png).
# The PNGs stay in BUILD_DIR/screenshots for a person to look at.
# Usage: screenshots.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1
build=$2
if [[ -z "${ACC_UNDER_XVFB:-}" ]]; then
  ACC_UNDER_XVFB=1 exec timeout 230 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
source "$root/tools/acceptance/lib.sh"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
shots=$build/screenshots
rm -rf "$shots"
mkdir -p "$shots"
scratch=$(mktemp -d "$build/screenshots.XXXXXX")
kestra_pid=
language=Eng
trap '[[ -n "$kestra_pid" ]] && acc_end "$kestra_pid"; acc_stop_ctrlsim || true; rm -rf "$scratch"' EXIT

# find_window TITLE_REGEX: the id of the first shown window whose title matches, within 30 s.
find_window() {
  timeout 30 xdotool search --sync --onlyvisible --name "$1" | head -n 1
}

# pixels PNG COLOUR [GEOMETRY]: how many pixels (of the area, when given) are near the colour.
pixels() {
  local crop=()
  [[ -n "${3:-}" ]] && crop=(-crop "$3" +repage)
  convert "$1" "${crop[@]}" -fill black -opaque white -fuzz 12% -fill white -opaque "$2" \
    -fuzz 0 -fill black +opaque white -format '%[fx:int(mean*w*h+0.5)]' info:
}
colours() { convert "$1" -format %k info:; }
width() { identify -format %w "$1"; }
height() { identify -format %h "$1"; }

# shoot WINDOW PNG CONDITION...: takes the picture again until the condition holds (20 s at most).
shoot() {
  local window=$1 png=$2
  shift 2
  local deadline=$((SECONDS + 20))
  while :; do
    import -window "$window" "$png" 2>/dev/null && "$@" "$png" && return 0
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}
painted() { (($(colours "$1") > 16)); }
has_teal() { (($(pixels "$1" 'rgb(0,128,128)') > 20)); }
has_red() { (($(pixels "$1" 'rgb(255,0,0)') > 20)); }
# The bar (8, 37, 412 x 16 in the compact window) filled to its end along its middle line.
bar_full() { (($(pixels "$1" 'rgb(0,0,128)' 400x1+14+45) >= 396)); }

# stage NAME: an install tree of its own whose registry file chooses $language.
stage() {
  work=$scratch/$1-$language
  acc_stage "$build" "$work"
  printf '[HKEY_LOCAL_MACHINE\\Software\\Kelm\\Tavrix\\Settings\\Config]\nLanguage = "%s"\n' "$language" \
    >"$KESTRA_REGISTRY"
}

# picture NAME: where the picture of NAME goes; a translated one carries its language.
picture() {
  if [[ $language == Eng ]]; then echo "$shots/$1.png"; else echo "$shots/$1-$language.png"; fi
}

# translated PNG: the translated picture differs from the English one in many pixels.
translated() {
  local english=$shots/$(basename "$1" "-$language.png").png differing
  [[ -f $english ]] || return 1
  differing=$(compare -metric AE "$english" "$1" null: 2>&1) || true
  [[ $differing =~ ^[0-9]+$ ]] || return 0  # pictures of different sizes
  ((differing > 300))
}

start_kestra() {
  "$work/bin/kestra" "$@" >"$work/kestra.out" 2>&1 &
  kestra_pid=$!
}

stop_kestra() {
  acc_end "$kestra_pid"
  kestra_pid=
}

interactive() {
  stage interactive
  start_kestra
  local window png
  png=$(picture interactive)
  window=$(find_window '^Kestra - ') || true
  acc_check "the interactive window shows" test -n "$window"
  [[ -n "$window" ]] || { stop_kestra; return; }
  acc_check "the interactive window is drawn" shoot "$window" "$png" painted
  acc_check "the interactive window is 565 wide" test "$(width "$png")" -eq 565
  [[ $language == Eng ]] || acc_check "the interactive window is in $language" translated "$png"
  stop_kestra
}

compact_after_job() {
  stage compact
  acc_start_ctrlsim "$build" "$root/tools/ctrlsim/profiles/orvo210.ini" COM9 "$work"
  start_kestra "ORVO-210" COM9 "$work/Products/Orvo210/V1.1.0/orvo210_app.bin" -d -v
  local window png=$shots/compact-after-job.png
  window=$(find_window '^Kestra$') || true
  acc_check "the compact window shows" test -n "$window"
  [[ -n "$window" ]] || { stop_kestra; acc_stop_ctrlsim; return; }
  acc_check "the compact window's progress bar fills in navy" shoot "$window" "$png" bar_full
  acc_check "the compact window is 140 high" test "$(height "$png")" -eq 140
  acc_check "the -v window stays open after its job" kill -0 "$kestra_pid"
  stop_kestra
  acc_stop_ctrlsim
}

# result_dialog NAME CONDITION [FAULT]: a "-vm" run; the dialog's picture, then its Close button.
result_dialog() {
  local name=$1 condition=$2 fault=("${@:3}")
  stage "$name"
  acc_start_ctrlsim "$build" "$root/tools/ctrlsim/profiles/orvo210.ini" COM9 "$work" "${fault[@]}"
  start_kestra "ORVO-210" COM9 "$work/Products/Orvo210/V1.1.0/orvo210_app.bin" -d -vm
  local window png
  png=$(picture "$name")
  window=$(find_window '^Programming Result$') || true
  acc_check "$name: the result dialog shows" test -n "$window"
  [[ -n "$window" ]] || { stop_kestra; acc_stop_ctrlsim; return; }
  acc_check "$name: the dialog's word in its colour" shoot "$window" "$png" "$condition"
  acc_check "$name: the dialog is 378 x 200" test "$(width "$png")x$(height "$png")" = 378x200
  [[ $language == Eng ]] || acc_check "$name: the dialog is in $language" translated "$png"
  # Close: 120, 136, 137 x 41 in the dialog.
  xdotool mousemove --window "$window" 188 156 click 1
  acc_check "$name: the program ends after Close" acc_wait_exit "$kestra_pid" 10
  stop_kestra
  acc_stop_ctrlsim
}

interactive
compact_after_job
result_dialog result-ok has_teal
result_dialog result-error has_red --fault kernel-status=1
for language in Ita Ger Rus; do
  interactive
  result_dialog result-ok has_teal
  result_dialog result-error has_red --fault kernel-status=1
done
echo "screenshots in $shots"
echo "screenshots: $acc_failures failed"
((acc_failures == 0))
