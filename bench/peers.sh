#!/usr/bin/env bash
# tolvy against the general-purpose archivers people use, on the Calgary and
# Canterbury corpora (each as one archive) and the two large files; every
# round trip is checked with cmp. Writes a table (Markdown), the raw figures
# (TSV) and a plot of bits per byte against compression speed (PNG). Each
# job's wall-clock and CPU (user + system, all threads) seconds are kept; the
# threaded rows (tolvy --threads, xz and zstd -T0, 7z -mmt=on) show what the
# other cores buy. A tolvy that refuses an option gets "n/a" in its rows.
#
#   bench/peers.sh [--tolvy BIN] [--corpus DIR] [--out DIR] [--repeat N]
#   bench/peers.sh --report [--out DIR]   table and plot again from results.tsv
#
# Defaults: build/tolvy, ../shared/corpus (or $TOLVY_CORPUS), build/bench-peers,
# one run of each job. With --repeat N every job runs N times and the fastest
# time is kept, with that run's CPU time (memory: the largest peak). The jobs
# run one at a time, so the timings do not disturb each other. See
# bench/README.md.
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
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0;;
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

# tolvy's configurations: "label|threads|create options|extract options".
# threads is what the row asks for: 1, a count, or "all" (one per available
# core); it sorts the rows into the plot's one-thread and threaded series.
TOLVY_CONFIGS=(
  "tolvy -1|1|-1|"
  "tolvy -3|1|-3|"
  "tolvy -5|1|-5|"
  "tolvy -8|1|-8|"
  "tolvy -5 --threads=4|4|-5 --threads=4|--threads=4"
  "tolvy -5 --threads=0|all|-5 --threads=0|--threads=0"
)
# The peers: "label|threads|extension|compress command|decompress command",
# each reading standard input and writing standard output, except 7z, which
# needs an archive file ({in} and {arc} are replaced by paths). The threaded
# rows are each program's own multi-threaded mode at the one-thread row's
# level; xz and zstd cut their input into blocks of several times the window
# (far more than these inputs at -9e and -22), so they gain little here, and
# zstd decodes on one thread whatever -T says.
PEERS=(
  "gzip -9|1|gz|gzip -9 -c|gzip -d -c"
  "bzip2 -9|1|bz2|bzip2 -9 -c|bzip2 -d -c"
  "xz -9e|1|xz|xz -9e -T1 -c|xz -d -T1 -c"
  "xz -9e -T0|all|xz|xz -9e -T0 -c|xz -d -T0 -c"
  "zstd -22|1|zst|zstd -q --ultra -22 -T1 -c|zstd -q -d -c"
  "zstd -22 -T0|all|zst|zstd -q --ultra -22 -T0 -c|zstd -q -d -c"
  "brotli -q 11|1|br|brotli -q 11 -c|brotli -d -c"
  "7z PPMd|1|7z|7z a -bd -bso0 -bsp0 -t7z -m0=PPMd -mmt=1 {arc} {in}|7z e -bd -bso0 -bsp0 -so {arc}"
  "7z LZMA2 -mmt=on|all|7z|7z a -bd -bso0 -bsp0 -t7z -m0=LZMA2 -mx=5 -mmt=on {arc} {in}|7z e -bd -bso0 -bsp0 -mmt=on -so {arc}"
)

# Debian packages of the tools this needs, installed when missing. A peer
# whose program is still missing afterwards (no apt, no sudo) is left out
# with a note; the tools of the measurement itself are required.
need=()
for pair in gzip:gzip bzip2:bzip2 xz:xz-utils zstd:zstd brotli:brotli 7z:p7zip-full \
    gnuplot:gnuplot-nox tar:tar; do
  command -v "${pair%%:*}" >/dev/null || need+=("${pair#*:}")
