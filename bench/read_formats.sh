#!/usr/bin/env bash
# Whole-process comparison of reading a large OBJ and a large glTF binary
# through the tool (polymesh info) and through assimp's own tool (assimp
# info, which reads the same file with its default processing). Not run by
# CI; needs hyperfine and assimp-utils. The target: the tool at most 1.5x
# assimp info.
#
#   bash bench/read_formats.sh [build folder] [n]
#
# writes an n x n sheet of textured quads (n = 500: 250,000 quads, 22 MB of
# OBJ) and the tool's .glb of it into a scratch folder.
#
# Measured on 15 cores (AMD EPYC), the default RelWithDebInfo build, medians of 5 runs:
#   sheet.obj (250,000 quads):     polymesh info 0.522 s, assimp info 0.911 s: 0.56x
#   sheet.glb (500,000 triangles): polymesh info 0.578 s, assimp info 0.494 s: 1.20x
#   (peak memory 311 / 297 MiB and 439 / 203 MiB: the tool holds assimp's
#   scene and the records at once)
set -euo pipefail
build=${1:-build}
n=${2:-500}
tool=$(realpath "$build/tools/polymesh")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
awk -v n="$n" 'BEGIN {
  for (j = 0; j <= n; j++) for (i = 0; i <= n; i++) printf "v %d %d %.4f\n", i, j, sin(i * 0.1) * cos(j * 0.1)
  for (j = 0; j <= n; j++) for (i = 0; i <= n; i++) printf "vt %.4f %.4f\n", i / n, j / n
  for (j = 0; j < n; j++) for (i = 0; i < n; i++) {
    a = j * (n + 1) + i + 1; b = a + 1; c = a + n + 2; d = a + n + 1
    printf "f %d/%d %d/%d %d/%d %d/%d\n", a, a, b, b, c, c, d, d
  }
}' > sheet.obj
"$tool" export sheet.obj -o sheet.glb > /dev/null
for file in sheet.obj sheet.glb; do
  hyperfine --warmup 1 --runs 5 "$tool info $file" "assimp info $file"
done
