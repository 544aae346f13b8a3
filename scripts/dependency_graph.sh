#!/usr/bin/env bash
# Draws docs/dependencies.svg, the picture of which library and module links to which, from the CMake targets as
# they stand: run it again after a target or a link changes. It configures a scratch tree of its own, so the build
# folders are left alone. Needs graphviz's dot (apt-get install graphviz); the build and the tests do not.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/dependencies.svg}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The tests' programs and their fixture modules, the fuzzing target and the benchmarks link to everything and
# would hide the layers.
cat >"$scratch/CMakeGraphVizOptions.cmake" <<'EOF'
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "^kivtest" "^kivfuzz" "^kivbench$" "fixture" "^kivhost(old|test)module$"
	"^kivpatchclient_")
EOF
cmake -S . -B "$scratch" -G Ninja --graphviz="$scratch/targets.dot" >/dev/null

# CMake's graph is rewritten with the targets named, grouped by layer and shaped by kind. Links are solid; the
# modules that kivhost opens at run time, and the driver that the engine opens by name, get dashed arrows, since no
# link says so.
awk '
function group(name) {
	if (name ~ /^(kivmisc|kiv3d|kivcollision)$/) return "engine"
	if (name ~ /^(kivwindows|kivmax|kivhost|kivhostcore|prismo|kvdriver_opengl_r|kivgui)$/) return "platform"
	return "tools"
}
/^    "node[0-9]+" \[ label = / {
	id = $1; gsub(/"/, "", id)
	label = $0; sub(/.*label = "/, "", label); sub(/".*/, "", label)
	shape = $0; sub(/.*shape = /, "", shape); sub(/ .*/, "", shape)
	name[id] = label; kind[label] = shape; order[++count] = label
	next
}
/^    "node[0-9]+" -> "node[0-9]+"/ {
	from = $1; to = $3; gsub(/"/, "", from); gsub(/"/, "", to)
	edges[++edgeCount] = from " " to
	next
}
END {
	print "digraph dependencies {"
	print "  graph [rankdir=TB, fontname=\"DejaVu Sans\", fontsize=11, nodesep=0.3, ranksep=0.45];"
	print "  node [fontname=\"DejaVu Sans\", fontsize=10, style=filled, fillcolor=white, height=0.3];"
	print "  edge [color=\"#555555\", arrowsize=0.6, fontname=\"DejaVu Sans\", fontsize=9];"
	colour["tools"] = "#dde8ff"; colour["platform"] = "#eeeeee"; colour["engine"] = "#ddf5dd"
	for (i = 1; i <= count; ++i) {
		t = order[i]
		s = kind[t]
		look = s == "tripleoctagon" ? "shape=box, style=\"filled,rounded\"" : \
		       s == "egg" ? "shape=ellipse" : s == "octagon" ? "shape=box, style=\"filled,dashed\"" : "shape=box"
		print "  \"" t "\" [" look ", fillcolor=\"" colour[group(t)] "\"];"
	}
	for (e = 1; e <= edgeCount; ++e) {
		split(edges[e], ends, " ")
		print "  \"" name[ends[1]] "\" -> \"" name[ends[2]] "\";"
	}
	for (i = 1; i <= count; ++i) {
		t = order[i]
		if (kind[t] != "tripleoctagon") continue
		if (t == "kvdriver_opengl_r") {
			if ("kiv3d" in kind) print "  \"kiv3d\" -> \"" t "\" [style=dashed, label=\"opens\"];"
		} else if ("kivhost" in kind)
			print "  \"kivhost\" -> \"" t "\" [style=dashed, color=\"#888888\"];"
	}
	print "  legend [shape=plain, style=\"\", label=<<font point-size=\"9\">" \
	      "blue: the plug-ins and their libraries (tools/); green: the engine (src/, include/);<br/>" \
	      "grey: our stand-ins for what is outside (platform/).<br/>" \
	      "Rounded: a module opened at run time; dashed: a static library; oval: a program.<br/>" \
	      "A solid arrow links; a dashed arrow opens a module at run time.</font>>];"
	print "  { rank=sink; legend; }"
	print "}"
}' "$scratch/targets.dot" >"$scratch/dependencies.dot"

dot -T"${out##*.}" "$scratch/dependencies.dot" >"$out"
echo "wrote $out"
