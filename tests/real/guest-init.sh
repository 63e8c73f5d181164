#!/bin/bash
# Runs inside the emulated PC right after boot (as the first program's
# child, as root): copies the payload to the guest's own disk, runs every
# check, and leaves the results as a tar archive on the results disk
# (/dev/vdc) for scripts/real-tier.sh to read. One line per check in
# checks.txt: "PASS NAME", "FAIL NAME: why" or "SKIP NAME: why".
#
# Payload (read-only disk at /payload): linux/ (plughost, the .so plug-ins,
# speaker_test, seq_sink), win32/ and win64/ (a Windows build's bin folder),
# cdecl_host.exe, tests/ (scripts, netc's SMB test, this folder).
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root
umask 022
R=/tmp/results
O=/opt/plugkit
mkdir -p $R $O /root
exec > >(tee -a $R/console.txt) 2>&1

# plugkit.only=PART,PART on the kernel command line runs only those parts
# (speaker, netc, wine32, midi, doctor): for working on one of them.
only=$(sed -n 's/.*plugkit\.only=\([^ ]*\).*/\1/p' /proc/cmdline)
part() { [ -z "$only" ] || [[ ",$only," == *",$1,"* ]]; }

result() {  # result PASS|FAIL|SKIP NAME [WHY]
  local line="$1 $2${3:+: $3}"
  echo "$line" >>$R/checks.txt
  echo "check: $line"
}
# run_check NAME SECONDS COMMAND...: PASS when the command succeeds in time;
# its output goes to NAME.log among the results.
run_check() {
  local name=$1 limit=$2 rc
  shift 2
  timeout --kill-after=5 "$limit" "$@" >"$R/$name.log" 2>&1
  rc=$?
  if [ $rc = 0 ]; then
    result PASS "$name"
  elif [ $rc = 124 ] || [ $rc = 137 ]; then
    result FAIL "$name" "did not finish in $limit s (log: $name.log)"
  else
    result FAIL "$name" "exit status $rc (log: $name.log)"
  fi
  return $rc
}

echo "guest: kernel $(uname -r), $(nproc) CPU, $(awk '/MemTotal/ {print $2 " kB"}' /proc/meminfo)"
cp -a /payload/. $O/ || result FAIL copy "the payload did not copy"
H=$O/linux/plughost

# ---- speaker: the real 8254 and port 0x61 ------------------------------------
if part speaker; then
# The first tone after boot goes through the ports, with port 0x61 as the
# kernel left it. Every backend plays its own notes, so the recording shows
# which tones came from which; consecutive tones always differ in pitch,
# since QEMU's recording leaves the silences out.
printf 'port 0x61 after boot: 0x%s\n' "$(od -An -tx1 -j97 -N1 /dev/port | tr -d ' ')" | tee $R/port61.txt

speaker_check() {  # speaker_check BACKEND NOTE1 NOTE2 NOTE3 NOTE4
  local backend=$1
  cat >$O/speaker-$backend.phs <<EOF
load speaker
expect 0 speaker $2 300
expect 0 speaker SONG "$3;200 R;150 $4;200"
expect 0 speaker ON $5
wait 250
expect 0 speaker OFF
unload speaker
EOF
  # What the recording must show: note and milliseconds, in order.
  printf '%s %s 300\n%s %s 200\n%s %s 200\n%s %s 250\n' \
    "$backend" "$2" "$backend" "$3" "$backend" "$4" "$backend" "$5" >>$R/tones.txt
  local value=$backend
  [ "$backend" = auto ] && value=
  run_check "speaker.$backend" 60 env PLUGKIT_SPEAKER="$value" "$H" --strict "$O/speaker-$backend.phs"
}
# QEMU's recording carries about 30 ms of output latency: the first tone
# after boot gains it and the last one loses it. So one tone of its own comes
# first (the first tone after boot, through the ports, judged by pitch only:
# it must sound at all) and one last, and the checks' tones lie between.
speaker_tone() {  # speaker_tone CHECK NOTE
  echo "$1 $2 0" >>$R/tones.txt
  run_check "speaker.$1" 60 env PLUGKIT_SPEAKER=ports "$H" --strict -e 'load speaker' -e "expect 0 speaker $2 150"
}
speaker_tone first_after_boot G
speaker_check ports A_1 C_1 E_1 G_1
# The kernel's tone device and its event node (udev would load these).
modprobe -a pcspkr evdev || result FAIL speaker.modules "modprobe pcspkr evdev failed"
{ ls -l /dev/input/; cat /proc/bus/input/devices; } >$R/input.txt 2>&1
speaker_check evdev B_1 D_1 F_1 A
speaker_check console C_2 E_2 G_2 C
speaker_check auto D_2 F_2 A_2 E
speaker_tone last B

