/// The registration of the 3D library's streamable classes with the class registry, so that polymorphic streams
/// (`.shape`, `.skel`, `.anim`) can create them by class name. Nothing of the 3D library can be read before it runs.
#pragma once

namespace KV3D
{

/// Registers every streamable class of the 3D library, once per process: later calls return at once. Called by the
/// plug-in entry. A registration that throws leaves the classes registered before it in place.
void register3dStreamableClasses();

} // namespace KV3D
