#!/usr/bin/env bash
# The installer's flows end to end: the real arvelon-imu.exe under Wine,
# driven from outside with clicks and keys on a private display, against the
# project's HTTP server serving the demo archives, with Basic credentials
# checked. A new installation and an update over it, then the failure flows:
# a running decoder answered Cancel, a missing driver archive, the window
# closed during the folder step, a driver tool changed by one byte, a driver
# archive without rtlsdr.dll, the window closed during a held-back download,
# an update into a folder named with letters beyond ASCII,
# no server at all, and a new installation on Windows XP.
#
# Usage: e2e_test.sh SOURCE_DIR WINDOWS_BUILD_DIR PORT WORK_DIR
# The program in WINDOWS_BUILD_DIR/app/loopback has both servers at PORT.
set -uo pipefail
source_dir=$(realpath "$1")
build=$(realpath "$2")
port=$3
work=$(realpath -m "$4")
base=http://127.0.0.1:$port

for tool in wine wineserver Xvfb xdotool xwd xwininfo convert unzip zip python3; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (tools/test installs it)"; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/shots"
failures=0
checks=0
check() {  # check WHAT EXPECTED ACTUAL
  checks=$((checks + 1))
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    echo "  expected: [$2]"
    echo "  actual:   [$3]"
    failures=$((failures + 1))
  fi
}
# A flow that cannot go on: what the screen showed, then the end.
stuck() {
  echo "FAILED: $drive_failure"
  shot "$work/shots/stuck.png"
  echo "  the screen: $work/shots/stuck.png"
  exit 1
}
same_file() { cmp -s "$1" "$2" && echo same || echo "differs: $1"; }

DRIVE_PEEK=$build/tools/window-peek/window-peek.exe
source "$source_dir/tools/imu-drive.sh"
server_pid=""
stop_server() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  server_pid=""
}
trap 'stop_server; drive_stop' EXIT

# The server: the Windows build's httpd.exe in the same prefix, so the test
# needs nothing from the native build.
serve() {  # serve [httpd options...]
  stop_server
  : >"$work/server.out"
  wine "$build/tools/httpd/httpd.exe" --port "$port" --root "Z:$work/server" --auth kwmharbor:turnips \
    --log "Z:$work/requests.log" "$@" >"$work/server.out" 2>&1 &
  server_pid=$!
  wait_until 20 grep -q "^$base/" "$work/server.out" || { cat "$work/server.out"; echo "e2e: httpd did not start"; exit 1; }
}
# The registry value imudir, empty when there is none.
remembered() {
  wine reg query 'HKCU\Software\Melqary\ARVELON' /v imudir 2>/dev/null | tr -d '\r' |
    awk '$1 == "imudir" { sub(/^ *imudir +REG_SZ +/, ""); print }'
}
requests() { tr -d '\r' <"$work/requests.log" 2>/dev/null | awk '$1 == "GET" { print $2 }'; }
request_count() { requests | wc -l; }

python3 -c 'import socket,sys; socket.socket().bind(("127.0.0.1", int(sys.argv[1])))' "$port" 2>/dev/null ||
  { echo "e2e: port $port of 127.0.0.1 is taken"; exit 1; }
# The demo archives as the build made them: the program pins these very files.
cp -r "$build/demo/server" "$work/server" || { echo "e2e: the build made no demo archives"; exit 1; }
drive_start_display || exit 1
drive_new_prefix "$work/prefix"
c=$WINEPREFIX/drive_c
mkdir -p "$c/Downloads"
cp "$build/app/loopback/arvelon-imu.exe" "$c/Downloads/"
export IMU_STANDIN_LOG="Z:${work//\//\\}\\standin.log"
serve

