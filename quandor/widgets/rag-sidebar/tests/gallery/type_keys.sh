#!/bin/bash
# Under an X server of its own (platform/testkit/con-xvfb): types into the picker's field with xdotool, then
# checks that the list narrowed, in the app's report and in a screenshot: the lower rows of
# the panel, filled before, are blank after. SCREENSHOT names a file to keep the last shot in.
set -u
app="$1"
dir=$(mktemp -d /tmp/quandor-galeria-rag-XXXXXX)
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
"$app" "$dir/estado" > "$dir/log" 2>&1 &
pid=$!
# Until the window shows, or the app ends without one (a search that waits for it would wait
# out the test's timeout after a crash at start).
win=
while [ -z "$win" ] && kill -0 "$pid" 2>/dev/null; do
  win=$(xdotool search --limit 1 --name galeria-rag 2>/dev/null)
  [ -n "$win" ] || sleep 0.1
done
[ -n "$win" ] || { echo "no window"; cat "$dir/log"; exit 1; }
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 1

# The panel sits at x 328, y 24 of the window (left sidebar 304 wide, padding 24); rows from
# y 68, 20 each. Rows 7 to 9 (y 188 to 248, the panel ending at 244) hold names before typing and nothing after "playa"
# (6 matches).
eval "$(xdotool getwindowgeometry --shell "$win")"
desv() {
  convert "$1" -crop "480x48+$((X + 336))+$((Y + 190))" +repage -colorspace gray \
    -format "%[fx:standard_deviation]" info:
}

# Waits (up to 15 s: slow under the sanitizers) until the lower rows show text, or are blank.
esperar() {
  for _ in $(seq 60); do
    import -window root "$dir/$1.png" 2>/dev/null
    d=$(desv "$dir/$1.png")
    awk -v d="$d" -v want="$1" 'BEGIN { exit !(want == "antes" ? d > 0.02 : d < 0.005) }' && break
    sleep 0.25
  done
  echo "$d"
}
antes=$(esperar antes)
xdotool type --delay 80 "playa"
despues=$(esperar despues)
[ -n "${SCREENSHOT:-}" ] && cp "$dir/despues.png" "$SCREENSHOT"

header=$(head -n 1 "$dir/estado")
rows=$(($(wc -l < "$dir/estado") - 1))
fail=0
case "$header" in
  "file picker · 1 / 6 ·"*) ;;
  *) echo "header after typing: '$header'"; fail=1 ;;
esac
[ "$rows" -eq 6 ] || { echo "$rows rows after typing, not 6"; fail=1; }
grep -v "^file picker" "$dir/estado" | grep -qv playa && { echo "a row without 'playa'"; fail=1; }
awk -v a="$antes" -v d="$despues" 'BEGIN { exit !(a > 0.02 && d < 0.005) }' ||
  { echo "lower rows: deviation $antes before, $despues after (want text before, blank after)"; fail=1; }
if [ "$fail" -ne 0 ]; then
  cat "$dir/estado" "$dir/log"
  exit 1
fi
echo "ok: $header"
