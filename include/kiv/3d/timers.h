/// The named profiling timers of the 3D library, built by static initialisation. Each costs one test on entry and one
/// on exit unless profiling is switched on (CHierarchicalTimer::BenchingOn).
#pragma once

#include "kiv/misc/hierarchical_timer.h"

namespace KV3D
{

/// "KV3D_UI_Animation": the user-interface operations of animations.
extern KVMISC::CHierarchicalTimer TimerUIAnimation;
/// "KV3D_UTrack_interpolate": the typed interpolation of tracks.
extern KVMISC::CHierarchicalTimer TimerUTrackInterpolate;
/// "KV3D_StaticLod_AddDelMesh": adding and removing meshes in the coarse mesh manager.
extern KVMISC::CHierarchicalTimer TimerStaticLodAddDelMesh;
/// "KV3D_StaticLod_UpdateMesh": updating meshes in the coarse mesh manager.
extern KVMISC::CHierarchicalTimer TimerStaticLodUpdateMesh;
/// "KV3D_CharacterLod_Render": LOD character rendering.
extern KVMISC::CHierarchicalTimer TimerCharacterLodRender;

} // namespace KV3D