shots=0
drive_step() {
  shots=$((shots + 1))
  shot "$(printf '%s/%02d-%s.png' "$work/shots" "$shots" "$1")"
  case $1 in
    windows-version)
      check "the log at the Windows version step" \
        "$(printf '\nWelcome to the ARVELON installer.\n=================================\n\nPlease follow the instructions.\n\nNow select NEW INSTALL for a clean setup  or UPDATE if you run ARVELON already and want to install the latest release.\n\n\nStarting installation run...\n\nPlease confirm your Windows version from the listbox now.\n\n')" \
        "$(log_text)"
      check "the preselected Windows version" "1" \
        "$(control_shown "$MAIN_TITLE" ComboBox "Windows Vista, 7, 8" && echo 1)" ;;
    folder | update-folder)
      check "the folder line shows the folder the browser opened on ($1)" \
        "$([ "$1" = folder ] && echo 'C:\Downloads' || echo 'C:\ARVELON')" "$(folder_line)"
      check "the log at the folder step ($1)" \
        "$(printf '\nPlease confirm/select the installation target folder now. You can create a new folder with a right click popup menu.\n')" \
        "$(log_text | head -n 3)"
      check "the folder tree is shown ($1)" "1" \
        "$(peek controls "$MAIN_TITLE" | awk -F'\t' '$2 == "SysTreeView32" && $3 == 1 { print 1 }')" ;;
    folder-name)
      check "the folder-name dialog asks for a subfolder of the drive" "Please enter a subfolder name for|C:\\" \
        "$(peek controls "New or rename folder" | awk -F'\t' '$2 == "Static" { print $6 }' | sort -r | paste -sd '|')"
      check "the name as typed" "ARVELON" "$(child_text "New or rename folder" Edit 291)" ;;
    guide-1)
      local main zadig
      main=$(window_rect "$MAIN_TITLE")
      zadig=$(window_rect Zadig)
      set -- $main
      check "the main window is moved up for the driver tool" "100" "$2"
      check "the driver tool is docked below the main window" "$(($1 + 10)) $(($4 + 1))" "$(echo "$zadig" | cut -d' ' -f1-2)"
      ;;
  esac
}
# The log goes by during the downloads; what it showed is collected.
: >"$work/log-seen"
drive_watch() { log_text >>"$work/log-seen" 2>/dev/null; }
seen_in_order() {  # seen_in_order LINE...: each line seen, in this order
  awk -v want="$(printf '%s\n' "$@")" 'BEGIN { n = split(want, w, "\n") } { sub(/\r$/, "") }
    i < n && $0 == w[i + 1] { i++ } END { print (i == n ? "yes" : "no, up to: " w[i]) }' "$work/log-seen"
}

echo "== A new installation on a fresh machine"
t0=$SECONDS
start_installer 'C:\Downloads\arvelon-imu.exe' "$work/wine.log" || stuck
flow_terms || stuck
check "the acknowledgement is stored" "0x1" \
  "$(wine reg query 'HKCU\Software\Melqary\ARVELON' /v imuterms 2>/dev/null | tr -d '\r' | awk '$1 == "imuterms" { print $3 }')"
flow_new_install || stuck
t=$c/ARVELON
check "the requests of a new installation" "$(printf '/\n/arvelon/arvelon.zip\n/manuals/RelWithDebInfo.zip\n/arvelon/zadig-2.4.exe')" \
  "$(requests)"
check "every request carries the credentials" "4" \
  "$(tr -d '\r' <"$work/requests.log" | grep -cx 'Authorization: Basic a3dtaGFyYm9yOnR1cm5pcHM=')"
check "the log showed the run's lines as it went" "yes" \
  "$(seen_in_order "Thank you. We will continue downloading the required files ..." 'The target folder is: C:\ARVELON\' \
      "Downloading.....: $base/arvelon/arvelon.zip")"
check "the decoder is the archive's" same "$(same_file "$t/arvelon.exe" "$build/tools/decoder-standin/decoder-standin.exe")"
check "the driver tool is the Vista variant" same "$(same_file "$t/zadig.exe" "$work/server/arvelon/zadig-2.4.exe")"
for dll in arvelon_beast arvelon_mlat msvcr100 rtlsdr libusb-1.0; do
  check "$dll.dll installed" same "$(same_file "$t/$dll.dll" "$build/demo/dlls/$dll.dll")"