# The port layer's own check on the real timer (silent: speaker bit clear).
if run_check speaker.real_ports 120 $O/linux/speaker_test --gtest_filter='RealPorts.*'; then
  grep -q '\[  SKIPPED \]' $R/speaker.real_ports.log &&
    result FAIL speaker.real_ports.ran "RealPorts skipped itself (no ports?)"
fi
fi

# ---- netc: the kernel's cifs against smbd on the loopback --------------------
if part netc; then
ip link set lo up
# cifs only: without /dev/fuse the test leaves out its step without root
# (smbnetfs through fusermount), which the build machines run natively. In
# this guest that step's DISCONNECT answered 46 and left the mount.
modprobe cifs || result FAIL netc.modules "modprobe cifs failed"
result SKIP netc.fuse_without_root "not run here (no /dev/fuse); runs natively as netc.smb"
if run_check netc.smb_cifs 300 $O/tests/netc/smb-test.sh "$H" $O/tests/scripts/netc/smb; then
  grep -q 'S: is mounted with: cifs' $R/netc.smb_cifs.log ||
    result FAIL netc.cifs_used "the share was not mounted with the kernel's cifs: $(grep 'mounted with' $R/netc.smb_cifs.log)"
fi
fi

# ---- 32-bit Windows DLLs under 32-bit Wine -------------------------------------
if part wine32; then
# A virtual X server first: Wine's desktop process, started by the first
# program, keeps the display it found for every later one (splash needs it).
Xvfb :7 -screen 0 1024x768x24 -nolisten tcp >$R/xvfb.log 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X7 ] && break; sleep 0.1; done
export DISPLAY=:7
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32 WINEPREFIX=/root/wine32
t=$SECONDS
if run_check wine32.prefix 300 wine wineboot -i; then
  echo "wine32: prefix made in $((SECONDS - t)) s"
  # An idle Wine program keeps Wine's services running between the checks.
  mkfifo /tmp/wine-idle
  (exec wine cmd </tmp/wine-idle >/dev/null 2>&1) &
  exec 7>/tmp/wine-idle
  run_check wine32.cdecl_exports 120 wine $O/cdecl_host.exe \
    $O/win32/html.dll $O/win32/midi.dll $O/win32/speaker.dll $O/win32/netc.dll $O/win32/splash.dll
  for dir in html host midi speaker netc; do
    for script in $O/tests/scripts/$dir/*.phs; do
      case $script in *.linux.phs) continue ;; esac
      name=$(basename "$script" .phs)
      (cd $O/tests/scripts && run_check "wine32.script.$dir.$name" 300 \
        wine $O/win32/plughost.exe --strict "$dir/$name.phs")
    done
  done
  # splash on the virtual X server, with the fixtures made on the host.
  for script in $O/tests/scripts/splash/*.phs; do
    case $script in *.linux.phs) continue ;; esac
    name=$(basename "$script" .phs)
    (cd $O/tests/scripts && run_check "wine32.script.splash.$name" 300 \
      wine $O/win32/plughost.exe --strict "splash/$name.phs")
  done
  exec 7>&-
  wineserver -k 2>/dev/null
fi
fi

# ---- midi: the ALSA sequencer ---------------------------------------------------
if part midi; then
modprobe snd-seq-dummy || result FAIL midi.modules "modprobe snd-seq-dummy failed"
cat >$O/midi.phs <<'EOF'
load midi
expect 0 midi OPEN
expect 0 midi CHANNEL 3
expect 0 midi INSTRUMENT 19
expect 0 midi VELOCITY 90
expect 0 midi A_1 50
expect 0 midi CHANNEL 16
expect 0 midi INSTRUMENT 200
expect 0 midi ON 60
expect 0 midi OFF
expect 0 midi CLOSE
unload midi
EOF
# The reset that ends a note and OFF: all sounds off, all notes off, reset
# controllers, on every channel.
reset_lines() { for ch in $(seq 0 15); do printf 'control %d 120 0\ncontrol %d 123 0\ncontrol %d 121 0\n' $ch $ch $ch; done; }
{
  echo "program 3 19"; echo "on 3 69 90"; reset_lines
  echo "program 0 72"; echo "on 0 60 90"; reset_lines
} >$R/midi.expected

# The automatic choice finds a synthesizer port: a client of our own.
$O/linux/seq_sink 120 >$R/midi.auto.received 2>&1 &
sink=$!
for _ in $(seq 100); do grep -q '^ready' $R/midi.auto.received && break; sleep 0.1; done
run_check midi.auto.script 60 "$H" --strict $O/midi.phs
sleep 0.5
kill $sink; wait $sink
if diff <(grep -v '^ready' $R/midi.auto.received) $R/midi.expected >$R/midi.auto.diff; then
  result PASS midi.auto.messages
else
  result FAIL midi.auto.messages "received differs from expected (midi.auto.diff)"
fi

# A named port: snd-seq-dummy's "Midi Through", heard by aseqdump.
aseqdump -p 14:0 >$R/midi.through.received 2>&1 &
dump=$!
sleep 1
run_check midi.through.script 60 env PLUGKIT_MIDI=alsa:14:0 "$H" --strict $O/midi.phs
sleep 0.5
kill $dump; wait $dump
summary=$(awk '/Program change/ {print "program", $4+0, $6+0} /Note on/ {print "on", $4+0, $6+0, $8+0}
               /Control change/ {n++} END {print "controls", n+0}' $R/midi.through.received)
want=$(printf 'program 3 19\non 3 69 90\nprogram 0 72\non 0 60 90\ncontrols 96')
if [ "$summary" = "$want" ]; then
  result PASS midi.through.messages
else
  result FAIL midi.through.messages "aseqdump saw: $(echo $summary)"
fi

# The 32-bit midi.dll under Wine with a sequencer port: winmm finds it.
if [ -d /root/wine32 ]; then
  aseqdump -p 14:0 >$R/wine32.midi.received 2>&1 &
  dump=$!
  sleep 1
  (cd $O && run_check wine32.midi.device 120 wine $O/win32/plughost.exe --strict midi.phs)
  sleep 0.5
  kill $dump; wait $dump
  if grep -q 'Note on .*3, note 69, velocity 90' $R/wine32.midi.received; then
    result PASS wine32.midi.messages
  else
    result FAIL wine32.midi.messages "aseqdump saw no note-on from the 32-bit midi.dll"
  fi
  wineserver -k 2>/dev/null
fi
fi

# ---- the doctor: its speaker verdict against what speaker then plays on --------
# As root and as an unprivileged user, with the speaker module unloaded and
# loaded, the backend `plughost doctor` says speaker uses must be the one
# speaker opens for a script. What the plug-in opened is read off its process
# while a tone sounds: the tone device held open (evdev), a console held open
# (console), the timer's ports taken with ioperm (ports; strace sees the
# call), or none of these (the emulated timer).
if part doctor; then
modprobe -r pcspkr 2>/dev/null
doctor_check() {  # doctor_check NAME [COMMAND PREFIX...]
  local name=$1 verdict used pid tracer fds
  shift
  verdict=$(cd /tmp && "$@" "$H" doctor speaker 2>&1 | tee $R/doctor.$name.doctor |
    sed -n 's/^  uses \([a-z]*\).*/\1/p' | head -1)
  (cd /tmp && exec strace -f -qq -e trace=ioperm -e status=successful -o $R/doctor.$name.strace \
    "$@" "$H" -q -e 'load speaker' -e 'speaker ON A' -e 'wait 3000' -e 'speaker OFF') \
    >$R/doctor.$name.log 2>&1 &
  tracer=$!
  # Wait until plughost sleeps in its wait, the tone sounding.
  pid=
  for _ in $(seq 200); do
    [ -n "$pid" ] || pid=$(pgrep -n -P "$tracer" 2>/dev/null)
    if [ -n "$pid" ] && grep -q plughost /proc/$pid/comm 2>/dev/null; then
      case $(cut -d' ' -f1 /proc/$pid/syscall 2>/dev/null) in 35|230) break ;; esac
    fi
    sleep 0.05
  done
  fds=$(ls -l /proc/$pid/fd 2>/dev/null)
  wait $tracer
  if grep -q ' -> /dev/input/event' <<<"$fds"; then used=evdev
  elif grep -Eq ' -> /dev/(tty0|console|tty)$' <<<"$fds"; then used=console
  elif grep -q '^[0-9]* *ioperm(' $R/doctor.$name.strace; then used=ports
  else used=emulated
  fi
  echo "doctor.$name: the doctor says ${verdict:-nothing}, speaker played on $used"
  if [ -n "$verdict" ] && [ "$verdict" = "$used" ]; then
    result PASS "doctor.$name"
  else
    result FAIL "doctor.$name" "the doctor says ${verdict:-nothing}, speaker played on $used (doctor.$name.doctor)"
  fi
}
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
doctor_check root.no_module
doctor_check user.no_module "${nobody[@]}"
modprobe -a pcspkr evdev || result FAIL doctor.modules "modprobe pcspkr evdev failed"
doctor_check root.module
doctor_check user.module "${nobody[@]}"
modprobe -r pcspkr 2>/dev/null
fi

wineserver -k 2>/dev/null
kill $xvfb 2>/dev/null
echo "guest: checks done"
sync
(cd /tmp && tar -cf /dev/vdc results) || echo "guest: could not write the results disk"
sync