done
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  { $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"; } ||
    echo "peers.sh: could not install ${need[*]}; going on without what is missing" >&2
fi
for tool in tar gnuplot /usr/bin/time; do
  command -v "$tool" >/dev/null ||
    { echo "peers.sh: $tool is needed (Debian: tar, gnuplot-nox, time)" >&2; exit 1; }
done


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

# run DIR STDIN STDOUT CMD... : runs CMD in DIR; sets secs (wall clock), cpu
# (user + system seconds of CMD and all its threads and children) and kb (peak
# resident set, GNU time). Fails the benchmark when CMD fails.
# The CPU time is the subshell's children's, from bash's times (getrusage,
# milliseconds; GNU time's %U and %S have only hundredths): a fresh subshell
# starts from zero, and its only children are GNU time and, through it, CMD.
run() {
  local dir=$1 in=$2 o=$3; shift 3
  local t0 t1
  t0=$(date +%s%N)
  if ! (cd "$dir" && /usr/bin/time -f %M -o "$scratch/rss" "$@" < "$in" > "$o" 2> "$scratch/err"
        status=$?; times > "$scratch/cpu"; exit $status); then
    echo "peers.sh: failed: $*" >&2; tail -20 "$scratch/err" >&2; exit 1
  fi
  t1=$(date +%s%N)
  secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
  kb=$(tail -1 "$scratch/rss")
  # times: the shell's own "user system" line, then its children's, each as
  # XmY.ZZZs (a decimal comma in some locales).
  cpu=$(awk 'function sec(t, a) { gsub(/,/, ".", t); sub(/s$/, "", t); split(t, a, "m"); return a[1] * 60 + a[2] }
    NR == 2 { printf "%.3f", sec($1) + sec($2) }' "$scratch/cpu")
}
# best SECS KB CPU: keeps the fastest time with that run's CPU time, and the
# largest peak over repeats.
best() {
  if [ -z "$bestSecs" ] || awk -v a="$1" -v b="$bestSecs" 'BEGIN { exit !(a < b) }'; then
    bestSecs=$1; bestCpu=$3
  fi
  if [ -z "$bestKb" ] || [ "$2" -gt "$bestKb" ]; then bestKb=$2; fi
}

# comp_cpu_s, decomp_cpu_s and threads come last, so that --report still
# reads a results.tsv from before them (their cells then show n/a).
printf 'input\tinput_bytes\tprogram\tbytes\tcomp_s\tdecomp_s\tcomp_kb\tdecomp_kb\tcomp_cpu_s\tdecomp_cpu_s\tthreads\n' > "$results"
record() {  # input bytes program size cs ds ckb dkb ccpu dcpu threads ("n/a" from size on: not run)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >> "$results"
  awk -v p="$3" -v n="$2" -v s="$4" -v c="$5" -v d="$6" -v cc="$9" -v dc="${10}" 'BEGIN {
    if (s == "n/a") { printf "  %-22s n/a\n", p; exit }
    printf "  %-22s %10d bytes %6.3f bpb  compress %9.0f KB/s %8.3f s CPU %8.3f s  decompress %9.0f KB/s %8.3f s CPU %8.3f s\n",
      p, s, s * 8 / n, n / 1024 / c, c, cc, n / 1024 / d, d, dc }'
}

# refused ERRFILE: whether tolvy turned an option down as one it does not know
# (a build from before that option), as opposed to failing at its work.
refused() { grep -qiE 'unrecogni[sz]ed|unknown option|invalid option' "$1"; }
# tolvyTakes "CREATE OPTIONS" "EXTRACT OPTIONS": a round trip of one small
# file with them; false when tolvy refuses one of them, and any other failure
# stops the benchmark, as in the measured runs.
tolvyTakes() {
  local p="$scratch/probe" c x
  read -r -a c <<< "$1"; read -r -a x <<< "$2"
  rm -rf "$p"; mkdir -p "$p/in" "$p/x"
  printf 'a small file to try the options on\n' > "$p/in/f"
  if ! (cd "$p/in" && "$tolvy" --quiet "${c[@]}" "$p/a.tlv" f) > /dev/null 2> "$p/err" ||
     ! (cd "$p/x" && "$tolvy" --quiet "${x[@]}" "$p/a.tlv") > /dev/null 2> "$p/err"; then
    refused "$p/err" && { refusal=$(head -1 "$p/err"); return 1; }
    echo "peers.sh: failed: tolvy $1 (create), tolvy $2 (extract) on a small file" >&2
    tail -20 "$p/err" >&2; exit 1
  fi
  cmp "$p/in/f" "$p/x/f"
}

echo "tolvy: $tolvy ($("$tolvy" --version 2>/dev/null | head -1))"
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) logical CPUs"
echo "results: $out"
# Configurations this tolvy refuses get n/a rows; say so once, here.
declare -A notTaken
for config in "${TOLVY_CONFIGS[@]}"; do
  IFS='|' read -r label threads copts xopts <<< "$config"
  if ! tolvyTakes "$copts" "$xopts"; then
    notTaken[$label]=1
    echo "$label: n/a, this tolvy refuses the options ($refusal)"
  fi