done
for txt in 1_release.txt 2_changes.txt readme.txt terms_of_use.pdf; do
  check "$txt installed" same "$(same_file "$t/$txt" "$source_dir/demo/arvelon/$txt")"
done
testdata=$source_dir/tests/data/zip
check "the imploded entries as unzip makes them" "same same" \
  "$(unzip -p "$testdata/imploding-4Kdict-2trees.zip" | cmp -s - "$t/HEADER.TXT" && echo same) $(
     unzip -p "$testdata/imploding-8Kdict-3trees.zip" | cmp -s - "$t/LICENSE.TXT" && echo same)"
check "the shrunk entries stay in tmp, as unzip makes them" "same same" \
  "$(unzip -p "$testdata/SHRUNK.ZIP" TEST1.XML | cmp -s - "$t/tmp/TEST1.XML" && echo same) $(
     unzip -p "$testdata/SHRUNK.ZIP" TEST2.XML | cmp -s - "$t/tmp/TEST2.XML" && echo same)"
check "the archives stay in tmp" "same same" \
  "$(same_file "$t/tmp/arvelon.zip" "$work/server/arvelon/arvelon.zip") $(same_file "$t/tmp/rtlsdr.zip" "$work/server/manuals/RelWithDebInfo.zip")"
check "nothing else is left in the target folder" \
  "1_release.txt 2_changes.txt HEADER.TXT LICENSE.TXT arvelon.exe arvelon_beast.dll arvelon_mlat.dll libusb-1.0.dll msvcr100.dll readme.txt rtlsdr.dll terms_of_use.pdf tmp zadig.exe" \
  "$(ls "$t" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
check "the release notes page holds both notes files, in name order" \
  "$(cat "$source_dir/demo/arvelon/1_release.txt"; echo; cat "$source_dir/demo/arvelon/2_changes.txt")" \
  "$(notes_text)"
check "the new folder is remembered" 'C:\ARVELON' "$(remembered)"
check "the installer's own folder is left alone" "arvelon-imu.exe" "$(ls "$c/Downloads")"
check "the driver tool was started, docked, told to quit; then the decoder started" \
  "zadig started|zadig moved to 284,586|zadig minimised|decoder started" \
  "$(tr -d '\r' <"$work/standin.log" | grep -E '^(zadig started|zadig moved to 284,586|zadig minimised|decoder started)$' | uniq | paste -sd '|')"
check "the driver tool ended" "1" "$(tr -d '\r' <"$work/standin.log" | grep -c '^zadig ended$')"
check "the guide's last text stays" "You may close ZADIG now." "$(guide_text | head -n 1)"
close_installer || stuck
check "the decoder runs on after the installer ended" "1" "$(window_shown 'arvelon - melqary' && echo 1)"
echo "  ($((SECONDS - t0)) s)"

echo "== An update over it, the decoder running"
t0=$SECONDS
printf 'old plug-in' >"$t/arvelon_beast.dll"
printf 'old notes' >"$t/1_release.txt"
before=$(request_count)
start_installer 'C:\Downloads\arvelon-imu.exe' "$work/wine.log" || stuck
check "a later start opens on page 1" "1" "$(log_shown && echo 1)"
flow_update || stuck
check "the running decoder was shut down" "decoder started|decoder ended" \
  "$(tr -d '\r' <"$work/standin.log" | grep '^decoder ' | paste -sd '|')"
check "the update fetches the decoder archive only" "$(printf '/\n/arvelon/arvelon.zip')" \
  "$(requests | tail -n +$((before + 1)))"
check "the update's log is its one line" "Update completed." "$(log_text)"
check "the update replaced the decoder" same "$(same_file "$t/arvelon.exe" "$build/tools/decoder-standin/decoder-standin.exe")"
check "the update replaced the plug-ins" same "$(same_file "$t/arvelon_beast.dll" "$build/demo/dlls/arvelon_beast.dll")"
check "the update replaced the notes" same "$(same_file "$t/1_release.txt" "$source_dir/demo/arvelon/1_release.txt")"
check "the notes page after the update" "ARVELON 3.2 release notes" "$(notes_text | head -n 1)"
close_installer || stuck
echo "  ($((SECONDS - t0)) s)"

