#!/usr/bin/env bash
# check_format.sh [--fix] [--list] [FILE...]: checks that the C and C++ files follow .clang-format
# as clang-format 14 applies it (the version is pinned: another version formats some constructs
# differently, and the check would then drift with the machine).
#
#   (no option)  lists each file that differs and exits 1 when any does; 0 when all are formatted
#   --list       only prints the files that would be checked
#   --fix        rewrites the files that differ in place
#
# Which files: the ones given, or else every tracked *.c, *.cpp and *.h file matched by a line of
# scripts/format_scope.txt (git pathspecs, one per line, # starts a comment). The scope grows to
# the whole tree once the tree has been reformatted in one commit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

mode=check
files=()
for a in "$@"; do
    case $a in
    --fix) mode=fix ;;
    --list) mode=list ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) files+=("$a") ;;
    esac
done

if [ ${#files[@]} -eq 0 ]; then
    mapfile -t scope < <(sed -e 's/#.*//' -e 's/[[:space:]]*$//' scripts/format_scope.txt | grep -v '^$' || true)
    [ ${#scope[@]} -eq 0 ] && exit 0
    mapfile -t files < <(git ls-files -- "${scope[@]}" | grep -E '\.(c|cpp|h)$' || true)
fi

if [ "$mode" = list ]; then
    printf '%s\n' "${files[@]}"
    exit 0
fi

formatter=$(command -v clang-format-14 || true)
if [ -z "$formatter" ]; then
    echo "check_format: clang-format-14 is not installed (scripts/setup.sh installs it)" >&2
    exit 2
fi

drift=0
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    if ! "$formatter" --style=file "$f" | cmp -s - "$f"; then
        if [ "$mode" = fix ]; then
            "$formatter" --style=file -i "$f"
            echo "formatted $f"
        else
            echo "not formatted: $f"
            drift=1
        fi
    fi
done
if [ $drift -ne 0 ]; then
    echo "check_format: run scripts/check_format.sh --fix (clang-format 14) on the files above" >&2
fi
exit $drift
