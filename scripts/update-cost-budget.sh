#!/bin/sh
# Rewrites tests/cost/budget.json from the cost model: run it when a look
# becomes dearer on purpose, and say why in the commit.
set -eu
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" --target fx_cost
"$BUILD/tools/cost/fx_cost" --budget > tests/cost/budget.json.new
mv tests/cost/budget.json.new tests/cost/budget.json
echo "tests/cost/budget.json rewritten"
