#!/bin/bash
# Under an X server of its own (platform/testkit/con-xvfb): types into the field with xdotool, copies and
# pastes through the system clipboard, then checks the text and keeps a screenshot.
set -u
app="$1"
dir=$(mktemp -d /tmp/quandor-campo-XXXXXX)
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
"$app" "$dir/texto" > "$dir/log" 2>&1 &
pid=$!
# Until the window shows, or the app ends without one (a search that waits for it would wait
# out the test's timeout after a crash at start).
win=
while [ -z "$win" ] && kill -0 "$pid" 2>/dev/null; do
  win=$(xdotool search --limit 1 --name campo-prueba 2>/dev/null)
  [ -n "$win" ] || sleep 0.1
done
[ -n "$win" ] || { echo "no window"; cat "$dir/log"; exit 1; }
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 0.5
xdotool type --delay 60 "hola"
sleep 0.2
for k in ctrl+a ctrl+c End ctrl+v; do
  xdotool key --delay 80 "$k"
  sleep 0.2
done
sleep 0.8
got=$(cat "$dir/texto" 2>/dev/null)
import -window root "${SCREENSHOT:-$dir/shot.png}" 2>/dev/null
if [ "$got" != "holahola" ]; then
  echo "the field holds '$got', not 'holahola'"
  cat "$dir/log"
  exit 1
fi
echo "ok: $got"
