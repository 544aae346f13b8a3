// What tail dots and untextured ribbons share: the fading gradient texture, the stage set-up of an untextured trail
// and its colour set-up.
#pragma once

#include "kiv/3d/material/material.h"
#include "kiv/3d/particle/ps_particle_basic.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/stream.h"

namespace KV3D
{

class CParticleSystem;
class ITexture;

/// A texture as a polymorphic pointer (null allowed), held by count. A read that fails inside the texture leaves it
/// to the counted pointer, which frees it.
void serializeCountedTexture(IStream &f, CCountedPtr<ITexture> &texture);

/// A new 2 x 1 texture, transparent black then opaque white, clamped along u, shared by name "#GradBW".
ITexture *makeTrailGradientTexture();

/// Whether the system gained or lost its global-colour maker since the last call; had keeps the answer.
bool globalColorMakerChanged(const CParticleSystem &system, bool &had);

/// The stages of an untextured trail: the gradient on stage 0 when a colour maker and fading are both on (the
/// maker's colours are in the vertices, the fade in the texture), the constant colour on a constant stage.
void setupUntexturedTrailStages(CPSMaterial &psMat, ITexture *gradient, bool colorMaker, bool globalColorMaker,
                                bool fade);

/// The colour of an untextured trail before each draw: the system's global colour on stage 0 with a colour
/// maker, else the constant colour (modulated by the global colour when the system has a global-colour maker) on
/// stage 0 when fading or as the material colour.
void setupUntexturedTrailColor(CMaterial &mat, bool colorMaker, const CParticleSystem &system, CRGBA constant,
                               bool fade);

} // namespace KV3D
