#!/usr/bin/env bash
# The built program as a user starts it: on a virtual X display, with a home
# of its own, driven by the keyboard. Open a small patch with Ctrl+O, switch
# to the 3D monitor with Ctrl+2, take a screenshot, quit with Ctrl+Q; then
# check the window's title and size, that the screenshot is not blank, and
# the settings the program wrote on its way out.
#
# Exit 77 (skipped) when the program or a tool of the X session is missing.
set -u

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

program=${ZOZ_PROGRAM:-}
[ -n "$program" ] && [ -x "$program" ] || skip "no built program in ZOZ_PROGRAM"
for tool in xvfb-run xauth xdotool xwd; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
# ImageMagick by its full path: another program named convert may come first.
magick=/usr/bin/convert
[ -x "$magick" ] || skip "ImageMagick is not installed"

# ---- inside the X session ---------------------------------------------------
if [ "${1:-}" = "--inside" ]; then
  work=$2
  patch=$work/e2e.hpatch
  shot=$work/monitor.png
  log=$work/program.log

  # Waits up to $1 seconds for a visible window named exactly $2; prints its id.
  wait_window() {
    local deadline=$((SECONDS + $1)) id
    while [ $SECONDS -lt "$deadline" ]; do
      id=$(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -n 1)
      [ -n "$id" ] && { echo "$id"; return 0; }
      sleep 0.2
    done
    return 1
  }
  # Gives a window the keyboard: no window manager runs to do it.
  focus() {
    xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
    sleep 0.3
  }

  # xvfb-run starts the command even when its server did not come up (a
  # display whose previous server is still going away); say so to the
  # caller, which tries another display.
  for _ in $(seq 1 50); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
  done
  xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "no X server on $DISPLAY"; exit 3; }

  QT_QPA_PLATFORM=xcb "$program" >"$log" 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null' EXIT

  win=$(wait_window 30 "Holvane ORBA") || { cat "$log"; fail "the main window did not appear"; }
  name=$(xdotool getwindowname "$win")
  [ "$name" = "Holvane ORBA" ] || fail "window title is '$name'"
  size=$(xdotool getwindowgeometry "$win" | sed -n 's/^ *Geometry: *//p')
  [ "$size" = "1420x880" ] || fail "window size is '$size', expected 1420x880"
  # Nothing is written before the user did something.
  [ ! -e "$HOME/.config/Holvane/ZozOziDivodu.conf" ] || fail "the settings were written at start-up"

  # A key sent while a busy machine has not yet given the window its
  # keyboard focus is lost, so each step is tried again until its effect
  # shows, a few times at most.
  dialog=
  for attempt in 1 2 3; do
    focus "$win"
    xdotool key ctrl+o
    dialog=$(wait_window 10 "Select Patch File") && break
  done
  [ -n "$dialog" ] || fail "Ctrl+O opened no file dialog"
  open_dialog() { xdotool search --onlyvisible --name "^Select Patch File\$" >/dev/null 2>&1; }
  for attempt in 1 2 3; do
    focus "$dialog"
    # Whatever an earlier try left in the name field goes first.
    xdotool key ctrl+a BackSpace
    xdotool type --delay 15 "$patch"
    # A completion list may take the first Return.
    for _ in 1 2 3; do
      xdotool key Return
      sleep 1
      open_dialog || break
    done
    open_dialog || break
  done
  open_dialog && fail "the file dialog stayed open"

  # A loaded patch stores the settings at once.
  conf=$HOME/.config/Holvane/ZozOziDivodu.conf
  for _ in $(seq 1 50); do
    grep -q "^lastPath=$patch\$" "$conf" 2>/dev/null && break
    sleep 0.2
  done
  grep -q "^lastPath=$patch\$" "$conf" 2>/dev/null || { cat "$log"; fail "the patch was not loaded"; }

  for attempt in 1 2 3; do
    focus "$win"
    xdotool key ctrl+2
    for _ in $(seq 1 25); do
      grep -q '^viewTab=1$' "$conf" && break
      sleep 0.2
    done
    grep -q '^viewTab=1$' "$conf" && break
  done
  grep -q '^viewTab=1$' "$conf" || fail "Ctrl+2 did not show the 3D monitor"
  sleep 1

  xwd -silent -id "$win" -out "$work/monitor.xwd" || fail "no screenshot"
  "$magick" "$work/monitor.xwd" "$shot" || fail "the screenshot could not be converted"
  colours=$("$magick" "$shot" -format '%k' info:)
  spread=$("$magick" "$shot" -colorspace Gray -format '%[fx:int(standard_deviation*1000)]' info:)
  echo "screenshot: $colours colours, grey spread $spread/1000"
  [ "$colours" -gt 16 ] && [ "$spread" -gt 10 ] || fail "the screenshot is blank ($colours colours)"
  shot_size=$("$magick" "$shot" -format '%wx%h' info:)
  [ "$shot_size" = "1420x880" ] || fail "screenshot size is $shot_size"

  grep -qx "$patch" <(sed -n 's/^patches=//p' "$conf") || fail "the patch is not in the recent list"

  # Emptying the stored file now shows whether the quit writes it again.
  : >"$conf"
  for attempt in 1 2 3; do
    focus "$win" 2>/dev/null
    xdotool key ctrl+q
    for _ in $(seq 1 25); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    kill -0 "$pid" 2>/dev/null || break
  done
  kill -0 "$pid" 2>/dev/null && fail "Ctrl+Q did not end the program"
  wait "$pid"
  code=$?
  trap - EXIT
  [ "$code" -eq 0 ] || { cat "$log"; fail "the program ended with code $code"; }

  grep -q "^lastPath=$patch\$" "$conf" || fail "the patch path was not stored on quit"
  grep -q '^viewTab=1$' "$conf" || fail "the monitor tab was not stored on quit"
  grep -q '^geometry=@ByteArray(' "$conf" || fail "the window geometry was not stored on quit"
  grep -q '^fps=40$' "$conf" || fail "the playback rate was not stored on quit"
  echo "PASS"
  exit 0
