#!/usr/bin/env bash
# Checks that source folders include only their own layer and the layers below it.
# One entry per layer, bottom first; folders sharing an entry (the stages) may include each other.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

layers=(
  "core"
  "params"
  "imaging"
  "geometry"
  "contour"
  "modules"
  "region blocks locate classify decode oned matrix pdf417 scan rectify deblur deform databar maxidot postal dpm"
  "reader"
  "java"
)

rank_table=""
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do rank_table+="$folder=$i "; done
done

folders=()
for entry in "${layers[@]}"; do for folder in $entry; do [ -d "$folder" ] && folders+=("$folder"); done; done

# grep prints FILE:LINE:TEXT for every quoted include of a folder path.
grep -rn --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' \
     -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[A-Za-z0-9_]+/' "${folders[@]}" |
awk -v ranks="$rank_table" '
  BEGIN {
    n = split(ranks, pairs, " ")
    for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); rank[kv[1]] = kv[2] }
    bad = 0
  }
  {
    split($0, parts, ":")
    file = parts[1]; line = parts[2]
    split(file, path, "/"); from = path[1]
    text = $0
    sub(/^[^"]*"/, "", text); split(text, inc, "/"); to = inc[1]
    if (!(to in rank)) next
    if (rank[to] > rank[from]) {
      printf "%s:%s: %s (layer %d) includes %s (layer %d)\n", file, line, from, rank[from], to, rank[to]
      bad = 1
    }
  }
  END { exit bad }
' || { echo "check-layers: includes against the layer order (see above)" >&2; exit 1; }
echo "check-layers: ok"
