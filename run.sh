#!/usr/bin/env bash
# Builds the optimised tree into build/release/ and runs kivhost with the given arguments. Without arguments it
# runs every script of examples/ into out/, keeps a picture of each scene that a script shows, and lists what
# they wrote.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/setup.sh

kiv_install_packages
cmake --preset release >/dev/null
cmake --build --preset release -j "${KIV_JOBS:-$(nproc)}" >&2

bin=$PWD/build/release/bin
if [ $# -gt 0 ]; then
	exec "$bin/kivhost" "$@"
fi

mkdir -p out
# Each example runs with a configuration of its own, out/config/NAME, so that what it shows depends neither on the
# user's exporter options nor on what the examples before it set: without an options file, the exporter keeps the
# options that the script's last export gave it.
rm -rf out/config
status=0
# The particle system of the fountain example is made by a tool, not by the host.
"$bin/kivfountain" out/fountain.ps || status=1
for script in examples/*.ms; do
	[ -e "$script" ] || continue
	echo "== $script"
	name=$(basename "${script%.ms}")
	# A script that shows its scene in the viewer or paints in the painter's window leaves a picture of it.
	view=()
	if grep -q 'KivViewShape\|Kiv_Painter' "$script"; then
		view=(--screenshot "$name.png")
	fi
	# A script that waits for a person at the screen takes the recorded input beside it.
	input=()
	if [ -e "${script%.ms}.input" ]; then
		input=(--input "../${script%.ms}.input")
	fi
	(cd out && XDG_CONFIG_HOME="$PWD/config/$name" "$bin/kivhost" "${input[@]}" --script "../$script" "${view[@]}") ||
		status=1
done
echo "== out/"
ls -l out
exit $status
