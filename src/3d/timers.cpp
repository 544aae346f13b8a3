/*
 * Defines the profiling timers of the 3D code at namespace scope, each with the name under which
 * its measurements are reported.
 */
#include "kiv/3d/timers.h"

namespace KV3D
{

KVMISC::CHierarchicalTimer TimerUIAnimation("KV3D_UI_Animation");
KVMISC::CHierarchicalTimer TimerUTrackInterpolate("KV3D_UTrack_interpolate");
KVMISC::CHierarchicalTimer TimerStaticLodAddDelMesh("KV3D_StaticLod_AddDelMesh");
KVMISC::CHierarchicalTimer TimerStaticLodUpdateMesh("KV3D_StaticLod_UpdateMesh");
KVMISC::CHierarchicalTimer TimerCharacterLodRender("KV3D_CharacterLod_Render");

} // namespace KV3D
