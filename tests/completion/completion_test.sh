#!/usr/bin/env bash
# The bash completion script, run as bash runs it: each case gives the words
# of a command line (the last one is being completed) and the replies
# expected, sorted. Every case runs twice: with "=" among the word break
# characters, where bash hands "--directory=s" over as "--directory" "=" "s"
# and replaces only "s", and without, where the reply carries the option.
# Usage: completion_test.sh COMPLETION_SCRIPT
set -uo pipefail
script=$1
fixture=$(mktemp -d)
trap 'rm -rf "$fixture"' EXIT
cd "$fixture" || exit 1
mkdir sub
touch a.tlv b.tlv notes.txt 'my file.txt' 'glob*.txt' sub/c.tlv
# shellcheck source=/dev/null
. "$script" || { echo "cannot source $script"; exit 1; }

levels="-0 -1 -2 -3 -4 -5 -6 -7 -8 -9"
long="-- --adaptive --attributes --checksums --create --directory= --exclude= --extract --force --help --json --list --memory= --progress --quiet --skip-existing --split-segments --stdin-name= --stdout --test --threads= --verbose --version --wildcards"
all_files="a.tlv|b.tlv|glob*.txt|my file.txt|notes.txt|sub"
failures=0

# check EXPECTED WORD...: EXPECTED is the replies joined by "|", sorted.
check() {
  local expected=$1 mode last got want
  shift
  local -a words=(tolvy "$@")
  last=${words[-1]}
  for mode in split whole; do
    COMP_WORDS=()
    local w piece
    for w in "${words[@]}"; do
      if [[ $mode == split && $w == *=* ]]; then
        # bash's own split: every "=" a word of its own.
        while [[ $w == *=* ]]; do
          piece=${w%%=*}
          [[ -n $piece ]] && COMP_WORDS+=("$piece")
          COMP_WORDS+=("=")
          w=${w#*=}
        done
        [[ -n $w ]] && COMP_WORDS+=("$w")
      else
        COMP_WORDS+=("$w")
      fi
    done
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    local cur=${COMP_WORDS[COMP_CWORD]}
    if [[ $mode == split ]]; then
      COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
      # The last word ends in "=": bash completes an empty word after it.
      [[ $cur == = ]] && cur=
    else
      COMP_WORDBREAKS=$' \t\n"\'><;|&(:'
    fi
    COMPREPLY=()
    _tolvy tolvy "$cur" "${COMP_WORDS[COMP_CWORD-1]}"
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort -u | paste -sd'|')
    want=$expected
    if [[ $mode == whole && $last == --?*=* && -n $want ]]; then
      local prefix=${last%%=*}= item
      want=
      IFS='|' read -ra items <<< "$expected"
      for item in "${items[@]}"; do want+="${want:+|}$prefix$item"; done
    fi
    if [[ $got != "$want" ]]; then
      printf 'FAIL (%s): tolvy %s\n  expected: %s\n  got:      %s\n' "$mode" "$*" "$want" "$got"
      failures=$((failures + 1))
    fi
  done
}
# The words of a list, sorted and joined by "|".
bar() { tr ' ' '\n' <<< "$1" | LC_ALL=C sort | paste -sd'|'; }

# Long options, abbreviated as the program allows, and levels.
check "--checksums" --ch
check "--directory=" --d
check "--exclude=|--extract" --ex
check "--skip-existing|--split-segments|--stdin-name=|--stdout" --s
check "$(bar "$levels $long")" -
check "$(bar "$long")" --
check "--checksums" --list --ch
check "-5" -5
# Option values: directories after --directory (either form, abbreviated),
# nothing for free text.
check "sub" --directory=
check "sub" --dir=s
check "sub" --directory ""
check "" --directory=x
check "" --exclude=
check "" --exclude ""
check "" --stdin-name=n
check "" --stdin-name ""
# Reading an archive: names ending in .tlv first (and directories), any
# name when none matches; only for the archive itself.
check "a.tlv|b.tlv|sub" --list ""
check "a.tlv|b.tlv|sub" --test --quiet ""
check "a.tlv|b.tlv|sub" --extract -5 ""
check "a.tlv|b.tlv|sub" --directory=sub --list ""
check "a.tlv|b.tlv|sub" --dir sub --list ""
check "a.tlv|b.tlv|sub" --exclude '*.txt' --list ""
check "notes.txt" --list n
check "sub/c.tlv" --list sub/
check "$all_files" --list a.tlv ""
# Creating: any name; a name with a space, escaped or quoted, and one with
# a glob character.
check "$all_files" ""
check "my file.txt" 'my\ f'
check "my file.txt" "'my f"
check "glob*.txt" gl
# The options end at "--" only: after the level and the archive they are
# still options (a second level is not offered); after "--" only the
# format's level may come first.
check "$(bar "$levels")" -- -
check "" -- --
check "" a.tlv -- --ch
check "$(bar "$long")" -5 --
check "--checksums" a.tlv --ch
check "$(bar "$long")" -5 a.tlv -

if ((failures)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "all completion cases passed"
