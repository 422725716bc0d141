#!/bin/sh
# Instructions of llvmpipe's generated code per frame, by look, under
# callgrind: a deterministic figure that no load on the machine disturbs, to
# compare with the cost model's counts (tools/cost) before and after a change.
# Not part of CI: each look takes minutes under valgrind.
#   scripts/cost-callgrind.sh [FRAMES] [LOOK...]   looks: default person 3d-reveal debris
# PLUGIN=path/to/VyriCollage.so measures that library instead of the build's
# (a copy of an earlier build, for a before-and-after pair).
# Prints one line per look: millions of instructions of generated code per
# 640x360 frame (the unnamed code in callgrind's report), averaged over FRAMES.
set -eu
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build}"
FRAMES="${1:-3}"
[ $# -gt 0 ] && shift
LOOKS="${*:-default person 3d-reveal debris}"
cmake --build "$BUILD" --target fx_cost_frames >/dev/null
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
for look in $LOOKS; do
  case "$look" in
    default) set -- ;;
    person) set -- --set Scope=1 ;;
    3d-reveal) set -- --set Scope=1 --set Studio_3D=1 --set Motion_Mode=1 ;;
    debris) set -- --set Scope=1 --set Edge_Smooth=0 --set Material=4 --set Debris=1 ;;
    *) echo "unknown look $look" >&2; exit 1 ;;
  esac
  # One rendering thread, and every program compiled afresh, so each run is the same.
  LP_NUM_THREADS=0 MESA_SHADER_CACHE_DISABLE=true \
    valgrind --tool=callgrind --smc-check=all --callgrind-out-file="$OUT/$look.out" \
    "$BUILD/tools/cost/fx_cost_frames" ${PLUGIN:+--plugin "$PLUGIN"} "$@" 640 360 "$FRAMES" >"$OUT/$look.log" 2>&1
  # Generated code has no symbol and no object file: "???:0x...".
  callgrind_annotate --threshold=100 --inclusive=no "$OUT/$look.out" |
    awk -v look="$look" -v frames="$FRAMES" '
      /\?\?\?:0x[0-9a-f]+/ && !/\[\// { gsub(",", "", $1); sum += $1 }
      END { printf "%-10s %8.2f M instructions of generated code per frame\n", look, sum / frames / 1e6 }'
done