echo "== A running decoder answered Cancel"
t0=$SECONDS
setsid wine 'C:\ARVELON\arvelon.exe' >>"$work/wine.log" 2>&1 &
wait_until 20 window_shown "arvelon - melqary" || { drive_failure="the decoder started by hand"; stuck; }
printf 'marker' >"$t/arvelon_mlat.dll"
before=$(request_count)
start_installer 'C:\Downloads\arvelon-imu.exe' "$work/wine.log" || stuck
drive_step() { shots=$((shots + 1)); shot "$(printf '%s/%02d-%s.png' "$work/shots" "$shots" "$1")"; }
click_update
expect "the folder step" 30 control_shown "$MAIN_TITLE" Button OK || stuck
click_control "$MAIN_TITLE" Button OK
expect "the shutdown question" 15 window_shown "$BOX_TITLE" || stuck
check "the question" "Aborting: an instance of ARVELON.EXE file was found. Can we shut it down?." "$(box_text)"
check "its buttons" "OK Cancel" "$(peek controls "$BOX_TITLE" | awk -F'\t' '$2 == "Button" { printf "%s%s", s, $6; s = " " }')"
drive_step cancel-question
click_control "$BOX_TITLE" Button Cancel
expect "the installer ends on Cancel" 15 window_gone "$MAIN_TITLE" || stuck
check "the decoder runs on" "1" "$(window_shown 'arvelon - melqary' && echo 1)"
check "nothing is fetched after the probe" "/" "$(requests | tail -n +$((before + 1)))"
check "nothing is replaced" "marker" "$(cat "$t/arvelon_mlat.dll")"
echo "  ($((SECONDS - t0)) s)"

echo "== The driver archive missing on the server (404)"
t0=$SECONDS
serve --fault /manuals/RelWithDebInfo.zip=status:404
mkdir -p "$c/Other"
cp "$build/app/loopback/arvelon-imu.exe" "$c/Other/"
wine reg delete 'HKCU\Software\Melqary\ARVELON' /v imudir /f >/dev/null 2>&1
before=$(request_count)
start_installer 'C:\Other\arvelon-imu.exe' "$work/wine.log" || stuck
click_new_install
expect "the Windows version question" 30 control_shown "$MAIN_TITLE" Button "Confirm Windows version" || stuck
click_control "$MAIN_TITLE" Button "Confirm Windows version"
expect "the folder step" 15 control_shown "$MAIN_TITLE" Button OK || stuck
click_control "$MAIN_TITLE" Button OK
# The decoder from before is still running: let it be shut down.
expect "the shutdown question" 15 window_shown "$BOX_TITLE" || stuck
click_control "$BOX_TITLE" Button OK
expect "the message about the driver archive" 60 eval '[ "$(box_text)" = "Aborting: tmp\rtlsdr.zip could not be downloaded." ]' || stuck
drive_step missing-archive
check "the log tells of the failed download" \
  "$(printf 'Downloading.....: %s\nDownloaded failed: %s' "$base/manuals/RelWithDebInfo.zip" "$base/manuals/RelWithDebInfo.zip")" \
  "$(log_text | grep -F "/manuals/")"
click_control "$BOX_TITLE" Button OK
expect "the installer ends after the message" 15 window_gone "$MAIN_TITLE" || stuck
check "the run stops at the failed download" "$(printf '/\n/arvelon/arvelon.zip\n/manuals/RelWithDebInfo.zip')" \
  "$(requests | tail -n +$((before + 1)))"
check "nothing is moved into the target folder" "arvelon-imu.exe tmp" "$(ls "$c/Other" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
check "the decoder archive was unpacked in tmp" "1" "$([ -f "$c/Other/tmp/arvelon.exe" ] && echo 1)"
echo "  ($((SECONDS - t0)) s)"

