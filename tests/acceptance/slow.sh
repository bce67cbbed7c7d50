#!/usr/bin/env bash
# The built program against controllers slower than its waits, unattended: a controller that takes
# bytes slower than the line carries them (ctrlsim --pace), and a mode-1 kernel that answers late
# (--fault late-reply), a little later than the job waits or much later than its settling, one that
# answers a frame twice (--fault twice; a mode-0 kernel too), and one that waits for a block's data
# less long than the job or its yes was held up (--fault data-wait, wait-from-command). Whatever
# the controller, the result file's word is a promise: "OK" with the flash holding the image, or
# "ERROR" with why; never "OK" with a difference.
# Usage: slow.sh SOURCE_DIR BUILD_DIR [ROW...|--list] (tools/acceptance/lib.sh)
set -euo pipefail
root=$1
build=$2
source "$root/tools/acceptance/lib.sh"
acc_headless_script slow "${@:3}"

word_is() { [[ $1 =~ ^($2)$ ]]; }

# row NAME PRODUCT PROFILE PROGRAM WORDS [ctrlsim options...]: a download to its end; WORDS is
# the result words that are sound for it ("OK", or "OK|ERROR"). Ends with its count of failures.
row() {
  local name=$1 product=$2 profile=$3 program=$4 words=$5 work=$scratch/$1
  shift 5
  acc_stage "$build" "$work"
  acc_start_ctrlsim "$build" "$root/tools/ctrlsim/profiles/$profile" COM9 "$work" "$@"
  "$work/bin/kestra" "$product" COM9 "$program" -d -prod -sRow >"$work/kestra.out" 2>&1 &
  local pid=$! started=$SECONDS
  acc_check "$name: kestra ends by itself" acc_wait_exit "$pid" 150 || acc_end "$pid"
  echo "$name: kestra ran $((SECONDS - started)) s"
  acc_check "$name: ctrlsim stops cleanly" acc_stop_ctrlsim
  result_is_sound "$name" "$words" "$program"
  return "$acc_failures"
}

# result_is_sound NAME WORDS PROGRAM: the row's result word is one of WORDS; "OK" with the flash
# holding the program, anything else with why.
result_is_sound() {
  local name=$1 words=$2 program=$3 work=$scratch/$1
  local result=$work/bin/progRepRow.txt word
  word=$(head -n 1 "$result" 2>/dev/null | tr -d '\r') || true
  acc_check "$name: the result word is $words (it is \"$word\")" word_is "$word" "$words"
  if [[ $word == OK ]]; then
    acc_check "$name: the flash holds the image" cmp -s -n "$(stat -c %s "$program")" "$program" "$work/flash.bin"
  else
    acc_check "$name: the error says why" bash -c "sed -n 2p '$result' | grep -q '[A-Za-z]'"
  fi
}

# readback_row NAME READ WORDS [ctrlsim options...]: an ORVO-320 row (its shipped image) whose
# program log says (READ "yes") or does not say ("no") that the flash was read back after the
# download because the kernel went out of step.
readback_row() {
  local name=$1 read=$2 words=$3
  shift 3
  row "$name" "ORVO-320" orvo320.ini "$orvo320" "$words" "$@" || true
  local log=$scratch/$name/bin/kestra.log
  if [[ $read == yes ]]; then
    acc_check "$name: the flash was read back" grep -q "Flash check after download" "$log"
  else
    acc_check "$name: the flash was not read back" bash -c "! grep -q 'Flash check after download' '$log'"
  fi
  return "$acc_failures"
}

