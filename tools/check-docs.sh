#!/usr/bin/env bash
# Keeps the documents in step with the programs and with each other. For the instrument and for twrender it
# compares the options that the usage text (--help), the manual page's OPTIONS and the README's option table
# name, and the exit statuses that the usage text, the manual page's EXIT STATUS (and for the instrument the
# README's exit status table) list; for the settings file, the [section] keys the program's sources read, the
# README's settings table and the manual page's allegro.cfg entry. Exit status 1 shows each difference.
#   tools/check-docs.sh BUILD/tonewanderer BUILD/twrender
set -euo pipefail
cd "$(dirname "$0")/.."
instrument=$1
renderer=$2
fails=0

# The option names in text: each token that starts with one or two dashes, up to its first character that is
# not a letter ("-K<letters>" and "-Kletters" give -K, "--record=FILE" gives --record, "--" stays).
option_names() { grep -oE -- '(^|[ ,"`(])--?[A-Za-z]*' | sed -E 's/^[ ,"`(]//' | sort -u; }

# The first column of a usage text's option lines: lines that start with two spaces and a dash, up to the first
# run of two spaces.
usage_options() { sed -nE 's/^  (-[^ ].*)$/\1/p' | sed -E 's/  .*//' | option_names; }

# The line after each .TP in the manual page's section $2, with the markup taken out.
man_entries() {
    awk -v section="$2" '/^\.SH / { inside = ($0 == ".SH " section); next }
        inside && taken { print; taken = 0 } inside && /^\.TP/ { taken = 1 }' "$1" |
        sed -E 's/\\-/-/g; s/\\f[BIRP]//g; s/^\.[A-Z]+ //'
}

# The first cells of the README table rows under the heading $1 (up to the next heading).
readme_first_cells() {
    awk -v heading="$1" '/^#/ { inside = ($0 == heading); next } inside && /^\| [^-]/' README.md |
        awk -F '|' '{ print $2 }' | grep -oE '`[^`]*`' | tr -d '`'
}

# The numbers a usage text lists under "Exit status:".
usage_statuses() { awk '/^Exit status:/ { inside = 1; next } inside && /^  [0-9]+  / { print $1 }' | sort -u; }

# same WHAT NAME-A FILE-A NAME-B FILE-B ...: the lists are equal; otherwise each one is shown.
same() {
    local what=$1
    shift
    local first=$2 ok=1 args=("$@")
    for ((i = 2; i < ${#args[@]}; i += 2)); do cmp -s "$first" "${args[i + 1]}" || ok=0; done
    if [ "$ok" = 1 ]; then
        echo "docs: $what agree: $(tr '\n' ' ' <"$first")"
        return
    fi
    echo "docs: $what differ:"
    for ((i = 0; i < ${#args[@]}; i += 2)); do echo "  ${args[i]}: $(tr '\n' ' ' <"${args[i + 1]}")"; done
    fails=$((fails + 1))
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$instrument" --help >"$tmp/usage"
usage_options <"$tmp/usage" >"$tmp/usage.options"
man_entries packaging/tonewanderer.1 OPTIONS | option_names >"$tmp/man.options"
readme_first_cells "## Options" | option_names >"$tmp/readme.options"
same "the instrument's options" "--help" "$tmp/usage.options" "tonewanderer.1" "$tmp/man.options" \
    "README" "$tmp/readme.options"

usage_statuses <"$tmp/usage" >"$tmp/usage.statuses"
man_entries packaging/tonewanderer.1 "EXIT STATUS" | sort -u >"$tmp/man.statuses"
awk '/^#/ { inside = ($0 == "### Exit status"); next } inside && /^\| [0-9]+ \|/ { print $2 }' README.md |
    sort -u >"$tmp/readme.statuses"
same "the instrument's exit statuses" "--help" "$tmp/usage.statuses" "tonewanderer.1" "$tmp/man.statuses" \
    "README" "$tmp/readme.statuses"

"$renderer" --help >"$tmp/render.usage"
usage_options <"$tmp/render.usage" >"$tmp/render.usage.options"
man_entries packaging/twrender.1 OPTIONS | option_names >"$tmp/render.man.options"
readme_first_cells "## Rendering a song offline" | option_names >"$tmp/render.readme.options"
same "twrender's options" "--help" "$tmp/render.usage.options" "twrender.1" "$tmp/render.man.options" \
    "README" "$tmp/render.readme.options"

usage_statuses <"$tmp/render.usage" >"$tmp/render.usage.statuses"
man_entries packaging/twrender.1 "EXIT STATUS" | sort -u >"$tmp/render.man.statuses"
same "twrender's exit statuses" "--help" "$tmp/render.usage.statuses" "twrender.1" "$tmp/render.man.statuses"

# Settings keys as "[section] key": read by the sources, listed by the README's table and the manual page.
grep -rhoE 'get_config_[a-z]+\("[a-z]+", *"[a-z_]+"' --include=*.cpp program sound instruments voices display shell |
    sed -E 's/.*\("([a-z]+)", *"([a-z_]+)"/[\1] \2/' | sort -u >"$tmp/code.keys"
awk '/^#/ { inside = ($0 == "## The settings file"); next } inside && /^\| `\[/' README.md |
    awk -F '|' '{ gsub(/[` ]/, "", $2); n = split($3, keys, ","); for (i = 1; i <= n; i++) {
        k = keys[i]; gsub(/`/, "", k); sub(/=.*/, "", k); gsub(/ /, "", k); print $2 " " k } }' |
    sort -u >"$tmp/readme.keys"
man_entries packaging/tonewanderer.1 FILES | grep -E '^\[[a-z]+\] ' |
    awk '{ section = $1; sub(/^\[[a-z]+\] /, ""); sub(/ *=.*/, ""); n = split($0, keys, ", *");
        for (i = 1; i <= n; i++) print section " " keys[i] }' | sort -u >"$tmp/man.keys"
same "the settings file's keys" "sources" "$tmp/code.keys" "README" "$tmp/readme.keys" \
    "tonewanderer.1" "$tmp/man.keys"

[ "$fails" = 0 ] || { echo "docs: $fails disagreements (tools/check-docs.sh)"; exit 1; }