fi

# ---- outside: a home and a display of the test's own ------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/zoz-e2e-XXXXXX") || fail "no temporary folder"
keep=0
cleanup() { [ "$keep" -eq 1 ] && echo "kept: $work" || rm -rf "$work"; }
trap cleanup EXIT

export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config
export XDG_DATA_HOME=$HOME/.local/share
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# One group of four RGB LEDs in a row.
cat >"$work/e2e.hpatch" <<'EOF'
{
  "fileFormatVersion": "2.4",
  "projectParams": {"projectName": "E2E", "device": 0, "protocol": 0, "selectedChLimit": 512},
  "corePatchData": [
    {
      "groupName": "Row", "groupId": "{0f8e5a10-2b3c-4d5e-8f90-a1b2c3d4e5f6}", "groupColor": "#3080f0",
      "holvports": [
        {
          "holvportName": "D1", "universe": 0, "subNet": 0, "Net": 0, "PortNo": 1, "targetIP": [10, 0, 0, 9],
          "fixtures": [
            {
              "fixtureName": "Bar", "maxChannelCount": 12, "shapeType": 0, "countX": 4, "countY": 1, "countZ": 1,
              "leds": [
                {"posX": 0, "posY": 0, "posZ": 0, "address": 0, "channels": [1, 2, 3]},
                {"posX": 1, "posY": 0, "posZ": 0, "address": 3, "channels": [1, 2, 3]},
                {"posX": 2, "posY": 0, "posZ": 0, "address": 6, "channels": [1, 2, 3]},
                {"posX": 3, "posY": 0, "posZ": 0, "address": 9, "channels": [1, 2, 3]}
              ]
            }
          ]
        }
      ]
    }
  ],
  "sceneLayout": {
    "ledItems": [
      {"scenePosX": 0, "scenePosY": 0, "rotationAngle": 0, "resizeFactor": 1, "dimX": 4, "dimY": 1, "dimZ": 1,
       "selectedZ": -1, "cornerWarp": [1, 0, 0, 0, 1, 0, 0, 0, 1], "rect": [0, 0, 120, 30],
       "fixIndex": 0, "holvIndex": 0, "grpIndex": 0}
    ]
  }
}
EOF

for attempt in 1 2 3; do
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "${BASH_SOURCE[0]}" --inside "$work"
  code=$?
  [ "$code" -eq 3 ] || break
  sleep 1
done
[ "$code" -eq 0 ] || keep=1
exit "$code"
