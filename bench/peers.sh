#!/usr/bin/env bash
# tolvy against the general-purpose archivers people use, on the Calgary and
# Canterbury corpora (each as one archive) and the two large files; every
# round trip is checked with cmp. Writes a table (Markdown), the raw figures
# (TSV) and a plot of bits per byte against compression speed (PNG).
#
#   bench/peers.sh [--tolvy BIN] [--corpus DIR] [--out DIR] [--repeat N]
#   bench/peers.sh --report [--out DIR]   table and plot again from results.tsv
#
# Defaults: build/tolvy, ../shared/corpus (or $TOLVY_CORPUS), build/bench-peers,
# one run of each job. With --repeat N every job runs N times and the fastest
# time is kept (memory: the largest peak). The jobs run one at a time, so the
# timings do not disturb each other. See bench/README.md.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tolvy="$top/build/tolvy"
corpus="${TOLVY_CORPUS:-$top/../shared/corpus}"
out="$top/build/bench-peers"
repeat=1
report=0
while [ $# -gt 0 ]; do
  case $1 in
    --tolvy) tolvy=$2; shift 2;;
    --corpus) corpus=$2; shift 2;;
    --out) out=$2; shift 2;;
    --repeat) repeat=$2; shift 2;;
    --report) report=1; shift;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0;;
    *) echo "peers.sh: unknown argument $1" >&2; exit 2;;
  esac
done
mkdir -p "$out"
out=$(readlink -f "$out")
results="$out/results.tsv"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tolvy-peers.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM

measure() {
tolvy=$(readlink -f "$tolvy")
[ -x "$tolvy" ] || { echo "peers.sh: no tolvy binary at $tolvy (make build)" >&2; exit 1; }
[ -d "$corpus/calgary" ] || { echo "peers.sh: no corpus at $corpus" >&2; exit 1; }
case $repeat in ''|*[!0-9]*|0) echo "peers.sh: --repeat needs a positive count" >&2; exit 2;; esac

# tolvy's configurations: "label|options". A threaded configuration is one
# more line here, e.g. "tolvy -5 4 threads|-5 --threads=4".
TOLVY_CONFIGS=(
  "tolvy -1|-1"
  "tolvy -3|-3"
  "tolvy -5|-5"
  "tolvy -8|-8"
)
# The peers: "label|extension|compress command|decompress command", each
# reading standard input and writing standard output, except 7z, which needs
# an archive file ({in} and {arc} are replaced by paths).
PEERS=(
  "gzip -9|gz|gzip -9 -c|gzip -d -c"
  "bzip2 -9|bz2|bzip2 -9 -c|bzip2 -d -c"
  "xz -9e|xz|xz -9e -T1 -c|xz -d -T1 -c"
  "zstd -22|zst|zstd -q --ultra -22 -T1 -c|zstd -q -d -c"
  "brotli -q 11|br|brotli -q 11 -c|brotli -d -c"
  "7z PPMd|7z|7z a -bd -bso0 -bsp0 -t7z -m0=PPMd -mmt=1 {arc} {in}|7z e -bd -bso0 -bsp0 -so {arc}"
)

# Debian packages of the tools this needs, installed when missing.
need=()
for pair in gzip:gzip bzip2:bzip2 xz:xz-utils zstd:zstd brotli:brotli 7z:p7zip-full \
    gnuplot:gnuplot-nox tar:tar; do
  command -v "${pair%%:*}" >/dev/null || need+=("${pair#*:}")
done
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi


inputs=(calgary canterbury bible.txt world192.txt)
# The inputs: a set is its files in a folder (tolvy archives them all at
# once) and, for the peers, one tar of them; a large file is itself.
for set in calgary canterbury; do
  mkdir -p "$scratch/in/$set"
  cp "$corpus/$set"/* "$scratch/in/$set/"
  (cd "$scratch/in/$set" && LC_ALL=C tar --sort=name --owner=0 --group=0 --numeric-owner \
     --mtime=@0 --format=ustar -cf "$scratch/in/$set.tar" -- *)
done
for f in bible.txt world192.txt; do
  mkdir -p "$scratch/in/$f.d"
  cp "$corpus/large/$f" "$scratch/in/$f.d/$f"
done
# Total size of each input's files, taken before any run (tolvy writes its
# dictionary file into the folder it runs in).
declare -A size
for input in "${inputs[@]}"; do
  case $input in
    *.txt) size[$input]=$(stat -c %s "$scratch/in/$input.d/$input");;
    *) size[$input]=$(cat "$scratch/in/$input"/* | wc -c);;
  esac
done
peerInput() {  # input -> the one file the peers compress
  case $1 in *.txt) echo "$scratch/in/$1.d/$1";; *) echo "$scratch/in/$1.tar";; esac
}

# run DIR STDIN STDOUT CMD... : runs CMD in DIR; sets secs (wall clock) and kb
# (peak resident set, GNU time). Fails the benchmark when CMD fails.
run() {
  local dir=$1 in=$2 o=$3; shift 3
  local t0 t1
  t0=$(date +%s%N)
  if ! (cd "$dir" && /usr/bin/time -f %M -o "$scratch/rss" "$@" < "$in" > "$o" 2> "$scratch/err"); then
    echo "peers.sh: failed: $*" >&2; tail -20 "$scratch/err" >&2; exit 1
  fi
  t1=$(date +%s%N)
  secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
  kb=$(tail -1 "$scratch/rss")
}
# best SECS KB: keeps the fastest time and the largest peak over repeats.
best() {
  if [ -z "$bestSecs" ] || awk -v a="$1" -v b="$bestSecs" 'BEGIN { exit !(a < b) }'; then bestSecs=$1; fi
  if [ -z "$bestKb" ] || [ "$2" -gt "$bestKb" ]; then bestKb=$2; fi
}

printf 'input\tinput_bytes\tprogram\tbytes\tcomp_s\tdecomp_s\tcomp_kb\tdecomp_kb\n' > "$results"
record() {  # input bytes program size cs ds ckb dkb
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >> "$results"
  awk -v p="$3" -v n="$2" -v s="$4" -v c="$5" -v d="$6" 'BEGIN {
    printf "  %-14s %10d bytes  %6.3f bpb  %9.0f KB/s  %9.0f KB/s\n", p, s, s * 8 / n, n / 1024 / c, n / 1024 / d }'
}

echo "tolvy: $tolvy ($("$tolvy" --version 2>/dev/null | head -1))"
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) logical CPUs"
echo "results: $out"
for input in "${inputs[@]}"; do
  n=${size[$input]}
  echo "== $input ($n bytes)"
  case $input in *.txt) src="$scratch/in/$input.d"; names=("$input");;
    *) src="$scratch/in/$input"; mapfile -t names < <(cd "$src" && ls);; esac
  for config in "${TOLVY_CONFIGS[@]}"; do
    label=${config%%|*}; read -r -a opts <<< "${config#*|}"
    bestSecs=""; bestKb=""; dSecs=""; dKb=""
    for ((r = 0; r < repeat; ++r)); do
      rm -f "$scratch/a.tlv"
      run "$src" /dev/null /dev/null "$tolvy" --quiet "${opts[@]}" "$scratch/a.tlv" "${names[@]}"
      best "$secs" "$kb"
    done
    cs=$bestSecs; ckb=$bestKb; bestSecs=""; bestKb=""
    for ((r = 0; r < repeat; ++r)); do
      rm -rf "$scratch/x"; mkdir "$scratch/x"
      run "$scratch/x" /dev/null /dev/null "$tolvy" --quiet "$scratch/a.tlv"
      best "$secs" "$kb"
    done
    for f in "${names[@]}"; do cmp "$src/$f" "$scratch/x/$f"; done
    record "$input" "$n" "$label" "$(stat -c %s "$scratch/a.tlv")" "$cs" "$bestSecs" "$ckb" "$bestKb"
  done
  pin=$(peerInput "$input")
  for peer in "${PEERS[@]}"; do
    IFS='|' read -r label ext ccmd dcmd <<< "$peer"
    arc="$scratch/a.$ext"
    ccmd=${ccmd//\{in\}/$pin}; ccmd=${ccmd//\{arc\}/$arc}; dcmd=${dcmd//\{arc\}/$arc}
    read -r -a cargs <<< "$ccmd"; read -r -a dargs <<< "$dcmd"
    bestSecs=""; bestKb=""
    for ((r = 0; r < repeat; ++r)); do
      rm -f "$arc"
      if [[ $ccmd == *"$arc"* ]]; then
        run "$scratch" /dev/null /dev/null "${cargs[@]}"
      else
        run "$scratch" "$pin" "$arc" "${cargs[@]}"
      fi
      best "$secs" "$kb"
    done
    cs=$bestSecs; ckb=$bestKb; bestSecs=""; bestKb=""
    for ((r = 0; r < repeat; ++r)); do
      if [[ $dcmd == *"$arc"* ]]; then
        run "$scratch" /dev/null "$scratch/back" "${dargs[@]}"
      else
        run "$scratch" "$arc" "$scratch/back" "${dargs[@]}"
      fi
      best "$secs" "$kb"
    done
    cmp "$pin" "$scratch/back"
    rm -f "$scratch/back"
    record "$input" "$n" "$label" "$(stat -c %s "$arc")" "$cs" "$bestSecs" "$ckb" "$bestKb"
  done
done

}

if [ $report -eq 0 ]; then
  measure
else
  [ -f "$results" ] || { echo "peers.sh: no $results to report on" >&2; exit 1; }
fi

# The table: one block of rows per input.
awk -F'\t' 'function group(x,   s) { s = sprintf("%.0f", x); while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", s); return s }
  BEGIN { print "| input, program | bytes | bits per byte | compress KB/s | decompress KB/s | compress peak MB | decompress peak MB |"
          print "|---|---:|---:|---:|---:|---:|---:|" }
  NR == 1 { next }
  { if ($1 != last) { printf "| **%s** (%s bytes) | | | | | | |\n", $1, group($2); last = $1 }
    printf "| %s | %s | %.3f | %s | %s | %.0f | %.0f |\n", $3, group($4), $4 * 8 / $2,
      group($2 / 1024 / $5), group($2 / 1024 / $6), $7 / 1024, $8 / 1024 }' "$results" > "$out/table.md"
cat "$out/table.md"

# The plot: one panel per input, bits per byte against compression speed.
mapfile -t inputs < <(awk -F'\t' 'NR > 1 && !seen[$1]++ { print $1 }' "$results")
declare -A size
for input in "${inputs[@]}"; do
  size[$input]=$(awk -F'\t' -v i="$input" '$1 == i { print $2; exit }' "$results")
  awk -F'\t' -v i="$input" '$1 == i && $3 ~ /^tolvy/ { l = $3; sub(/^tolvy /, "", l); print $2 / 1024 / $5, $4 * 8 / $2, "\"" l "\"" }' \
    "$results" > "$scratch/$input.tolvy"
  awk -F'\t' -v i="$input" 'BEGIN { at["zstd -22"] = "above"; at["xz -9e"] = "right"; at["brotli -q 11"] = "left" }
    $1 == i && $3 !~ /^tolvy/ { print $2 / 1024 / $5, $4 * 8 / $2, "\"" $3 "\"", ($3 in at ? at[$3] : "below") }' \
    "$results" > "$scratch/$input.peers"
done
{
  echo "set terminal pngcairo size 1400,1000 font 'DejaVu Sans,11'"
  echo "set output '$out/bench-peers.png'"
  echo "set multiplot layout 2,2 title 'Bits per byte against compression speed (one core; lower and further right is better)' font ',13'"
  echo "at(c, where) = strcol(c) eq where ? strcol(3) : ''"
  echo "set logscale x"
  echo "set xrange [50:50000]"
  echo "set format x '%g'"
  echo "set xlabel 'compression speed, KB/s (log scale)'"
  echo "set ylabel 'bits per byte'"
  echo "set grid xtics ytics mxtics"
  echo "set key bottom right box opaque samplen 2"
  echo "set offsets 0, 0, graph 0.08, graph 0.08"
  for input in "${inputs[@]}"; do
    echo "set title '$input ($(echo "${size[$input]}" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta') bytes)'"
    echo "plot '$scratch/$input.tolvy' using 1:2 with linespoints lw 2 pt 7 ps 1.3 lc rgb '#c0392b' title 'tolvy, by level', \\"
    echo "     '' every 2 using 1:2:3 with labels offset char 0,1.1 tc rgb '#c0392b' notitle, \\"
    echo "     '' every 2::1 using 1:2:3 with labels offset char 0,-1.1 tc rgb '#c0392b' notitle, \\"
    echo "     '$scratch/$input.peers' using 1:2 with points pt 5 ps 1.2 lc rgb '#2c3e50' title 'other archivers', \\"
    echo "     '' using 1:2:(at(4, 'below')) with labels offset char 0,-1.1 tc rgb '#2c3e50' notitle, \\"
    echo "     '' using 1:2:(at(4, 'above')) with labels offset char 0,1.1 tc rgb '#2c3e50' notitle, \\"
    echo "     '' using 1:2:(at(4, 'left')) with labels right offset char -1,0 tc rgb '#2c3e50' notitle, \\"
    echo "     '' using 1:2:(at(4, 'right')) with labels left offset char 1,0 tc rgb '#2c3e50' notitle"
  done
  echo "unset multiplot"
} > "$scratch/plot.gp"
gnuplot "$scratch/plot.gp"
echo "plot: $out/bench-peers.png"
