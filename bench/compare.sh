#!/usr/bin/env bash
# Speed of two or more tolvy binaries on the same files, for A/B checks of
# a change (archives must not change, so they are compared too).
#
#   bench/compare.sh [-l LEVEL] [-r ROUNDS] [-c CPU] BIN... -- FILE...
#
# Each round compresses the files into one archive with every binary, then
# extracts every archive in a fresh directory, one run at a time, all pinned
# to the same CPU (taskset), the binaries' order rotated from round to
# round, so that a shared and noisy machine disturbs them alike. Printed:
# whether each archive equals the first binary's, and per binary the median
# wall-clock and CPU (user + system) seconds and the first binary's median
# over this one's (above 1: faster). Defaults: level 5, 5 rounds, CPU 1.
set -euo pipefail
level=5; rounds=5; cpu=1
while getopts "l:r:c:" o; do
  case $o in l) level=$OPTARG;; r) rounds=$OPTARG;; c) cpu=$OPTARG;; *) exit 2;; esac
done
shift $((OPTIND - 1))
bins=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do bins+=("$(readlink -f "$1")"); shift; done
[ $# -gt 0 ] && shift
if [ ${#bins[@]} -lt 1 ] || [ $# -lt 1 ]; then
  echo "usage: bench/compare.sh [-l LEVEL] [-r ROUNDS] [-c CPU] BIN... -- FILE..." >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
cp "$@" "$work/src/"
mapfile -t names < <(cd "$work/src" && ls)
nb=${#bins[@]}
timed() {  # output-file dir command...
  local out=$1 dir=$2; shift 2
  (cd "$dir" && /usr/bin/time -f "%e %U %S" -o "$out" taskset -c "$cpu" "$@" >/dev/null)
}
for r in $(seq "$rounds"); do
  for mode in compress extract; do
    for j in $(seq 0 $((nb - 1))); do
      k=$(( (j + r) % nb )); d="$work/$k"; mkdir -p "$d"
      if [ $mode = compress ]; then
        rm -f "$d/a.tlv"
        timed "$d/t" "$work/src" "${bins[$k]}" "-$level" "$d/a.tlv" "${names[@]}"
      else
        rm -rf "$d/x"; mkdir "$d/x"
        timed "$d/t" "$d/x" "${bins[$k]}" "$d/a.tlv"
      fi
      awk -v m=$mode -v k="$k" '{ printf "%s %d %s %.2f\n", m, k, $1, $2 + $3 }' "$d/t" >> "$work/log"
    done
  done
done
for k in $(seq 1 $((nb - 1))); do
  if cmp -s "$work/0/a.tlv" "$work/$k/a.tlv"; then echo "${bins[$k]}: archive identical"
  else echo "${bins[$k]}: ARCHIVE DIFFERS"; fi
done
python3 - "$work/log" "${bins[@]}" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
bins = sys.argv[2:]
for mode in ("compress", "extract"):
    for col, name in ((2, "wall"), (3, "cpu")):
        med = [statistics.median(float(r[col]) for r in rows if r[0] == mode and int(r[1]) == k)
               for k in range(len(bins))]
        print(f"{mode:8} {name:4}  " + "  ".join(f"{b}: {m:.2f} s ({med[0] / m:.3f})" for b, m in zip(bins, med)))
PY