echo "== The window closed during the folder step"
t0=$SECONDS
wine reg add 'HKCU\Software\Melqary\ARVELON' /v imudir /d 'C:\Downloads\' /f >/dev/null 2>&1
remembered_before=$(remembered)
before=$(request_count)
start_installer 'C:\Other\arvelon-imu.exe' "$work/wine.log" || stuck
click_update
expect "the folder step" 30 control_shown "$MAIN_TITLE" Button OK || stuck
click_close_box
expect "the installer ends when closed during the folder step" 15 window_gone "$MAIN_TITLE" || stuck
check "nothing is fetched after the probe" "/" "$(requests | tail -n +$((before + 1)))"
check "the remembered folder stays" "$remembered_before" "$(remembered)"
check "nothing new in the target folder" "arvelon-imu.exe tmp" "$(ls "$c/Other" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
echo "  ($((SECONDS - t0)) s)"

# A new installation into C:\FOLDER by a fresh copy of the program with no
# folder remembered, clicked through the version and folder steps; a decoder
# left running by an earlier flow is let shut down.
new_install_into() {  # new_install_into FOLDER
  mkdir -p "$c/$1"
  cp "$build/app/loopback/arvelon-imu.exe" "$c/$1/"
  wine reg delete 'HKCU\Software\Melqary\ARVELON' /v imudir /f >/dev/null 2>&1
  start_installer "C:\\$1\\arvelon-imu.exe" "$work/wine.log" || stuck
  installer_pid=$!
  click_new_install
  expect "the Windows version question" 30 control_shown "$MAIN_TITLE" Button "Confirm Windows version" || stuck
  click_control "$MAIN_TITLE" Button "Confirm Windows version"
  expect "the folder step" 15 control_shown "$MAIN_TITLE" Button OK || stuck
  click_control "$MAIN_TITLE" Button OK
  if window_shown "arvelon - melqary"; then
    expect "the shutdown question" 15 window_shown "$BOX_TITLE" || stuck
    click_control "$BOX_TITLE" Button OK
    sleep 1
  fi
}

