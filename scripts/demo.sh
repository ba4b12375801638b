#!/usr/bin/env bash
# Builds orvane and runs the demonstration on simulated cameras: an event camera, then the
# fusion camera, whose recording set (events, frames, calibration) it lists at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF -DORVANE_BUILD_FUZZ=OFF >/dev/null
cmake --build build/demo -j "$(nproc)" --target orvane_demo
out_dir=${1:-build/demo/output}
mkdir -p "$out_dir"
./build/demo/examples/orvane_demo "$out_dir"
echo "fusion recording set in $out_dir:"
ls -l "$out_dir"/fusion.raw "$out_dir"/fusion.mp4 "$out_dir"/fusion.json
