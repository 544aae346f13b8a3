#!/usr/bin/env bash
# Installs what is missing, checks the formatting, then builds and runs every test twice: optimised, and under the
# address and undefined-behaviour sanitizers. CI calls this script on a clean checkout.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/setup.sh

kiv_install_packages
kiv_check_format

jobs=${KIV_JOBS:-$(nproc)}
for preset in release asan; do
	echo "== $preset"
	cmake --preset "$preset" >/dev/null
	cmake --build --preset "$preset" -j "$jobs"
	ctest --preset "$preset" -j "$jobs"
done
# The fuzzing target over the file readers is built with clang and run once over its committed seeds, so that it
# keeps building and keeps reading them; tests/fuzz/README says how to fuzz for longer.
echo "== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target kivfuzz_readers
build/fuzz/bin/kivfuzz_readers -runs=0 -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=30 tests/fuzz/seeds