done
for input in "${inputs[@]}"; do
  n=${size[$input]}
  echo "== $input ($n bytes)"
  case $input in *.txt) src="$scratch/in/$input.d"; names=("$input");;
    *) src="$scratch/in/$input"; mapfile -t names < <(cd "$src" && ls);; esac
  for config in "${TOLVY_CONFIGS[@]}"; do
    IFS='|' read -r label threads copts xopts <<< "$config"
    if [ -n "${notTaken[$label]:-}" ]; then
      record "$input" "$n" "$label" n/a n/a n/a n/a n/a n/a n/a "$threads"; continue
    fi
    read -r -a copt <<< "$copts"; read -r -a xopt <<< "$xopts"
    bestSecs=""; bestKb=""; bestCpu=""
    for ((r = 0; r < repeat; ++r)); do
      rm -f "$scratch/a.tlv"
      run "$src" /dev/null /dev/null "$tolvy" --quiet "${copt[@]}" "$scratch/a.tlv" "${names[@]}"
      best "$secs" "$kb" "$cpu"
    done
    cs=$bestSecs; ckb=$bestKb; ccpu=$bestCpu; bestSecs=""; bestKb=""; bestCpu=""
    for ((r = 0; r < repeat; ++r)); do
      rm -rf "$scratch/x"; mkdir "$scratch/x"
      run "$scratch/x" /dev/null /dev/null "$tolvy" --quiet "${xopt[@]}" "$scratch/a.tlv"
      best "$secs" "$kb" "$cpu"
    done
    for f in "${names[@]}"; do cmp "$src/$f" "$scratch/x/$f"; done
    record "$input" "$n" "$label" "$(stat -c %s "$scratch/a.tlv")" "$cs" "$bestSecs" "$ckb" "$bestKb" \
      "$ccpu" "$bestCpu" "$threads"
  done
  pin=$(peerInput "$input")
  for peer in "${PEERS[@]}"; do
    IFS='|' read -r label threads ext ccmd dcmd <<< "$peer"
    arc="$scratch/a.$ext"
    ccmd=${ccmd//\{in\}/$pin}; ccmd=${ccmd//\{arc\}/$arc}; dcmd=${dcmd//\{arc\}/$arc}
    read -r -a cargs <<< "$ccmd"; read -r -a dargs <<< "$dcmd"
    if ! command -v "${cargs[0]}" >/dev/null; then
      echo "  $(printf '%-22s' "$label") skipped: no ${cargs[0]} on this machine"; continue
    fi
    bestSecs=""; bestKb=""; bestCpu=""
    for ((r = 0; r < repeat; ++r)); do
      rm -f "$arc"
      if [[ $ccmd == *"$arc"* ]]; then
        run "$scratch" /dev/null /dev/null "${cargs[@]}"
      else
        run "$scratch" "$pin" "$arc" "${cargs[@]}"
      fi
      best "$secs" "$kb" "$cpu"
    done
    cs=$bestSecs; ckb=$bestKb; ccpu=$bestCpu; bestSecs=""; bestKb=""; bestCpu=""
    for ((r = 0; r < repeat; ++r)); do
      if [[ $dcmd == *"$arc"* ]]; then
        run "$scratch" /dev/null "$scratch/back" "${dargs[@]}"
      else
        run "$scratch" "$arc" "$scratch/back" "${dargs[@]}"
      fi
      best "$secs" "$kb" "$cpu"
    done
    cmp "$pin" "$scratch/back"
    rm -f "$scratch/back"
    record "$input" "$n" "$label" "$(stat -c %s "$arc")" "$cs" "$bestSecs" "$ckb" "$bestKb" \
      "$ccpu" "$bestCpu" "$threads"
  done
done

}

