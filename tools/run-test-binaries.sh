#!/usr/bin/env bash
# Runs every GoogleTest binary of a build folder once as a whole program, all its tests in one process, as a
# developer runs one to debug it. CTest runs each test in a process of its own, which hides a test that leaves the
# process broken for the next one. Each binary runs in the working folder and with the environment CTest gives
# its tests. Usage: tools/run-test-binaries.sh BUILD_DIR [ctest options that select tests, such as -L unit]
set -euo pipefail
build=${1:?usage: tools/run-test-binaries.sh BUILD_DIR [ctest options]}
shift

declare -A folder=() environment=()
order=()
current=""
while IFS= read -r line; do
    body=${line#*: }
    case "$body" in
    'Test command: '*'"--gtest_filter='*)
        current=${body#Test command: }
        current=${current%% *}
        if [ -z "${folder[$current]+set}" ]; then
            order+=("$current")
            folder[$current]=.
            environment[$current]=""
        fi
        ;;
    'Test command: '*) current="" ;;
    'Working Directory: '*) [ -n "$current" ] && folder[$current]=${body#Working Directory: } ;;
    ' '*=*) [ -n "$current" ] && environment[$current]+="${body# } " ;;
    esac
done < <(ctest --test-dir "$build" -N -V "$@")

failed=0
for binary in "${order[@]}"; do
    echo "-- $binary"
    read -r -a variables <<<"${environment[$binary]}"
    if ! (cd "${folder[$binary]}" && env "${variables[@]}" "$binary" --gtest_brief=1); then
        echo "FAILED as a whole: $binary"
        failed=1
    fi
done
[ "${#order[@]}" -gt 0 ] || { echo "no GoogleTest binary found in $build"; exit 1; }
[ "$failed" -eq 0 ] && echo "every test binary passes run as a whole (${#order[@]} binaries)"
exit "$failed"
