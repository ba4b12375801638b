#!/usr/bin/env bash
# Builds the minimal application of tests/consumer in the three ways an application takes
# orvane, and runs its programs each time: with find_package and with pkg-config against an
# install of a built tree into a temporary prefix, and with add_subdirectory of this tree.
#   scripts/consumer.sh BUILT_TREE    e.g. build/ci-release; CI=true makes warnings errors
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
tree=$1

jobs=$(nproc)
flags=(-Wall -Wextra)
[[ -n "${CI:-}" ]] && flags+=(-Werror)

build_and_run() {  # build-dir, extra cmake args...
    local dir=$1; shift
    cmake -S "$root/tests/consumer" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS="${flags[*]}" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    "$dir/consumer"
    "$dir/consumer_sim"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
cmake --install "$tree" --prefix "$prefix" >/dev/null

echo "-- find_package"
build_and_run "$tmp/find_package" -DCMAKE_PREFIX_PATH="$prefix"

echo "-- pkg-config"
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name orvane.pc)")
export PKG_CONFIG_PATH
compile_and_run() {  # source, program, pkg-config module, extra compiler args...
    local source=$1 program=$2 module=$3; shift 3
    local pc_flags
    read -ra pc_flags <<< "$(pkg-config --cflags --libs "$module")"
    "${CXX:-c++}" -std=c++17 "${flags[@]}" "$@" "$root/tests/consumer/src/$source" "${pc_flags[@]}" \
        -o "$tmp/$program"
    LD_LIBRARY_PATH=$(pkg-config --variable=libdir orvane) "$tmp/$program"
}
compile_and_run main.cpp consumer orvane -DORVANE_PACKAGE_VERSION="\"$(pkg-config --modversion orvane)\""
compile_and_run simulated.cpp consumer_sim orvane-sim

echo "-- add_subdirectory"
build_and_run build/ci-consumer -DORVANE_SOURCE_DIR="$root"
# As a subproject orvane builds its libraries and nothing else.
if cmake --build build/ci-consumer --target help | grep -E 'orvane_(tests_|demo|header_check)|_bench|fuzz_'; then
    echo "the subproject made the targets above" >&2
    exit 1
fi