if [ $report -eq 0 ]; then
  measure
else
  [ -f "$results" ] || { echo "peers.sh: no $results to report on" >&2; exit 1; }
fi

# The table: one block of rows per input. Speeds are of the wall-clock time;
# "wall / CPU" is seconds, CPU being user + system over all threads.
awk -F'\t' 'function group(x,   s) { s = sprintf("%.0f", x); while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", s); return s }
  function secs(x) { return x == "" || x == "n/a" ? "n/a" : sprintf("%.3f", x) }
  BEGIN { print "| input, program | bytes | bits per byte | compress KB/s | decompress KB/s | compress s, wall / CPU | decompress s, wall / CPU | compress peak MB | decompress peak MB |"
          print "|---|---:|---:|---:|---:|---:|---:|---:|---:|" }
  NR == 1 { next }
  { if ($1 != last) { printf "| **%s** (%s bytes) | | | | | | | | |\n", $1, group($2); last = $1 }
    if ($4 == "n/a") { printf "| %s | n/a | n/a | n/a | n/a | n/a | n/a | n/a | n/a |\n", $3; next }
    printf "| %s | %s | %.3f | %s | %s | %s / %s | %s / %s | %.0f | %.0f |\n", $3, group($4), $4 * 8 / $2,
      group($2 / 1024 / $5), group($2 / 1024 / $6), secs($5), secs($9), secs($6), secs($10), $7 / 1024, $8 / 1024 }' "$results" > "$out/table.md"
cat "$out/table.md"

# The plot: one panel per input, bits per byte against compression speed;
# filled marks run on one thread, open ones on several (threads is not 1; an
# older results.tsv without the column is all one-thread). Rows without
# figures (n/a) are left out.
mapfile -t inputs < <(awk -F'\t' 'NR > 1 && !seen[$1]++ { print $1 }' "$results")
declare -A size
for input in "${inputs[@]}"; do
  size[$input]=$(awk -F'\t' -v i="$input" '$1 == i { print $2; exit }' "$results")
  awk -F'\t' -v i="$input" -v d="$scratch/$input" '$1 == i && $3 ~ /^tolvy/ && $4 != "n/a" {
      l = $3; sub(/^tolvy /, "", l)
      print $2 / 1024 / $5, $4 * 8 / $2, "\"" l "\"" > (d ($11 == "" || $11 == 1 ? ".tolvy" : ".tolvy-mt")) }' "$results"
  awk -F'\t' -v i="$input" -v d="$scratch/$input" 'BEGIN { at["zstd -22"] = "above"; at["xz -9e"] = "right"; at["brotli -q 11"] = "left"
      at["xz -9e -T0"] = "left"; at["zstd -22 -T0"] = "below" }
    $1 == i && $3 !~ /^tolvy/ && $4 != "n/a" {
      print $2 / 1024 / $5, $4 * 8 / $2, "\"" $3 "\"", ($3 in at ? at[$3] : "below") > (d ($11 == "" || $11 == 1 ? ".peers" : ".peers-mt")) }' \
    "$results"
