#!/usr/bin/env bash
# Fails when a source file under src/ includes a header of a layer it may
# not use (see src/README.md):
#   platform    platform
#   primitives  platform, primitives
#   models      platform, primitives, models
#   wrt         platform, wrt
#   driver      everything, but driver/transforms/ (the transforms, which
#               know only bytes) only platform, wrt and driver
# Includes are "layer/..." paths from src/; a quoted include without a
# folder names a file beside the includer.
#
#   tools/check-layers.sh [SRC_DIR]
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/.." && pwd)/src}
allowed() {  # layer of the includer -> layers it may include
  case $1 in
    platform) echo "platform" ;;
    primitives) echo "platform primitives" ;;
    models) echo "platform primitives models" ;;
    wrt) echo "platform wrt" ;;
    driver) echo "platform primitives models wrt driver" ;;
    transforms) echo "platform wrt driver" ;;
    *) echo "" ;;
  esac
}
status=0
checked=0
while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  layer=${rel%%/*}
  case $rel in driver/transforms/*) layer=transforms ;; esac
  if [ "$layer" = "$rel" ]; then continue; fi  # files directly in src/
  ok=$(allowed "$layer")
  if [ -z "$ok" ]; then
    echo "$rel: folder $layer is not a known layer" >&2
    status=1
    continue
  fi
  checked=$((checked + 1))
  while IFS= read -r line; do
    num=${line%%:*}
    inc=$(sed -E 's/^[^"]*"([^"]*)".*/\1/' <<<"${line#*:}")
    case $inc in */*) ;; *) continue ;; esac
    target=${inc%%/*}
    if [ ! -d "$src/$target" ]; then continue; fi  # not a layer path
    if ! grep -qw -- "$target" <<<"$ok"; then
      echo "$rel:$num: $layer may not include $inc" >&2
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' -o -name '*.in' \) -print0)
if [ "$checked" -eq 0 ]; then
  echo "no sources found under $src" >&2
  exit 1
fi
exit $status
