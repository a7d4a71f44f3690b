#!/usr/bin/env bash
# How the program starts from its command line: "--apply-update" with two
# folders runs only the install step, without any display, and reports by its
# exit code; every other command line starts the window and its event loop.
set -u
program="${ZOZ_PROGRAM:?ZOZ_PROGRAM names the built program}"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
failures=0

check() { # name expected actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected $2, got $3"
    failures=$((failures + 1))
  else
    echo "PASS: $1"
  fi
}

# No display at all: a widget would abort the program before the install step.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
  "$program" --apply-update "$home/no-such-source" "$home/no-such-target" >/dev/null 2>&1
check "install step that fails, without a display" 1 $?

env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
  "$program" first --apply-update "$home/a" "$home/b" "$home/c" >/dev/null 2>&1
check "install step with arguments around the switch" 1 $?

# Not the switch: the window starts and runs until it is stopped here.
for args in "--apply-update" "--apply-update only-one" "--APPLY-UPDATE $home/a $home/b"; do
  # shellcheck disable=SC2086
  QT_QPA_PLATFORM=offscreen timeout 3 "$program" $args >/dev/null 2>&1
  check "normal start for: $args" 124 $?
done
[ -e "$home/a" ] || [ -e "$home/b" ] && { echo "FAIL: a normal start touched the folders"; failures=$((failures + 1)); }

exit $((failures > 0))
