#!/usr/bin/env bash
# The README's batch recipe on the example files: every model of a folder
# through `polymesh info --json` in parallel (GNU parallel where installed,
# and xargs -P writing one file per model), the lines gathered with jq. The
# documents of every --json command are checked against the schema where
# Python's jsonschema is installed. Exits 77 (skipped) without jq or xargs.
#   bash batch_recipe.sh POLYMESH EXAMPLES_DIR SCHEMA WORK_DIR
set -euo pipefail
polymesh=$1 examples=$2 schema=$3 work=$4
command -v jq >/dev/null && command -v xargs >/dev/null || { echo "jq or xargs is not installed"; exit 77; }

rm -rf "$work" && mkdir -p "$work/models/more"
cp "$examples/scene.3ds" "$work/models/"
cp "$examples/scene.asc" "$work/models/more/"
cp "$examples/scene.3ds" "$work/models/more/copy.3ds"
cd "$work"

# What the gathered lines must give: one row per model, by name.
expected='[{"scene":"models/more/copy.3ds","faces":18},{"scene":"models/more/scene.asc","faces":18},{"scene":"models/scene.3ds","faces":18}]'
gather() { jq -s -c 'map({scene, faces: .total.faces}) | sort_by(.scene)' "$@"; }

# xargs: one result file per model, since parallel processes writing one
# stream may interleave long lines.
find models -type f \( -name '*.3ds' -o -name '*.asc' \) -print0 |
  xargs -0 -P 2 -I{} sh -c '"$0" info --json "$1" > "$1.json"' "$polymesh" {}
got=$(gather models/*.json models/*/*.json)
[ "$got" = "$expected" ] || { echo "xargs: got $got"; exit 1; }

if command -v parallel >/dev/null; then
  # GNU parallel keeps each job's output together on its standard output
  # (--will-cite: without its notice).
  find models -type f \( -name '*.3ds' -o -name '*.asc' \) |
    parallel --will-cite -j 2 "$polymesh" info --json {} > results.jsonl
  [ "$(wc -l < results.jsonl)" -eq 3 ] || { echo "parallel: not three lines"; exit 1; }
  got=$(gather results.jsonl)
  [ "$got" = "$expected" ] || { echo "parallel: got $got"; exit 1; }
fi

if python3 -c 'import jsonschema' 2>/dev/null; then
  {
    "$polymesh" info --json models/scene.3ds --mli "$examples/materials.mli"
    "$polymesh" info --json models/more/scene.asc
    "$polymesh" condition --json models/scene.3ds
    "$polymesh" bsp --json demo
    "$polymesh" bsp --json models/scene.3ds 2
    "$polymesh" grid --json models/scene.3ds 1
  } > documents.jsonl
  python3 - "$schema" documents.jsonl <<'PYTHON'
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
validator = jsonschema.Draft202012Validator(schema)
for number, line in enumerate(open(sys.argv[2]), 1):
    errors = list(validator.iter_errors(json.loads(line)))
    for error in errors:
        print(f"document {number}: {error.message} at {list(error.absolute_path)}")
    if errors:
        sys.exit(1)
PYTHON
fi
echo "batch recipe: the gathered lines are as expected"
