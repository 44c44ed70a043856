#!/usr/bin/env bash
# Drives the real quillon binary on an X server with real key and mouse
# events, then checks the file system and the stored settings.
#
#   main-window.sh QUILLON_BINARY   (run inside xvfb-run; needs xdotool and xwininfo)
#
# Without a window manager the keyboard goes to the window that xdotool
# focuses; keys are sent with XTEST to whatever window holds the focus.
set -uo pipefail

binary=${1:?usage: main-window.sh QUILLON_BINARY}
for tool in xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no X display"; exit 77; }

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/quillon.log" ] && sed 's/^/quillon: /' "$work/quillon.log" >&2
  exit 1
}

# Polls a condition for up to $2 seconds (default 10). Every step waits on
# what it changes; nothing waits a fixed time for the program to catch up.
wait_for() {
  local condition=$1 seconds=${2:-10} i
  for ((i = 0; i < seconds * 20; i++)); do
    eval "$condition" && return 0
    sleep 0.05
  done
  return 1
}

key() { xdotool key --delay 60 "$@"; }
# The size of a window as "width height".
window_size() { xwininfo -id "$1" | awk '/Width/{w=$NF} /Height/{h=$NF} END{print w, h}'; }

export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$HOME/run
export QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/Quillon" && chmod 700 "$XDG_RUNTIME_DIR"

left=$work/left right=$work/right
mkdir -p "$left" "$right"
echo a > "$left/a.txt"
echo b > "$left/b.txt"
echo r > "$right/r.txt"
settings=$XDG_CONFIG_HOME/Quillon/Quillon.ini
cat > "$settings" <<INI
[General]
didShowOnboarding.v1=true
workspaceSession.v1="{\"activeSide\":\"left\",\"leftPane\":{\"folderPaths\":[\"$left\"],\"activeTabIndex\":0},\"rightPane\":{\"folderPaths\":[\"$right\"],\"activeTabIndex\":0}}"
INI

"$binary" >"$work/quillon.log" 2>&1 &
pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quillon$' | head -1)
[ -n "$window" ] || fail "the main window did not appear"
xdotool windowfocus --sync "$window" || fail "cannot focus the main window"
wait_for '[ "$(xdotool getwindowfocus)" = "$window" ]' 5 || fail "the main window did not take the focus"

# Both panes list: the left pane's second row copies to the right, the
# right pane's last row copies to the left. Space on that row first: its
# preview proves that the listing is in and the cursor is on a.txt (keys that
# came before the listing are asked again); Space again closes it.
preview_shown() { xdotool search --onlyvisible --name '^a\.txt$' >/dev/null; }
for ((try = 0; try < 10; try++)); do
  preview_shown && break
  key Home Down space
  wait_for preview_shown 2 && break
done
preview_shown || fail "Space showed no preview of a.txt"
key space
wait_for '! preview_shown' 5 || fail "Space did not close the preview"
# The keys go to the main window only once it has the focus back.
wait_for '[ "$(xdotool getwindowfocus)" = "$window" ]' 5 || fail "the main window did not take the focus back"
key F5
wait_for '[ -f "$right/a.txt" ]' || fail "F5 did not copy a.txt from the left pane"
[ -f "$left/a.txt" ] || fail "the copy removed its source"
key Tab
wait_for 'grep -q "activeSide.....right" "$settings"' 5 || fail "Tab did not store the right pane as active"
key End F5
wait_for '[ -f "$left/r.txt" ]' || fail "F5 did not copy r.txt from the right pane"

# A click into the left pane makes it active again.
read -r wx wy ww wh < <(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width/{w=$NF} /Height/{h=$NF} END{print x, y, w, h}')
xdotool mousemove --sync $((wx + ww / 4)) $((wy + wh / 2)) click 1
wait_for 'grep -q "activeSide.....left" "$settings"' 5 || fail "a click did not make the left pane active"
xdotool windowfocus --sync "$window"

# F7, "x", Return: a new folder.
key F7
wait_for 'xdotool search --onlyvisible --name "^New Folder$" >/dev/null' 5 || fail "F7 showed no naming sheet"
xdotool type --delay 60 x
key Return
wait_for '[ -d "$left/x" ]' || fail "F7 x Return did not create the folder"
wait_for '! xdotool search --onlyvisible --name "^New Folder$" >/dev/null' 5 || fail "the naming sheet stayed open"
xdotool windowfocus --sync "$window"

# F8 on b.txt (filtered to it, typed straight into the pane): Return and Esc
# trash nothing; the dialog's button does.
xdotool type --delay 80 b.t
key Home Down F8
title='^Move 1 item to the Trash\?$'
dialog=$(timeout 5 xdotool search --sync --onlyvisible --name "$title" | head -1)
[ -n "$dialog" ] || fail "F8 showed no trash confirmation"
xdotool windowfocus --sync "$dialog"
# Return, then Esc: the dialog takes keys in order, so once Esc has closed it,
# Return has been handled. Had Return trashed, the file would be gone by the
# time the second F8 asks for it, and the Trash would hold it twice at the end.
key Return Escape
wait_for '! xdotool search --onlyvisible --name "$title" >/dev/null' 5 || fail "Esc did not close the trash dialog"
[ -f "$left/b.txt" ] || fail "Return or Esc trashed the file"
[ -z "$(ls -A "$XDG_DATA_HOME/Trash/files" 2>/dev/null)" ] || fail "something reached the Trash after Return and Esc"

xdotool windowfocus --sync "$window"
key F8
dialog=$(timeout 5 xdotool search --sync --onlyvisible --name "$title" | head -1)
[ -n "$dialog" ] || fail "the second F8 showed no trash confirmation"
# "Move to Trash" is the trailing button of the bottom row.
read -r dx dy dw dh < <(xwininfo -id "$dialog" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width/{w=$NF} /Height/{h=$NF} END{print x, y, w, h}')
xdotool mousemove --sync $((dx + dw - 70)) $((dy + dh - 36)) click 1
wait_for '[ ! -e "$left/b.txt" ]' || fail "Move to Trash did not trash b.txt"
[ -f "$XDG_DATA_HOME/Trash/files/b.txt" ] || fail "b.txt is not in the freedesktop Trash"
grep -q "^Path=" "$XDG_DATA_HOME/Trash/info/b.txt.trashinfo" || fail "b.txt has no trash info"

# The window cannot be made smaller than its minimum size.
xdotool windowsize --sync "$window" 300 300 2>/dev/null || xdotool windowsize "$window" 300 300
big_enough() { read -r ww wh < <(window_size "$window"); [ "$ww" -ge 640 ] && [ "$wh" -ge 430 ]; }
wait_for big_enough 5 || fail "the window shrank to $(window_size "$window" | tr ' ' x)"

# Ctrl+Q quits; the stored session names both folders.
xdotool windowfocus --sync "$window"
key ctrl+q
wait_for '! kill -0 "$pid" 2>/dev/null' 10 || fail "Ctrl+Q did not quit"
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || fail "quillon exited with status $status"
grep -q "$left" "$settings" && grep -q "$right" "$settings" || fail "the stored session lost a pane's folder"
# Only the button trashed, once.
[ "$(ls -A "$XDG_DATA_HOME/Trash/files")" = b.txt ] || fail "the Trash holds $(ls -A "$XDG_DATA_HOME/Trash/files" | tr '\n' ' ')"
echo "PASS"
