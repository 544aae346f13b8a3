#!/usr/bin/env bash
# Eight kivhost runs at once, sharing one user's configuration (its registry and the exporter's options), write the
# same files as eight runs one after another, and leave the registry file whole.
# Usage: parallel_runs.sh KIVHOST EXAMPLES_FOLDER SCRATCH_FOLDER
set -euo pipefail
kivhost=$1
examples=$(cd "$2" && pwd)
scratch=$3
runs=8

# Under the sanitizers, libraries that the host unloads before it ends (the driver's and their own) cannot have their
# leaks named; this test is about the files, and the leak checks of the plug-ins' code run in their own tests.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

# One run: the props (shapes, a flare, a ribbon, vegetation, an instance group) and the terrain (the shared tile bank
# path in the registry, the tile utility's panel, zones), each in a folder of its own.
run() {
	mkdir -p "$1"
	(cd "$1" &&
		"$kivhost" --script "$examples/props.ms" &&
		"$kivhost" --input "$examples/terrain.input" --script "$examples/terrain.ms") >"$1.log" 2>&1
}

export XDG_CONFIG_HOME=$PWD/config-apart
for i in $(seq $runs); do
	run "apart-$i" || { echo "run apart-$i failed:"; cat "apart-$i.log"; exit 1; }
done

export XDG_CONFIG_HOME=$PWD/config-together
pids=()
for i in $(seq $runs); do
	run "together-$i" &
	pids+=($!)
done
status=0
for i in $(seq $runs); do
	wait "${pids[$((i - 1))]}" || { echo "run together-$i failed:"; cat "together-$i.log"; status=1; }
done
[ $status -eq 0 ] || exit 1

# log.log holds process numbers and times; everything else must be the same, byte for byte.
for i in $(seq $runs); do
	if ! diff -r -q -x log.log apart-1 "together-$i"; then
		echo "together-$i differs from a run alone"
		exit 1
	fi
done
diff -r -q -x log.log apart-1 "apart-$runs"

registry=config-together/kiv/registry
if [ "$(grep -c '^# The registry' "$registry")" != 1 ] || ! grep -q '^"Bank Path"=sz:"terrain_bank/example.bank"$' "$registry"; then
	echo "the registry is damaged:"
	cat "$registry"
	exit 1
fi
if ls config-together/kiv | grep -q 'registry\.new'; then
	echo "a half-written registry was left behind"
	exit 1
fi
cmp config-apart/kiv/registry "$registry"
echo "$runs runs at once wrote what $runs runs one after another wrote"
