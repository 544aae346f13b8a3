/// The particle library's shared utilities: the class registration, the 256-step cosine and sine tables of the
/// rotating kinds, an orthonormal basis builder, and the line drawings of the tool pass (lines, quads, discs,
/// cylinders, spheres, arrows, axis gizmos).
///
/// The drawings use process-wide vertex buffers and materials made on first use; they run on the rendering thread.
#pragma once

#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <string>
#include <utility>
#include <vector>

namespace KV3D
{

using namespace KVMISC;

class CFontGenerator;
class CFontManager;
class CMaterial;
class IDriver;

/// Registers every streamable particle class by name with the class registry, then builds the shared tables. Called
/// once by the 3D library's registration.
void registerParticleClasses();

namespace CPSToolkit
{

using TSegment = std::pair<CVector, CVector>;

inline float CosTable[256] = {};
inline float SinTable[256] = {};
inline bool _CosTableInitialized = false;

/// cos and sin of i / 256 of a turn, computed in extended precision.
void initCosSinTables();
/// The angle is in 1/256 of a turn; higher bits wrap.
inline float tableCos(uint32 angle)
{
	kvassertAs(_CosTableInitialized == true, "_CosTableInitialized == true");
	return CosTable[angle & 0xff];
}
inline float tableSin(uint32 angle)
{
	kvassertAs(_CosTableInitialized == true, "_CosTableInitialized == true");
	return SinTable[angle & 0xff];
}

/// A rotation whose K axis is k normalised, I the first of X, Y, Z not along k crossed by k; the translation of dest
/// is kept.
void buildBasis(const CVector &k, CMatrix &dest);

/// count segments: points 2i and 2i + 1, with the driver's current model matrix.
void drawLines(const CVector *points, uint32 count, CMaterial &material, IDriver &driver);
void drawSegments(const std::vector<TSegment> &segments, CMaterial &material, IDriver &driver);
void drawLine(const CVector &start, const CVector &end, CRGBA color, IDriver &driver);
/// The closed outline p1 p2 p3 p4.
void drawQuad(IDriver &driver, const CVector &p1, const CVector &p2, const CVector &p3, const CVector &p4, CRGBA color);
/// A circle of count segments in the plane of the basis's I and J axes.
void drawDisc(IDriver &driver, float radius, const CVector &center, const CMatrix &basis, uint32 count, CRGBA color);
/// An elliptic cylinder of half extents dimensions along the basis's axes.
void drawCylinder(IDriver &driver, const CVector &center, const CMatrix &basis, const CVector &dimensions, uint32 count,
                  CRGBA color);
/// A grid of count x count cells on each face of a cube, pushed onto the sphere.
void drawSphere(IDriver &driver, float radius, const CVector &center, uint32 count, CRGBA color);
/// A shaft from start to start + size * direction, and a pyramid head.
void drawArrow(IDriver &driver, const CVector &start, const CVector &direction, float size, CRGBA lineColor,
               CRGBA headColor);
/// White text of font size 16 centred on position (world), facing the camera and scaled by scale. Both font
/// objects are required: without one, the assertion reports and nothing is drawn.
void print3DText(IDriver &driver, const std::string &text, CFontGenerator *fontGenerator, CFontManager *fontManager,
                 const CVector &position, float scale);
/// Three arrows along the basis's axes, drawn with modelMatrix, labelled "x", "y" and "z" beyond their heads.
void drawBasis(IDriver &driver, const CMatrix &modelMatrix, const CMatrix &basis, float size,
               CFontGenerator *fontGenerator, CFontManager *fontManager);

} // namespace CPSToolkit

} // namespace KV3D
