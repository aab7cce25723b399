#!/usr/bin/env bash
# Holds every quoted include of our C and C++ sources to the layering in the README's dependency table: a file
# in a folder on the left may include headers only from the folders on its right (its own folder always). A
# folder is matched by its longest entry (tests/support before tests). The program's folders form a ladder
# (program, sound, instruments, voices, display, shell): each may include only the floors below it. Files that include
# each other in a loop fail too. Exit status 1 lists every include against the table and every loop; run from
# anywhere in the tree: tools/check-includes.sh
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A ALLOWED=(
    [fileread]=""
    [midi]=""
    [modengine]=""
    [modengine/loaders]="modengine"
    [modengine/modxm]="modengine"
    [modengine/it]="modengine"
    [program]=""
    [sound]="program midi"
    [instruments]="program sound modengine fileread"
    [voices]="program sound instruments fileread"
    [display]="program voices"
    [shell]="program sound voices display instruments fileread"
    [tools/modwriter]=""
    [tools]="modengine fileread tools/modwriter"
    [harness]="tests/support tools/modwriter"
    [bench]="harness tests/support tools/modwriter modengine modengine/modxm modengine/it instruments sound program voices display shell"
    [tests/support]="tools/modwriter modengine program voices display shell"
    [tests/fileread]="tests/support fileread"
    [tests/midi]="midi"
    [tests/modengine]="tests/support tools/modwriter modengine modengine/loaders modengine/modxm modengine/it"
    [tests/program]="tests/support program"
    [tests/sound]="tests/support sound program"
    [tests/instruments]="tests/support tools/modwriter instruments sound program modengine fileread"
    [tests/voices]="tests/support voices program instruments sound fileread"
    [tests/display]="tests/support display voices program"
    [tests/shell]="tests/support shell display voices program instruments sound fileread"
    [tests/e2e]="tests/support harness"
)

# The table's folder that holds PATH (longest match), or nothing.
folder_of() {
    local path=$1 best="" key
    for key in "${!ALLOWED[@]}"; do
        case "$path" in
        "$key"/*) [ ${#key} -gt ${#best} ] && best=$key ;;
        esac
    done
    echo "$best"
}

bad=0
declare -A seen=()
while IFS=: read -r file line text; do
    from=$(folder_of "$file")
    if [ -z "$from" ]; then
        [ -n "${seen[$file]:-}" ] || echo "$file: its folder is not in the table"
        seen[$file]=1
        bad=1
        continue
    fi
    header=${text#*\"}
    header=${header%%\"*}
    case "$header" in */*) ;; *) continue ;; esac  # a header beside the file
    to=$(folder_of "$header")
    [ "$to" = "$from" ] && continue
    ok=0
    for allowed in ${ALLOWED[$from]}; do [ "$to" = "$allowed" ] && ok=1; done
    if [ "$ok" -eq 0 ]; then
        echo "$file:$line: includes \"$header\"; $from/ may include only from: $from ${ALLOWED[$from]}"
        bad=1
    fi
done < <(git ls-files -z --cached --others --exclude-standard '*.c' '*.cpp' '*.h' | xargs -0 grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"')

# No two files include each other in a loop, directly or through others: a header and its source count as one
# file (a.h and a.cpp), so that two sources that call each other through their headers are a loop too.
loops=$(git ls-files -z --cached --others --exclude-standard '*.c' '*.cpp' '*.h' |
    xargs -0 grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
    while IFS=: read -r file _ text; do
        header=${text#*\"}
        header=${header%%\"*}
        case "$header" in */*) ;; *) header=$(dirname "$file")/$header ;; esac
        from=${file%.*} to=${header%.*}
        [ "$from" = "$to" ] || echo "$from $to"
    done | tsort 2>&1 >/dev/null | grep -v '^tsort: -: input contains a loop:$' || true)
if [ -n "$loops" ]; then
    echo "includes: files that include each other in a loop (a header and its source counted as one):"
    echo "$loops" | sed 's/^tsort: /    /'
    bad=1
fi
[ "$bad" -eq 0 ] && echo "includes: every quoted include follows the layering, and no files include each other in a loop"
exit "$bad"
