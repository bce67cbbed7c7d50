#!/usr/bin/env bash
# Pictures of the real windows under Xvfb: the interactive window at start on the local page,
# both remote pages before and after a download into ctrlsim, the compact "-v" window after its
# job, and the "-vm" result dialog after a download (and the window behind it), after a failed one (a failed
# erase, with the sentence that the controller may hold an incomplete program: the dialog widens to
# it) and with the longest error a run gives (the simulator gone from its port); the interactive window and the result
# dialogs again in Italian, German and Russian (NAME-LANG.png). The PNGs stay in
# BUILD_DIR/screenshots for a person to look at. Each row takes its pictures on a display of its
# own; a translated picture is compared with the English one, which its row comes after.
# Usage: screenshots.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_rows_chosen "${@:3}"
acc_under_xvfb 1700 "$0" "$@"
shots=$build/screenshots
mkdir -p "$shots"
scratch=$(mktemp -d "$build/screenshots.XXXXXX")
kestra_pid=
language=Eng
trap 'acc_stop_ctrlsim || true; acc_end_jobs || true; rm -rf "$scratch"' EXIT

# find_window TITLE_REGEX: the id of the first shown window whose title matches. A busy Xvfb may
# refuse a connection now and then ("Can't open display"): the search is made again.
find_window() {
  local id try
  for try in 1 2 3; do
    id=$(timeout 120 xdotool search --sync --onlyvisible --name "$1" | head -n 1) || true
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 1
  done
  return 1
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

# shoot WINDOW PNG CONDITION...: takes the picture again until the condition holds (five minutes
# at most: only a hang takes that long).
shoot() {
  local window=$1 png=$2
  shift 2
  local deadline=$((SECONDS + ${shoot_seconds:-300}))
  while :; do
    import -window "$window" "$png" 2>/dev/null && "$@" "$png" && { echo "picture: $png"; return 0; }
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}
painted() { (($(colours "$1") > 16)); }
# The same picture twice, a little more than a second apart: nothing runs (the elapsed time
# of a running job changes every second).
still() {
  sleep 1.3
  import -window "$window" "$1.again.png" 2>/dev/null &&
    [[ "$(compare -metric AE "$1" "$1.again.png" null: 2>&1 || true)" == 0 ]]
}
# A remote download's end: its bar full (navy along the lower third, left of the picture), and
# the window still.
job_ended() { (($(pixels "$1" 'rgb(0,0,128)' 400x120+8+560) >= 4000)) && still "$1"; }
has_teal() { (($(pixels "$1" 'rgb(0,128,128)') > 20)); }
has_red() { (($(pixels "$1" 'rgb(255,0,0)') > 20)); }
# The bar (8, 37, 412 x 16 in the compact window) filled to its end along its middle line.
bar_full() { (($(pixels "$1" 'rgb(0,0,128)' 400x1+14+45) >= 396)); }
compact_ended() { bar_full "$1" && still "$1"; }
# without_elapsed_time PNG: the picture with the elapsed time (left half of the row at 54 in the
# compact window) painted over, the one text that differs between two runs of the same job.
without_elapsed_time() { convert "$1" -fill black -draw "rectangle 0,52 $(($(width "$1") / 2)),72" "$1.masked.png"; }
# Looks as the "-v" window does after its job, apart from the elapsed time.
as_viewed_end() {
  local viewed=$shots/compact-after-job.png
  without_elapsed_time "$1" && without_elapsed_time "$viewed" &&
    [[ "$(compare -metric AE "$1.masked.png" "$viewed.masked.png" null: 2>&1 || true)" == 0 ]]
}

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
  acc_check "the compact window's progress bar fills in navy and its job ends" shoot "$window" "$png" compact_ended
  acc_check "the compact window is 140 high" test "$(height "$png")" -eq 140
  acc_check "the -v window stays open after its job" kill -0 "$kestra_pid"
  stop_kestra
  acc_stop_ctrlsim
}

