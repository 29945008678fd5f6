#!/usr/bin/env bash
# Counts, per folder, the ways in which calls report a failure, so that the
# goal of one Result per layer can be measured before and after a change.
#
#   tools/failure-ways.sh [revision] [folder...]
#
# Without a revision the committed HEAD is read; folders default to db and
# records. Each line names a way, the number of lines that use it, and the
# last line how many different ways the folder uses. The patterns are a
# close approximation read from the source, not a parse of it. A const
# string or list parameter is input, not an out-parameter; `_exit` ends a
# forked child, whose status no caller reads as a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
rev="${1:-HEAD}"
shift || true
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(db records)

ways=(
  "Result|^(static |virtual )?Result [A-Z]|^  (static |virtual )?Result [A-Z][A-Za-z]*\("
  "bool as failure|\[\[nodiscard\]\] (static |virtual )?bool "
  "-1 as failure|return -1;"
  "string out-parameter|(^|[(,]) *std::string& (error|errors|err|errorText|[a-z]+Errors|message|msg|reason|refused|problem)[,)]"
  "cpStringArray& errors|(^|[(,]) *cpStringArray& (errors|messages)[,)]"
  "bool* out-parameter|bool\* [a-z][A-Za-z]*[,)]"
  "process-wide error text|DatabaseError\(\)|DBErrPrintf\(|RecordError\("
  "message left behind|SetMsg\(|ErrorMsg\([^)]"
  "exceptions|throw |catch \("
  "exit|[^_a-zA-Z]exit\("
)

# A bool that answers a question (is it there, is it busy, has it changed)
# reports no failure: accessors without arguments, and the questions named
# Is, Has, Have, Can or ending in Busy. They are not counted as a way; nor
# is a function without arguments whose whole body returns -1: a constant.
declare -A unless=(
  ["bool as failure"]="bool ([A-Za-z0-9]+\(\) const|(Is|Has|Have|Can)[A-Z][A-Za-z]*\(|[A-Za-z]*Busy\(|New\(\))"
  ["-1 as failure"]="\(\) \{ return -1; \}"
)

for folder in "${folders[@]}"; do
  echo "$folder/ at $(git rev-parse --short "$rev")"
  used=0
  for way in "${ways[@]}"; do
    name="${way%%|*}"
    pattern="${way#*|}"
    exclude="${unless[$name]:-^$}"
    count=$( (git grep -h -E "$pattern" "$rev" -- "$folder/*.h" "$folder/*.cpp" || true) | (grep -v -E "$exclude" || true) | wc -l)
    [ "$count" -eq 0 ] && continue
    used=$((used + 1))
    printf '  %-26s %5d\n' "$name" "$count"
  done
  echo "  ways: $used"
done
