/*
 * Fills the class registry with the factories that let textures, animation tracks, particle
 * classes and shapes be created by name. Table rows built by entry pair a name with a function
 * that makes the class and with its type information, and registerClasses hands them to
 * CClassRegistry in table order. A flag local to the file makes later calls return at once. The
 * flag is a plain bool, so the first call has to finish before another thread makes one.
 */
#include "kiv/3d/register_3d.h"

#include "kiv/3d/animation/track_default.h"
#include "kiv/3d/animation/track_keyframer.h"
#include "kiv/3d/animation/track_sampled.h"
#include "kiv/3d/effect/flare_shape.h"
#include "kiv/3d/effect/seg_remanence_shape.h"
#include "kiv/3d/effect/water_shape.h"
#include "kiv/3d/material/texture_blend.h"
#include "kiv/3d/material/texture_bump.h"
#include "kiv/3d/material/texture_cube.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/material/texture_font.h"
#include "kiv/3d/material/texture_grouped.h"
#include "kiv/3d/material/texture_mem.h"
#include "kiv/3d/material/texture_multi_file.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_mrm.h"
#include "kiv/3d/mesh/mesh_multi_lod.h"
#include "kiv/3d/mesh/mesh_vp_per_pixel_light.h"
#include "kiv/3d/mesh/mesh_vp_wind_tree.h"
#include "kiv/3d/particle/ps_util.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/misc/class_registry.h"

#include <initializer_list>
#include <typeinfo>

namespace KV3D
{

namespace
{

// A row owns nothing. Name must point to text that outlives the row, which string literals do, and
// Type can be a reference because type_info objects live until the program ends.
struct CClassEntry
{
	const char *Name;
	IClassable *(*Create)();
	const std::type_info &Type;
};

// Gives classes with different constructors one plain function signature that a table can hold. T
// needs a default constructor and must convert to IClassable; the new object passes to whoever
// calls the function.
template <class T>
IClassable *create()
{
	return new T;
}

// The factory and the type information come from the same T and so cannot disagree. The name is
// the one part typed by hand, and a slip in it would still compile.
template <class T>
CClassEntry entry(const char *name)
{
	return {name, &create<T>, typeid(T)};
}

void registerClasses(std::initializer_list<CClassEntry> classes)
{
	// The text of type_info::name() depends on the compiler, so it can serve for comparison inside
	// one build but not as a name to store in files.
	for (const CClassEntry &c : classes)
		CClassRegistry::registerClass(c.Name, c.Create, c.Type.name());
}

bool Registered = false;

} // namespace

void register3dStreamableClasses()
{
	// Without this test a second call would hand the same names to the registry again.
	if (Registered)
		return;

	// In registration order, one line per class; each name is also what the class's getClassName answers. The
	// particle classes register through their own routine between the tracks and the shapes.
	const std::initializer_list<CClassEntry> texturesAndTracks = {
	    entry<CTextureFile>("CTextureFile"),
	    entry<CTextureBlank>("CTextureBlank"),
	    entry<CTextureMem>("CTextureMem"),
	    entry<CTextureFont>("CTextureFont"),
	    entry<CTextureGrouped>("CTextureGrouped"),
	    entry<CTextureCube>("CTextureCube"),
	    entry<CTextureBump>("CTextureBump"),
	    entry<CTextureBlend>("CTextureBlend"),
	    entry<CTextureMultiFile>("CTextureMultiFile"),
	    entry<CTrackKeyFramerTCBFloat>("CTrackKeyFramerTCBFloat"),
	    entry<CTrackKeyFramerTCBVector>("CTrackKeyFramerTCBVector"),
	    entry<CTrackKeyFramerTCBQuat>("CTrackKeyFramerTCBQuat"),
	    entry<CTrackKeyFramerTCBInt>("CTrackKeyFramerTCBInt"),
	    entry<CTrackKeyFramerTCBRGBA>("CTrackKeyFramerTCBRGBA"),
	    entry<CTrackKeyFramerBezierFloat>("CTrackKeyFramerBezierFloat"),
	    entry<CTrackKeyFramerBezierVector>("CTrackKeyFramerBezierVector"),
	    entry<CTrackKeyFramerBezierQuat>("CTrackKeyFramerBezierQuat"),
	    entry<CTrackKeyFramerBezierInt>("CTrackKeyFramerBezierInt"),
	    entry<CTrackKeyFramerBezierRGBA>("CTrackKeyFramerBezierRGBA"),
	    entry<CTrackKeyFramerLinearFloat>("CTrackKeyFramerLinearFloat"),
	    entry<CTrackKeyFramerLinearVector>("CTrackKeyFramerLinearVector"),
	    entry<CTrackKeyFramerLinearQuat>("CTrackKeyFramerLinearQuat"),
	    entry<CTrackKeyFramerLinearInt>("CTrackKeyFramerLinearInt"),
	    entry<CTrackKeyFramerLinearRGBA>("CTrackKeyFramerLinearRGBA"),
	    entry<CTrackKeyFramerConstFloat>("CTrackKeyFramerConstFloat"),
	    entry<CTrackKeyFramerConstVector>("CTrackKeyFramerConstVector"),
	    entry<CTrackKeyFramerConstQuat>("CTrackKeyFramerConstQuat"),
	    entry<CTrackKeyFramerConstInt>("CTrackKeyFramerConstInt"),
	    entry<CTrackKeyFramerConstString>("CTrackKeyFramerConstString"),
	    entry<CTrackKeyFramerConstBool>("CTrackKeyFramerConstBool"),
	    entry<CTrackKeyFramerConstRGBA>("CTrackKeyFramerConstRGBA"),
	    entry<CTrackDefaultFloat>("CTrackDefaultFloat"),
	    entry<CTrackDefaultVector>("CTrackDefaultVector"),
	    entry<CTrackDefaultQuat>("CTrackDefaultQuat"),
	    entry<CTrackDefaultInt>("CTrackDefaultInt"),
	    entry<CTrackDefaultString>("CTrackDefaultString"),
	    entry<CTrackDefaultBool>("CTrackDefaultBool"),
	    entry<CTrackDefaultRGBA>("CTrackDefaultRGBA"),
	    entry<CTrackSampledQuat>("CTrackSampledQuat"),
	    entry<CTrackSampledVector>("CTrackSampledVector"),
	};
	// The array behind an initializer_list lives as long as the list variable it initialises, so
	// the rows are still valid when registerClasses reads them below. Returning or storing the
	// list would leave it pointing at dead rows.
	const std::initializer_list<CClassEntry> shapes = {
	    entry<CMesh>("CMesh"),
	    entry<CMeshGeom>("CMeshGeom"),
	    entry<CSkeletonShape>("CSkeletonShape"),
	    entry<CMeshMRM>("CMeshMRM"),
	    entry<CMeshMRMGeom>("CMeshMRMGeom"),
	    entry<CMeshMultiLod>("CMeshMultiLod"),
	    entry<CFlareShape>("CFlareShape"),
	    entry<CWaterShape>("CWaterShape"),
	    entry<CWaveMakerShape>("CWaveMakerShape"),
	    entry<CSegRemanenceShape>("CSegRemanenceShape"),
	    entry<CMeshVPWindTree>("CMeshVPWindTree"),
	    entry<CMeshVPPerPixelLight>("CMeshVPPerPixelLight"),
	};

	registerClasses(texturesAndTracks);
	registerParticleClasses();
	registerClasses(shapes);
	// Set last: if a registration throws, the flag stays false and the next call starts again from
	// the first row.
	Registered = true;
}

} // namespace KV3D
