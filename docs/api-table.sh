#!/usr/bin/env bash
# Prints the table of docs/architecture.md that says, for each platform call
# the program makes (every Dos*, Win*, Drg* and Rt* function and API macro
# named in the program's own folders, all but platform/, resources/, tests/
# and bench/), the API header that declares it, the file that defines it and
# the service that answers it. Run from anywhere; paste the output over the
# table when the calls or the files change:
#
#   docs/api-table.sh
set -euo pipefail
cd "$(dirname "$0")/.."

program=$(git ls-files '*.cpp' '*.h' | grep -vE '^(platform|resources|tests|bench)/')
sources=$(git ls-files 'platform/*.cpp' | grep -v '^platform/testing/')
# shellcheck disable=SC2086  # file lists, one name per word
calls=$(grep -ohE '\b(Dos|Win|Drg|Rt)[A-Z][A-Za-z0-9]*[[:space:]]*\(' $program | tr -d ' (' | sort -u)
# shellcheck disable=SC2086
macros=$(grep -ohE '\b[A-Z][A-Z0-9_]{2,}\(' $program | tr -d '(' | sort -u)

echo "| Call | Declared in | Defined in | Service it calls |"
echo "|---|---|---|---|"
for name in $calls; do
  header=$({ grep -lE "[ *]$name\(" platform/include/platform/*.h || true; } | sed 's|^platform/include/||' |
           paste -sd, -)
  # A definition starts at the line's first column, names the function and
  # does not end in a semicolon; its body runs to the first closing brace
  # in the first column, or ends on the same line.
  # shellcheck disable=SC2086
  def=$({ grep -lE "^[A-Za-z][^(;]*[ *]$name\(.*[^;]\$" $sources || true; } | paste -sd, -)
  [[ -n "$header" && -n "$def" ]] || { echo "api-table: $name: no header ($header) or definition ($def)" >&2; exit 1; }
  # shellcheck disable=SC2086  # one or more files
  body=$(awk -v n="$name" '
    !on && $0 ~ "^[A-Za-z][^(;]*[ *]" n "\\(" && $0 !~ /;$/ { on = 1 }
    on { print; if ($0 ~ /^}/ || ($0 ~ /\}$/ && $0 ~ /^[A-Za-z]/)) exit }' ${def//,/ })
  service=$({ grep -oE 'pm::(Kernel|Session|Display|Runtime)\(\)' <<<"$body" || true; } | sort -u |
            sed -E 's/pm::(.*)\(\)/\1/' | tr '[:upper:]' '[:lower:]' | paste -sd/ -)
  answer="—"
  [[ -z "$service" ]] || answer="the $service service"
  echo "| \`$name\` | \`$header\` | \`${def//,/\`, \`}\` | $answer |"
done
for name in $macros; do
  header=$({ grep -lE "^#define $name\(" platform/include/platform/*.h || true; } | sed 's|^platform/include/||' |
           paste -sd, -)
  [[ -n "$header" ]] || continue
  echo "| \`$name\` | \`$header\` | the header (a macro) | — |"
done
