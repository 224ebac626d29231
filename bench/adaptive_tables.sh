#!/bin/bash
# Archives each named file alone, once per level and variant, six at a
# time, and prints "SET LEVEL VARIANT BYTES NAME" per archive.
#
#   bench/adaptive_tables.sh BUILD_DIR RUN_DIR OUT_DIR "LEVELS" "VARIANTS" SET:NAMES_FILE...
#
# Names are relative to RUN_DIR, which is also the current directory of
# every run (the program writes its dictionary file there). VARIANTS, from
# adaptive_table: format adaptive 0 2 4; and "base": the program BASE (an
# environment variable, default /work/base/build/tolvy) with --adaptive.
set -euo pipefail
build=$(cd "$1" && pwd) run=$2 levels=$4 variants=$5
mkdir -p "$3"
out=$(cd "$3" && pwd)
shift 5

base=${BASE:-/work/base/build/tolvy}
export build out base
job() {
  local set=$1 level=$2 variant=$3 index=$4 name=$5
  local archive="$out/$set.$level.$variant.$index.tlv"
  if [ "$variant" = base ]; then
    "$base" --adaptive --quiet "-$level" "$archive" "$name" > /dev/null
  else
    "$build/adaptive_table" "$level" "$variant" format "$archive" --name "$name" > /dev/null 2>&1
  fi
  echo "$set $level $variant $(stat -c %s "$archive") $name"
  rm -f "$archive"
}
export -f job
# Each argument is SET:LISTFILE; the list file's path is made absolute
# before the cd below.
sets=(); for arg in "$@"; do sets+=("${arg%%:*}:$(realpath "${arg#*:}")"); done
cd "$run"
for entry in "${sets[@]}"; do
  set=${entry%%:*} list=${entry#*:}
  i=0
  while IFS= read -r name; do
    i=$((i + 1))
    for level in $levels; do
      for variant in $variants; do printf '%s\0%s\0%s\0%s\0%s\0' "$set" "$level" "$variant" "$i" "$name"; done
    done
  done < "$list"
done | xargs -0 -n 5 -P 6 bash -c 'job "$@"' _
