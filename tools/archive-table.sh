#!/usr/bin/env bash
# Prints "level size md5 path" for the archive of each corpus file alone, at
# the given levels, as the program writes it when run in a directory that
# holds only that file (stored under its bare name).
#
#   tools/archive-table.sh [-b TOLVY] [-j JOBS] [-l "0 1 2"] [FILE...]
#
# Default: build/tolvy, every file below ../shared/corpus, levels 0 to 8.
# With TOLVY_KERNEL set in the environment, that kernel is used.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/tolvy"; jobs=$(nproc); levels="0 1 2 3 4 5 6 7 8"
while getopts "b:j:l:" o; do
  case $o in b) bin=$(readlink -f "$OPTARG");; j) jobs=$OPTARG;; l) levels=$OPTARG;; *) exit 2;; esac
done
shift $((OPTIND - 1))
corpus="${TOLVY_CORPUS:-$top/../shared/corpus}"
if [ $# -eq 0 ]; then
  mapfile -t files < <(cd "$corpus" && find . -type f ! -name SHA256SUMS ! -name SOURCES.md | sed 's|^\./||' | LC_ALL=C sort)
else
  files=("$@")
fi
one() {  # level path
  local d; d=$(mktemp -d)
  cp "$corpus/$2" "$d/"
  local name; name=$(basename "$2")
  (cd "$d" && "$bin" -"$1" a.tlv "$name" >/dev/null 2>&1) || true
  printf '%s %s %s %s\n' "$1" "$(stat -c %s "$d/a.tlv" 2>/dev/null || echo 0)" \
    "$(md5sum < "$d/a.tlv" 2>/dev/null | cut -c1-32)" "$2"
  rm -rf "$d"
}
export -f one; export bin corpus
for l in $levels; do for f in "${files[@]}"; do printf '%s %s\n' "$l" "$f"; done; done \
  | xargs -P "$jobs" -n 2 bash -c 'one "$0" "$1"' | LC_ALL=C sort -k4,4 -k1,1n