# dialog_size PNG SIZE: the English dialog has exactly that size; a translated message may make
# it larger.
dialog_size() {
  local size=$2
  [[ $language == Eng ]] && { test "$(width "$1")x$(height "$1")" = "$size"; return; }
  (($(width "$1") >= ${size%x*} && $(height "$1") >= ${size#*x}))
}

# ini_lines LINE...: the lines of a settings text, each ended by CR LF.
ini_lines() { printf '%s\r\n' "$@"; }

# After each transfer the remote job sleeps out the controller's check before it reads the result:
# 5 s after the pages, then 10 s (RTU) or 50 s (TCP) after the program. Those sleeps are the job's
# own, so the wait for its end is them plus a budget that only a hang outlasts.
checks_s() { echo $((5 + ($1 == 3 ? 50 : 10))); }
transfers_s=300

# remote_page NAME CONNECTION: the window opened on a remote page (2 RTU, 3 TCP) of a TESSA-5E
# that ctrlsim plays on COM9 and on Modbus TCP; its picture, then a download with the window's
# Download button (bottom left), and its picture when the job has ended.
remote_page() {
  local name=$1 connection=$2 port
  stage "$name"
  acc_start_ctrlsim "$build" "$root/tools/ctrlsim/profiles/tessa5e.ini" COM9 "$work" --tcp 0
  port=$(sed -n 's/^tcp: 127.0.0.1://p' "$work/ctrlsim.out")
  # The line settings ctrlsim takes (19200 8E1) and the download's file.
  ini_lines '[SETTINGS]' ProductType=2 "Connection=$connection" RemDwl_COMnum=COM9 RemDwl_PreBaud=4 RemDwl_PreStopBit=0 \
    RemDwlTCP_IP1=127 RemDwlTCP_IP2=0 RemDwlTCP_IP3=0 RemDwlTCP_IP4=1 "RemDwlTCP_Port=$port" \
    "RemDwl_BinaryFileName=$work/Products/Tessa5E/V2.4.0/tessa5e_app.tvxb" |
    "$build/tools/settings_text" --write "$work/Config/Kestra.ini"
  start_kestra
  local before=$shots/$name-before.png after=$shots/$name-after.png
  window=$(find_window '^Kestra - ') || true
  acc_check "$name: the window shows" test -n "$window"
  [[ -n "$window" ]] || { stop_kestra; acc_stop_ctrlsim; return; }
  acc_check "$name: the remote page is drawn" shoot "$window" "$before" painted
  xdotool mousemove --window "$window" 40 $(($(height "$before") - 19)) click 1
  shoot_seconds=$(($(checks_s "$connection") + transfers_s)) acc_check "$name: the download ends with its bar full" shoot "$window" "$after" job_ended
  rm -f "$after.again.png" "$before.again.png"
  stop_kestra
  acc_stop_ctrlsim
}

# result_dialog NAME CONDITION SIZE [--gone | FAULT]: a "-vm" run; the dialog's picture (the
# dialog as large as SIZE, its design size for a short message), then its Close button.
# --gone: the simulator is killed before the run, its COM name still bound: the longest error a
# run of this product gives, the port's own reason with what to do.
result_dialog() {
  local name=$1 condition=$2 size=$3 fault=("${@:4}") gone=
  [[ "${fault[*]}" == --gone ]] && { gone=1; fault=(); }
  stage "$name"
  acc_start_ctrlsim "$build" "$root/tools/ctrlsim/profiles/orvo210.ini" COM9 "$work" "${fault[@]}"
  if [[ -n "$gone" ]]; then
    acc_signal KILL "$ctrlsim_pid"
    wait "$ctrlsim_pid" 2>/dev/null || true
    ctrlsim_pid=
  fi
  start_kestra "ORVO-210" COM9 "$work/Products/Orvo210/V1.1.0/orvo210_app.bin" -d -vm
  local window png
  png=$(picture "$name")
  window=$(find_window '^Programming Result$') || true
  acc_check "$name: the result dialog shows" test -n "$window"
  [[ -n "$window" ]] || { stop_kestra; acc_stop_ctrlsim; return; }
  acc_check "$name: the dialog's word in its colour" shoot "$window" "$png" "$condition"
  [[ $name == result-ok && $language == Eng ]] && window_behind_dialog "$window"
  acc_check "$name: the dialog is $size" dialog_size "$png" "$size"
  [[ $language == Eng ]] || acc_check "$name: the dialog is in $language" translated "$png"
  # Close: 137 x 41, centred, 23 px above the dialog's foot.
  xdotool mousemove --window "$window" $(($(width "$png") / 2)) $(($(height "$png") - 44)) click 1
  acc_check "$name: the program ends after Close" acc_wait_exit "$kestra_pid" 300
  stop_kestra
  acc_stop_ctrlsim
}

# window_behind_dialog DIALOG: the compact window behind the result dialog of a download shows the
# job's end as the "-v" window does after the same job (its last phase, no time left, Abort off),
# not a job still running. The dialog is moved off it first: Xvfb has no compositor to keep what
# a window covers.
window_behind_dialog() {
  local compact png=$shots/result-ok-window.png
  compact=$(find_window '^Kestra$') || true
  xdotool windowmove "$1" 0 400
  acc_check "the window behind the result dialog shows the job's end" shoot "$compact" "$png" as_viewed_end
  rm -f "$png.masked.png" "$shots/compact-after-job.png.masked.png"
}

# in_language LANG COMMAND...: the command with the interface in that language.
in_language() {
  language=$1
  shift
  "$@"
  language=Eng
}

acc_row interactive
acc_row remote-rtu remote_page remote-rtu 2
acc_row remote-tcp remote_page remote-tcp 3
acc_row compact-after-job compact_after_job
acc_after=compact-after-job acc_row result-ok result_dialog result-ok has_teal 378x200
acc_row result-error result_dialog result-error has_red 560x200 --fault kernel-status=1
acc_row result-longest-error result_dialog result-longest-error has_red 632x200 --gone
for translation in Ita Ger Rus; do
  acc_after=interactive acc_row "interactive-$translation" in_language "$translation" interactive
  acc_after=result-ok acc_row "result-ok-$translation" in_language "$translation" result_dialog result-ok has_teal 378x200
  acc_after=result-error acc_row "result-error-$translation" in_language "$translation" \
    result_dialog result-error has_red 378x200 --fault kernel-status=1
done
acc_rows_end screenshots