done
# The speed axis spans 50 to 50,000 KB/s, widened by decades for what lies
# outside (threaded runs can be far faster, the top levels slower).
read -r xmin xmax < <(awk -F'\t' 'BEGIN { lo = 50; hi = 50000 }
  NR > 1 && $4 != "n/a" { v = $2 / 1024 / $5; while (v < lo) lo /= 10; while (v > hi) hi *= 10 }
  END { print lo, hi }' "$results")
# plotSeries FILE KIND: the plot clauses of one data file (none when it is
# empty or absent), KIND being tolvy, tolvy-mt, peers or peers-mt.
plotSeries() {
  [ -s "$1" ] || return 0
  case $2 in
    tolvy) echo "'$1' using 1:2 with linespoints lw 2 pt 7 ps 1.3 lc rgb '#c0392b' title 'tolvy, by level (one thread)'"
      echo "'' every 2 using 1:2:3 with labels offset char 0,1.1 tc rgb '#c0392b' notitle"
      echo "'' every 2::1 using 1:2:3 with labels offset char 0,-1.1 tc rgb '#c0392b' notitle";;
    tolvy-mt) echo "'$1' using 1:2 with points pt 6 ps 1.5 lw 2 lc rgb '#c0392b' title 'tolvy, threaded'"
      echo "'' every 2 using 1:2:3 with labels offset char 0,1.1 tc rgb '#c0392b' notitle"
      echo "'' every 2::1 using 1:2:3 with labels offset char 0,-1.1 tc rgb '#c0392b' notitle";;
    peers*)
      if [ "$2" = peers ]; then
        echo "'$1' using 1:2 with points pt 5 ps 1.2 lc rgb '#2c3e50' title 'other archivers (one thread)'"
      else
        echo "'$1' using 1:2 with points pt 4 ps 1.4 lw 2 lc rgb '#2c3e50' title 'other archivers, threaded'"
      fi
      echo "'' using 1:2:(at(4, 'below')) with labels offset char 0,-1.1 tc rgb '#2c3e50' notitle"
      echo "'' using 1:2:(at(4, 'above')) with labels offset char 0,1.1 tc rgb '#2c3e50' notitle"
      echo "'' using 1:2:(at(4, 'left')) with labels right offset char -1,0 tc rgb '#2c3e50' notitle"
      echo "'' using 1:2:(at(4, 'right')) with labels left offset char 1,0 tc rgb '#2c3e50' notitle";;
  esac
}
{
  echo "set terminal pngcairo size 1400,1000 font 'DejaVu Sans,11'"
  echo "set output '$out/bench-peers.png'"
  echo "set multiplot layout 2,2 title 'Bits per byte against compression speed (wall clock; lower and further right is better)' font ',13'"
  echo "at(c, where) = strcol(c) eq where ? strcol(3) : ''"
  echo "set logscale x"
  echo "set xrange [$xmin:$xmax]"
  echo "set format x '%g'"
  echo "set xlabel 'compression speed, KB/s (log scale)'"
  echo "set ylabel 'bits per byte'"
  echo "set grid xtics ytics mxtics"
  echo "set key bottom right box opaque samplen 2"
  echo "set offsets 0, 0, graph 0.08, graph 0.08"
  for input in "${inputs[@]}"; do
    echo "set title '$input ($(echo "${size[$input]}" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta') bytes)'"
    mapfile -t clauses < <(for kind in tolvy tolvy-mt peers peers-mt; do plotSeries "$scratch/$input.$kind" "$kind"; done)
    printf 'plot %s' "${clauses[0]}"
    printf ', \\\n     %s' "${clauses[@]:1}"
    echo
  done
  echo "unset multiplot"
} > "$scratch/plot.gp"
gnuplot "$scratch/plot.gp"
echo "plot: $out/bench-peers.png"
