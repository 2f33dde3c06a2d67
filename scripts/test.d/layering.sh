#!/usr/bin/env bash
# Keeps core code free of UI and system headers, so it builds and tests without a window,
# a sound server or a network. Core: every source under foundation/, driver/ and app/<area>/
# except ui/ folders and the driver's Windows glue (driver/windows/).
#   scripts/test.d/layering.sh [build-dir] [root]
# The build dir is unused (test.sh passes one to every check); root defaults to this tree.
set -uo pipefail
root=${2:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root" 2>/dev/null || { echo "layering: no folder $root"; exit 1; }

# Headers no core file may include, as extended regular expressions on the include path.
forbidden=(
  '(^|/)imgui'                          # Dear ImGui and its back ends
  '(^|/)SDL([2_.]|$)'                   # SDL.h, SDL2/..., SDL_*.h
  '(^|/)(GL|GLES[0-9]*)/' '(^|/)(glad|epoxy)([/.]|$)'
  '^pulse/' '^X11/' '^curl/'
  '(^|/)gtk/' '(^|/)(glib|gio/)' '(^|/)libsecret'
  '^platform/'
  '(^|/)ui/'                            # the drawn half of an area
)
# The foundation sits below every app area.
foundation_forbidden='^app/'
# The areas' order, lowest first: a core file may include its own area and lower ones only
# (equal ranks stay apart). The session composes everything below the pages.
declare -A rank=([slots]=1 [shell]=1 [audio]=2 [profiles]=3 [soundboard]=4 [piano]=4 [dj]=5
                 [online]=5 [control]=6 [session]=7)

mapfile -t files < <(find foundation driver app -type f \
  \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) \
  -not -path '*/ui/*' -not -path 'driver/windows/*' 2>/dev/null | sort)
# Finding nothing means a wrong root, not a clean tree.
if [ ${#files[@]} -eq 0 ]; then
  echo "layering: no core files under $root (foundation/, driver/, app/)"
  exit 1
fi

violations=0
# One grep over every file: "file:line:header" for each #include "..." or #include <...>.
while IFS=: read -r file line header; do
  bad=0
  for pattern in "${forbidden[@]}"; do
    [[ $header =~ $pattern ]] && bad=1
  done
  [[ $file == foundation/* && $header =~ $foundation_forbidden ]] && bad=1
  if [[ $file =~ ^app/([a-z_]+)/ ]]; then
    from=${BASH_REMATCH[1]}
    if [[ $header =~ ^app/([a-z_]+)/ ]]; then
      to=${BASH_REMATCH[1]}
      if [ "$from" != "$to" ]; then
        if [ -z "${rank[$from]:-}" ] || [ -z "${rank[$to]:-}" ]; then
          echo "$file:$line: $header (an area without a place in the order)"
          bad=1
        elif [ "${rank[$to]}" -ge "${rank[$from]}" ]; then
          echo "$file:$line: $header (area $from may not include area $to)"
          bad=1
        fi
      fi
    fi
  fi
  if [ $bad -eq 1 ]; then
    echo "$file:$line: $header"
    violations=$((violations + 1))
  fi
done < <(grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "${files[@]}" |
         sed -E 's/^([^:]+):([0-9]+):[^<"]*[<"]([^>"]*)[>"].*/\1:\2:\3/')

if [ $violations -gt 0 ]; then
  echo "layering: $violations UI or system includes in core files"
  exit 1
fi
echo "layering: ${#files[@]} core files checked, no UI or system headers, areas in order"
