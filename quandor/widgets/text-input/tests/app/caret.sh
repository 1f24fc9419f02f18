#!/bin/bash
# Under an X server of its own (platform/testkit/con-xvfb): the focused field's caret, which this painter draws on
# every frame (it does not blink), read off a screenshot. Plain: the caret stands at the start of
# the empty field. "recortado": the field lies partly below the panel that clips it, and the
# caret shows above the panel's edge only. SCREENSHOT names a file to keep the screen in.
set -u
app="$1"
modo="${2:-}"
dir=$(mktemp -d /tmp/quandor-caret-XXXXXX)
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
"$app" "$dir/texto" $modo > "$dir/log" 2>&1 &
pid=$!
# Until the window shows, or the app ends without one (a search that waits for it would wait
# out the test's timeout after a crash at start).
win=
while [ -z "$win" ] && kill -0 "$pid" 2>/dev/null; do
  win=$(xdotool search --limit 1 --name campo-prueba 2>/dev/null)
  [ -n "$win" ] || sleep 0.1
done
[ -n "$win" ] || { echo "no window"; cat "$dir/log"; exit 1; }
ox=$(xwininfo -id "$win" | sed -n 's/.*Absolute upper-left X: *//p')
oy=$(xwininfo -id "$win" | sed -n 's/.*Absolute upper-left Y: *//p')
shot="${SCREENSHOT:-$dir/shot.png}"
# The red channel of window pixel (x, y).
rojo() { convert "$shot" -format "%[fx:int(255*p{$(($1 + ox)),$(($2 + oy))}.r)]" info:; }
# The field's content box starts 2 px inside its frame at (20, 20 + margin); the caret is the
# 1.5 px column 10 px further in, 16 px tall about the box's middle.
if [ "$modo" = recortado ]; then
  arriba=44 abajo=53   # the panel clips at y 50; the caret spans 39 to 55
else
  arriba=30 abajo=44   # the caret spans 29 to 45
fi
for i in $(seq 1 40); do
  import -window root "$shot" 2>/dev/null
  [ "$(rojo 32 $arriba)" -gt 180 ] && break
  sleep 0.25
done
a=$(rojo 32 $arriba)
b=$(rojo 32 $abajo)
fondo=$(rojo 380 $abajo)
echo "caret column at y=$arriba: $a, at y=$abajo: $b, background beside: $fondo"
[ "$a" -gt 180 ] || { echo "no caret where the field shows"; cat "$dir/log"; exit 1; }
if [ "$modo" = recortado ]; then
  [ "$b" -le $((fondo + 8)) ] || { echo "the caret shows below the panel that clips the field"; exit 1; }
else
  [ "$b" -gt 180 ] || { echo "the caret is shorter than 16 px"; exit 1; }
fi
echo ok