echo "== A driver tool changed by one byte"
t0=$SECONDS
# The driver archive is served as pinned, the tool with one bit flipped.
tool=$work/server/arvelon/zadig-2.4.exe
python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[len(d) // 2] ^= 1; open(sys.argv[1], "wb").write(d)' "$tool"
serve
before=$(request_count)
starts_before=$(tr -d '\r' <"$work/standin.log" | grep -c '^zadig started$')
new_install_into Tampered
expect "the integrity message" 60 eval '[ "$(box_text)" = "Aborting: tmp\zadig.exe did not pass its integrity check." ]' || stuck
check "its one button" "OK" "$(peek controls "$BOX_TITLE" | awk -F'\t' '$2 == "Button" { print $6 }')"
drive_step tampered-tool
click_control "$BOX_TITLE" Button OK
expect "the installer ends after the integrity message" 15 window_gone "$MAIN_TITLE" || stuck
check "the driver archive (not pinned here) passed; the run ends at the tool" \
  "$(printf '/\n/arvelon/arvelon.zip\n/manuals/RelWithDebInfo.zip\n/arvelon/zadig-2.4.exe')" "$(requests | tail -n +$((before + 1)))"
check "the driver archive was unpacked in tmp" "1" "$([ -f "$c/Tampered/tmp/rtl-sdr-release/x32/rtlsdr.dll" ] && echo 1)"
check "the refused tool is deleted" "gone" "$([ -e "$c/Tampered/tmp/zadig.exe" ] || echo gone)"
check "nothing is moved into the target folder" "arvelon-imu.exe tmp" "$(ls "$c/Tampered" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
check "the refused tool was never started" "$starts_before" "$(tr -d '\r' <"$work/standin.log" | grep -c '^zadig started$')"
cp "$build/demo/server/arvelon/zadig-2.4.exe" "$tool"
echo "  ($((SECONDS - t0)) s)"

echo "== A driver archive without rtlsdr.dll"
t0=$SECONDS
serve
drivers=$work/server/manuals/RelWithDebInfo.zip
cp "$drivers" "$work/drivers-whole.zip"
zip -q -d "$drivers" rtl-sdr-release/x32/rtlsdr.dll
events_before=$(tr -d '\r' <"$work/standin.log" | grep -c ' started$')
new_install_into NoDriver
expect "the message about rtlsdr.dll" 60 eval '[ "$(box_text)" = "Aborting: rtlsdr.dll could not be placed in the target folder." ]' || stuck
drive_step no-rtlsdr
check "its one button" "OK" "$(peek controls "$BOX_TITLE" | awk -F'\t' '$2 == "Button" { print $6 }')"
click_control "$BOX_TITLE" Button OK
expect "the installer ends after the message" 15 window_gone "$MAIN_TITLE" || stuck
check "nothing is moved into the target folder" "arvelon-imu.exe tmp" \
  "$(ls "$c/NoDriver" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
check "the driver tool was not started" "$events_before" "$(tr -d '\r' <"$work/standin.log" | grep -c ' started$')"
cp "$work/drivers-whole.zip" "$drivers"
echo "  ($((SECONDS - t0)) s)"

echo "== The window closed while the server holds the decoder archive back"
t0=$SECONDS
serve --fault /arvelon/arvelon.zip=stall:4096
events_before=$(tr -d '\r' <"$work/standin.log" | grep -c ' started$')
new_install_into Held
expect "the decoder archive requested" 30 eval 'requests | grep -qx /arvelon/arvelon.zip' || stuck
expect "the held download shown in the log" 10 log_has "Downloading.....: $base/arvelon/arvelon.zip" || stuck
drive_step held-download
click_close_box
# Held open, the file could be neither renamed nor created again.
renamed_by_windows() {
  wine cmd /c 'ren C:\Held\tmp\arvelon.zip arvelon.part' >/dev/null 2>&1
  [ -f "$c/Held/tmp/arvelon.part" ]
}
check "tmp\\arvelon.zip is let go at once" "yes" "$(wait_until 5 renamed_by_windows && echo yes)"
check "the installer's process ends at once" "yes" "$(wait_until 5 eval '! kill -0 $installer_pid 2>/dev/null' && echo yes)"
check "no message after the close" "1" "$(window_gone "$BOX_TITLE" && echo 1)"
check "nothing is fetched after the held archive" "/arvelon/arvelon.zip" "$(requests | tail -n 1)"
check "nothing is moved into the target folder" "arvelon-imu.exe tmp" \
  "$(ls "$c/Held" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
check "nothing is unpacked" "arvelon.part" "$(ls "$c/Held/tmp" | tr '\n' ' ' | sed 's/ $//')"
check "nothing is started" "$events_before" "$(tr -d '\r' <"$work/standin.log" | grep -c ' started$')"
echo "  ($((SECONDS - t0)) s)"

echo "== An update into a folder named with letters beyond ASCII"
t0=$SECONDS
serve
# Started from there with nothing remembered, the program offers its own folder.
accented=$'Jos\xc3\xa9 \xc3\xbc\xc3\x9f'
mkdir -p "$c/$accented"
cp "$build/app/loopback/arvelon-imu.exe" "$c/$accented/"
printf 'old decoder' >"$c/$accented/arvelon.exe"
wine reg delete 'HKCU\Software\Melqary\ARVELON' /v imudir /f >/dev/null 2>&1
LC_ALL=C.UTF-8 start_installer "C:\\$accented\\arvelon-imu.exe" "$work/wine.log" || stuck
click_update
expect "the folder step" 30 control_shown "$MAIN_TITLE" Button OK || stuck
click_control "$MAIN_TITLE" Button OK
if window_shown "arvelon - melqary"; then
  expect "the shutdown question" 15 window_shown "$BOX_TITLE" || stuck
  click_control "$BOX_TITLE" Button OK
fi
expect "the end of the update" 60 log_has "Update completed." || stuck
check "the update unpacked and replaced the decoder there" same \
  "$(same_file "$c/$accented/arvelon.exe" "$build/tools/decoder-standin/decoder-standin.exe")"
check "and the notes" same "$(same_file "$c/$accented/1_release.txt" "$source_dir/demo/arvelon/1_release.txt")"
check "its work folder is there too" "1" "$([ -f "$c/$accented/tmp/arvelon.zip" ] && echo 1)"
close_installer || stuck
echo "  ($((SECONDS - t0)) s)"

echo "== No server"
t0=$SECONDS
stop_server
start_installer 'C:\Other\arvelon-imu.exe' "$work/wine.log" || stuck
click_new_install
expect "the probe's message" 30 window_shown "$BOX_TITLE" || stuck
check "the probe's message" "Aborting: an internet connection must be present, but was not found." "$(box_text)"
check "its one button" "OK" "$(peek controls "$BOX_TITLE" | awk -F'\t' '$2 == "Button" { print $6 }')"
drive_step no-server
click_control "$BOX_TITLE" Button OK
expect "the installer ends after the probe's message" 15 window_gone "$MAIN_TITLE" || stuck
echo "  ($((SECONDS - t0)) s)"

# A Windows XP user: a new installation in a 32-bit prefix that reports
# Windows XP (winecfg -v winxp), with the program built for XP. It ends the
# main prefix's programs first and returns to that prefix after, with the
# HTTP server stopped.
flow_windows_xp() {
  echo "== A new installation on Windows XP"
  local t0=$SECONDS main=$WINEPREFIX xp=$work/prefix-xp
  stop_server
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  WINEARCH=win32 drive_new_prefix "$xp"
  wine winecfg -v winxp >/dev/null 2>&1
  check "the XP prefix is 32-bit" "1" "$([ -d "$xp/drive_c/windows/syswow64" ] || echo 1)"
  mkdir -p "$xp/drive_c/Downloads"
  cp "$build/app/loopback/arvelon-imu.exe" "$xp/drive_c/Downloads/"
  : >"$work/requests.log"
  local standin_log=$work/standin-xp.log main_standin_log=$IMU_STANDIN_LOG
  export IMU_STANDIN_LOG="Z:${standin_log//\//\\}"
  serve
  drive_step() {
    shots=$((shots + 1))
    shot "$(printf '%s/%02d-xp-%s.png' "$work/shots" "$shots" "$1")"
    if [ "$1" = windows-version ]; then
      check "Windows XP is preselected on XP" "1" "$(control_shown "$MAIN_TITLE" ComboBox "Windows XP" && echo 1)"
    fi
  }
  start_installer 'C:\Downloads\arvelon-imu.exe' "$work/wine.log" || stuck
  flow_terms || stuck
  flow_new_install || stuck
  local t=$xp/drive_c/ARVELON
  check "the requests on XP: the XP variant of the driver tool" \
    "$(printf '/\n/arvelon/arvelon.zip\n/manuals/RelWithDebInfo.zip\n/arvelon/zadig_xp-2.2.exe')" "$(requests)"
  check "tmp\zadig.exe moved into the target folder" "same gone" \
    "$(same_file "$t/zadig.exe" "$work/server/arvelon/zadig_xp-2.2.exe") $([ -e "$t/tmp/zadig.exe" ] || echo gone)"
  check "the decoder installed on XP" same "$(same_file "$t/arvelon.exe" "$build/tools/decoder-standin/decoder-standin.exe")"
  check "the driver tool started, docked and told to quit on XP; then the decoder started" \
    "zadig started|zadig moved to 284,586|zadig minimised|decoder started" \
    "$(tr -d '\r' <"$standin_log" | grep -E '^(zadig started|zadig moved to 284,586|zadig minimised|decoder started)$' | uniq | paste -sd '|')"
  check "the guide's last text stays on XP" "You may close ZADIG now." "$(guide_text | head -n 1)"
  close_installer || stuck
  stop_server
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  export WINEPREFIX=$main IMU_STANDIN_LOG=$main_standin_log
  drive_prefix=$main
  setsid wineserver -p >/dev/null 2>&1
  echo "  ($((SECONDS - t0)) s)"
}
flow_windows_xp

echo "$checks checks, $failures failed; screenshots in $work/shots"
exit $((failures > 0))
