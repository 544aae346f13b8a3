#pragma once
// Where the script language meets the host's scene: the values of $ paths and the scene's globals.

#include <string>

class Value;

/// $ (the selection: one node, or the set when several are selected, undefined when none), $Name, $'Any name'
/// (the node of that name, undefined when there is none).
Value *scene_path_value(const std::string &name);

/// The scene's globals by lower-case name: objects, geometry, lights, selection, and the classes that create
/// objects, materials and modifiers; nullptr for any other name.
Value *scene_global(const std::string &lowerName);
