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
# The examples run with a configuration of their own, so that what they show does not depend on the user's
# exporter options: without an options file, the exporter keeps the options that a script's last export gave it.
rm -rf out/config
export XDG_CONFIG_HOME=$PWD/out/config
status=0
# The particle system of the fountain example is made by a tool, not by the host.
"$bin/kivfountain" out/fountain.ps || status=1
for script in examples/*.ms; do
	[ -e "$script" ] || continue
	echo "== $script"
	# A script that shows its scene in the viewer or paints in the painter's window leaves a picture of it.
	view=()
	if grep -q 'KivViewShape\|Kiv_Painter' "$script"; then
		view=(--screenshot "$(basename "${script%.ms}").png")
	fi
	# A script that waits for a person at the screen takes the recorded input beside it.
	input=()
	if [ -e "${script%.ms}.input" ]; then
		input=(--input "../${script%.ms}.input")
	fi
	(cd out && "$bin/kivhost" "${input[@]}" --script "../$script" "${view[@]}") || status=1
done
echo "== out/"
ls -l out
exit $status
