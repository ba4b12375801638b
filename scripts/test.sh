#!/usr/bin/env bash
# Builds orvane and runs every test: a release build, an AddressSanitizer +
# UndefinedBehaviorSanitizer build, and a ThreadSanitizer build of the threaded tests.
# Also compiles the fuzz targets with clang so they keep building, and builds a minimal
# application against the release build installed, and with the library as its subproject.
#   ORVANE_SKIP_SANITIZERS=1  only the release build
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/deps.sh

jobs=$(nproc)
werror=OFF
[[ -n "${CI:-}" ]] && werror=ON

configure() {  # build-dir, extra cmake args...
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -G Ninja -DORVANE_WERROR=$werror "$@" >/dev/null
}

run_tests() {  # build-dir, extra ctest args...
    local dir=$1; shift
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 "$@"
}

echo "== release build"
configure build/ci-release -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_FUZZ=OFF
cmake --build build/ci-release -j "$jobs"
run_tests build/ci-release

echo "== an application on the library: find_package, pkg-config, add_subdirectory"
bash scripts/consumer.sh build/ci-release

if [[ -z "${ORVANE_SKIP_SANITIZERS:-}" ]]; then
    echo "== address + undefined behaviour sanitizer build"
    configure build/ci-asan -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=address,undefined \
        -DORVANE_BUILD_BENCH=OFF -DORVANE_BUILD_EXAMPLES=OFF -DORVANE_BUILD_FUZZ=OFF
    cmake --build build/ci-asan -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_tests build/ci-asan

    echo "== thread sanitizer build (threaded tests)"
    configure build/ci-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=thread \
        -DORVANE_BUILD_BENCH=OFF -DORVANE_BUILD_EXAMPLES=OFF -DORVANE_BUILD_FUZZ=OFF
    cmake --build build/ci-tsan -j "$jobs"
    if ctest --test-dir build/ci-tsan -N -L threaded | grep -q "Total Tests: [1-9]"; then
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_tests build/ci-tsan -L threaded
    else
        echo "no threaded tests yet"
    fi

    echo "== fuzz targets (clang, build only)"
    configure build/ci-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DORVANE_SANITIZE=address,undefined -DORVANE_BUILD_TESTS=OFF \
        -DORVANE_BUILD_BENCH=OFF -DORVANE_BUILD_EXAMPLES=OFF -DORVANE_BUILD_FUZZ=ON
    cmake --build build/ci-fuzz -j "$jobs"
fi
echo "== all tests passed"
