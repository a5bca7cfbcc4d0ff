#!/usr/bin/env bash
# Checks the built program folder: the channels library needs no Qt Widgets or Gui, and
# it alone defines its code, so the program, the app module and the plug-in share one
# copy of its state (a copy linked into another object would define the same symbols).
set -euo pipefail
out=$1
channels="$out/libmarrowvane_channels.so"
status=0

needed=$(readelf -d "$channels" | grep NEEDED || true)
if grep -q -E 'Qt6(Widgets|Gui)' <<<"$needed"; then
  echo "libmarrowvane_channels.so needs Qt Widgets or Gui:"
  echo "$needed"
  status=1
fi

own=$(nm -D --defined-only "$channels" | awk '$2 ~ /^[TDBR]$/ && $3 ~ /marrowvane/ {print $3}' | sort -u)
if [ -z "$own" ]; then
  echo "libmarrowvane_channels.so defines no symbols of its own"
  exit 1
fi
while IFS= read -r -d '' object; do
  [ "$object" = "$channels" ] && continue
  readelf -h "$object" >/dev/null 2>&1 || continue
  case "$(basename "$object")" in libonnxruntime*) continue ;; esac
  # The whole symbol table: a copy linked in with hidden visibility shows only there.
  copies=$(comm -12 <(echo "$own") <(nm --defined-only "$object" 2>/dev/null |
    awk '$2 ~ /^[TtDdBbRr]$/ {print $3}' | sort -u))
  if [ -n "$copies" ]; then
    echo "$object holds its own copy of the channels code:"
    c++filt <<<"$copies" | sed -n 1,5p
    status=1
  fi
done < <(find "$out" -type f \( -name '*.so*' -o -perm -u+x \) -print0)
exit $status