# all_threads_stopped PID: every thread of the process is stopped (state T or t in its stat line,
# the word after the parenthesised name).
all_threads_stopped() {
  local task line state
  for task in /proc/"$1"/task/*/stat; do
    read -r line 2>/dev/null <"$task" || return 1
    state=${line##*) }
    [[ ${state%% *} == [Tt] ]] || return 1
  done
}

# held_run NAME: ORVO-320 with a kernel that waits 5 ms for a block's data. The job is stopped
# while the kernel holds back its yes to the second write command, and goes on 300 ms after the
# yes went out: the kernel has taken the data for commands by then. Whatever came of it, the
# result must be sound.
held_run() {
  local name=$1 work=$scratch/$1 pid
  acc_stage "$build" "$work"
  acc_start_ctrlsim "$build" "$root/tools/ctrlsim/profiles/orvo320.ini" COM9 "$work" --pace 115200 \
    --fault data-wait=5 --fault hold-reply,on=kernel,skip=6
  "$work/bin/kestra" "ORVO-320" COM9 "$orvo320" -d -prod -sRow >"$work/kestra.out" 2>&1 &
  pid=$!
  acc_check "$name: the kernel holds its yes back" acc_wait_for 120 grep -q "reply held until let go" "$work/ctrlsim.log"
  kill -STOP "$pid" || true
  # A stop takes each thread as it next enters the kernel: on a busy machine the reader may still
  # take the yes unless it is let go only once every thread is seen stopped.
  acc_wait_for 60 all_threads_stopped "$pid" || true
  kill -USR1 "$ctrlsim_pid" || true
  acc_wait_for 60 grep -q "held replies let go" "$work/ctrlsim.log" || true
  sleep 0.3
  kill -CONT "$pid" || true
  acc_check "$name: kestra ends by itself" acc_wait_exit "$pid" 150 || acc_end "$pid"
  acc_check "$name: ctrlsim stops cleanly" acc_stop_ctrlsim
  result_is_sound "$name" "OK|ERROR" "$orvo320"
}

# held_row NAME: held_run until the kernel gave up waiting for the data, three times at most: on
# a busy machine the job may have outwaited the held yes and gone on before the stop reached it.
held_row() {
  local name=$1 try
  for try in 1 2 3; do
    held_run "${name}_$try"
    grep -q "kernel drops a partial frame of 0 bytes" "$scratch/${name}_$try/ctrlsim.log" && break
    echo "$name: the kernel had its data in time (try $try)"
  done
  acc_check "$name: the kernel gave up waiting for the data" \
    grep -q "kernel drops a partial frame of 0 bytes" "$scratch/${name}_$try/ctrlsim.log"
  return "$acc_failures"
}

# Rows run four at a time, each in a tree of its own; their output is shown in order.
acc_rows_at_once 4
spawn() { acc_row "$1" row "$@"; }

orvo210=$build/stage/Products/Orvo210/V1.1.0/orvo210_app.bin
orvo320=$build/stage/Products/Orvo320/V3.0.0/orvo320_app.bin
# The ORVO-320's two flash regions to the last byte.
full320=$scratch/full320.bin
head -c 12288 /dev/urandom >"$full320"

# A kernel slower than the settling: answers no timing can place, so the flash is read back. The
# longest rows go first.
for pace in 1200 1800 2000 3600 14400; do
  spawn "orvo320_$pace" "ORVO-320" orvo320.ini "$orvo320" "OK|ERROR" --pace "$pace"
done
# A late answer still on its way when the read-back starts spoils a block's reply: it is read again.
acc_row late_1600_2600 readback_row late_1600_2600 yes "OK" --pace 2600 --fault "late-reply=1600,on=kernel,skip=6,times=2"
for ms in 2600 9000; do
  spawn "late_${ms}_always" "ORVO-320" orvo320.ini "$orvo320" "OK|ERROR" --fault "late-reply=$ms,on=kernel,skip=6,times=always"
done
spawn orvo320_9600 "ORVO-320" orvo320.ini "$orvo320" "OK|ERROR" --pace 9600
spawn orvo320_9600_8e1 "ORVO-320" orvo320.ini "$orvo320" "OK|ERROR" --pace 9600,8E1
spawn orvo320_4800 "ORVO-320" orvo320.ini "$orvo320" "OK|ERROR" --pace 4800
spawn orvo320_full_9600 "ORVO-320" orvo320.ini "$full320" "OK|ERROR" --pace 9600
spawn orvo210_2400 "ORVO-210" orvo210.ini "$orvo210" "OK|ERROR" --pace 2400
for ms in 2600 3000 4500 9000; do
  for skip in 4 11 24; do
    spawn "late_${ms}_${skip}" "ORVO-320" orvo320.ini "$full320" "OK|ERROR" --fault "late-reply=$ms,on=kernel,skip=$skip"
  done
done
# A kernel slow to answer its first hello is shown to be in step after its greeting: nothing is read
# back for it, but a block answered late after it still is.
for ms in 60 250 400; do
  acc_row "slow_greeting_$ms" readback_row "slow_greeting_$ms" no "OK" --pace 115200 --fault "late-reply=$ms,on=kernel,times=1"
done
acc_row slow_greeting_late_block readback_row slow_greeting_late_block yes "OK|ERROR" --pace 115200 \
  --fault "late-reply=60,on=kernel,times=1" --fault "late-reply=3000,on=kernel,skip=8"
# Answers owed to the resent hellos that come later and later must not pass for the proof of
# step's own: the blank check would hear "blank" from a flash that is not (ORVO-320's starts at
# 0x00), and the 0xFF block, never sent, would keep its zeros.
zero_ff_zero=$scratch/zero_ff_zero.bin
{ head -c 512 /dev/zero; head -c 512 /dev/zero | tr '\0' '\377'; head -c 512 /dev/zero; } >"$zero_ff_zero"
for lates in 60,150,400 55,300,1500; do
  IFS=, read -r first second third <<<"$lates"
  spawn "greeting_${first}_${second}_${third}" "ORVO-320" orvo320.ini "$zero_ff_zero" "OK|ERROR" --pace 115200 \
    --fault "late-reply=$first,on=kernel" --fault "late-reply=$second,on=kernel" --fault "late-reply=$third,on=kernel"
done
# The shipped image shows a skipped erase too on a kernel that programs without checking.
spawn greeting_unchecked "ORVO-320" orvo320.ini "$orvo320" "OK|ERROR" --pace 115200 --fault "late-reply=60,on=kernel" \
  --fault "late-reply=150,on=kernel" --fault "late-reply=400,on=kernel" --fault unchecked-program
# A read-back block read again after its first read timed out, whose second answer comes after the
# line settled: that answer must not pass for the next block's. The third block is programmed with
# one bit wrong, and the second and third blocks hold the same zeros.
random_zero=$scratch/random_zero.bin
{ head -c 512 /dev/urandom; head -c 1024 /dev/zero; } >"$random_zero"
spawn stale_reread "ORVO-320" orvo320.ini "$random_zero" "OK|ERROR" --pace 115200 \
  --fault "late-reply=600,on=kernel,skip=5" --fault "late-reply=7000,on=kernel,skip=6" \
  --fault "late-reply=2500,on=kernel" --fault "flash-differs,on=kernel,skip=2"
# Skip 4 + 2k lands on the write command of block k + 1 (hello, blank check, erase, blank check).
for ms in 1050 1200 1450; do
  for skip in 4 6 8 10 14; do
    spawn "late_${ms}_${skip}" "ORVO-320" orvo320.ini "$orvo320" "OK" --fault "late-reply=$ms,on=kernel,skip=$skip"
  done
done
# A kernel that answers a frame twice, the second time 20 ms after the first, the next answer 60 ms
# late: skip 0 is the hello, 1 the blank check, 2 the erase, 6 the second write command, 7 its
# block. In the last row an answer sent twice to the first block puts the download in doubt, and a
# block read back is answered twice.
for aimed in hello:0 blank_check:1 erase:2 write_command:6 block:7; do
  IFS=: read -r name skip <<<"$aimed"
  spawn "twice_$name" "ORVO-320" orvo320.ini "$orvo320" "OK|ERROR" --pace 115200 \
    --fault "twice=20,on=kernel,skip=$skip" --fault "late-reply=60,on=kernel,skip=$((skip + 1))"
done
# The stray answer to the hello passes for "blank" there; a kernel that programs over old contents
# without checking acknowledges every block.
spawn twice_hello_unchecked "ORVO-320" orvo320.ini "$orvo320" "OK|ERROR" --pace 115200 \
  --fault "twice=20,on=kernel" --fault "late-reply=60,on=kernel,skip=1" --fault unchecked-program
spawn twice_read_back "ORVO-320" orvo320.ini "$orvo320" "OK|ERROR" --pace 115200 \
  --fault "twice=20,on=kernel,skip=1" --fault "late-reply=60,on=kernel,skip=2" \
  --fault "twice=20,on=kernel,skip=26" --fault "late-reply=60,on=kernel,skip=26"
# A mode-0 kernel that answers a write twice, the copy 20 ms later: skip 2 is the first write (0 is
# the transfer unit, 1 the erase), 22 the last. Its answers carry no address, so a copy taken for
# the next write's answer leaves the job one write ahead until its end; at 9600 the last write's
# own answer then comes some 150 ms after the one taken for it.
for skip in 2 12 22; do
  spawn "orvo210_twice_$skip" "ORVO-210" orvo210.ini "$orvo210" "OK|ERROR" --pace 57600 --fault "twice=20,on=kernel,skip=$skip"
done
spawn orvo210_twice_9600 "ORVO-210" orvo210.ini "$orvo210" "OK|ERROR" --pace 9600 --fault "twice=20,on=kernel,skip=5"
spawn orvo210_9600 "ORVO-210" orvo210.ini "$orvo210" "OK" --pace 9600
# The last block's answer sent twice, the final hello's 25 ms late (the shipped image writes 11
# blocks: skip 25 is the last block, 26 the final hello): the job takes the copy for the hello's
# answer, and the hello's own comes in the 30 ms of quiet it then listens to, however late the job
# sent the hello (a copy there before it is a byte nothing explains), so the flash is read back.
acc_row twice_last_block readback_row twice_last_block yes "OK|ERROR" --pace 115200 \
  --fault "twice=20,on=kernel,skip=25" --fault "late-reply=25,on=kernel,skip=26"
# The second write command's yes held 1.1 s on its way, within the job's 1.5 s wait for it, for a
# kernel that counts its second of waiting for the data from the command: the data come after it
# gave up and are taken for commands.
acc_row yes_held_1100 readback_row yes_held_1100 yes "OK|ERROR" --pace 115200 \
  --fault "late-reply=1100,on=kernel,skip=6" --fault wait-from-command
acc_row data_wait_held held_row data_wait_held
acc_rows_end slow
