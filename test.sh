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
