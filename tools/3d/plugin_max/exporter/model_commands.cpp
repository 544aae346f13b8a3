// The commands of "Export model": shapes, vegetables, LOD characters and zones.

#include "kiv_export.h"

#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/zone_symmetrisation.h"
#include "kiv/3d/mesh/lod_character_build.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/3d/vegetation/vegetable_shape.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/file_stream.h"
#include "platform/max/inode.h"
#include "platform/max/object.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"

#include <exception>

using namespace KVMISC;
using namespace KV3D;

namespace
{

/// The values that a zone export gives the conversion.
constexpr float ZoneSnapCell = 160.f;
constexpr float ZoneWeldThreshold = 1.f;

/// Writes the shape; true only once the file is closed whole.
bool writeShape(const char *path, IShape *shape)
{
	try
	{
		COFile file;
		if (!file.open(path))
			return false;
		CShapeStream stream(shape);
		stream.serialize(file);
		file.close();
		return true;
	}
	catch (const std::exception &)
	{
		return false;
	}
}

} // namespace

bool CKivExport::makeSkinBoneMap(INode *node, TimeValue time, TBoneIndexMap &boneMap)
{
	if (!CSceneExporter::hasSkinning(node))
		return false;
	INode *root = CSceneExporter::findSkinSkeletonRoot(node);
	// Without its skeleton the mesh goes out without bones.
	if (!root)
		return false;
	// The skeleton is built only for the bone indices it gives; the shape file does not hold it.
	CCountedPtr<CSkeletonShape> skeleton = new CSkeletonShape;
	TBindPoseMap bindPoses;
	CSceneExporter::collectSkinBones(node, bindPoses);
	_ExportKiv->makeSkeletonShape(*skeleton, root, &bindPoses, boneMap, time);
	return true;
}

bool CKivExport::writeShapeFile(const char *path, INode *node, TimeValue time)
{
	if (!node->EvalWorldState(time).obj)
		return false;
	TBoneIndexMap boneMap;
	const bool skinned = makeSkinBoneMap(node, time, boneMap);
	CCountedPtr<IShape> shape = _ExportKiv->makeShape(node, time, skinned ? &boneMap : nullptr, true);
	if (!shape)
		return false;
	// The shape is written even when one of its lightmap images could not be: the command still fails.
	return writeShape(path, shape) && !_ExportKiv->lightmapsFailed();
}

bool CKivExport::writeVegetableFile(const char *path, INode *node, TimeValue time)
{
	CVegetableGeometry geometry;
	if (!_ExportKiv->makeVegetable(geometry, node, time))
		return false;
	try
	{
		COFile file;
		if (!file.open(path))
			return false;
		geometry.serialize(file);
		file.close();
		return true;
	}
	catch (const KVMISC::Exception &)
	{
		_ExportKiv->reportError("Error during vegetable serialisation");
		return false;
	}
}

bool CKivExport::writeLodCharacterFile(const char *path, INode *node, TimeValue time)
{
	if (!node->EvalWorldState(time).obj)
		return false;
	TBoneIndexMap boneMap;
	const bool skinned = makeSkinBoneMap(node, time, boneMap);
	CLodCharacterShapeBuildData build;
	if (!_ExportKiv->makeLodCharacter(build, node, time, skinned ? &boneMap : nullptr))
		return false;
	try
	{
		COFile file;
		if (!file.open(path))
			return false;
		build.serialize(file);
		file.close();
		return true;
	}
	catch (const std::exception &)
	{
		return false;
	}
}

bool CKivExport::writeZoneFile(const char *path, INode *node, TimeValue time)
{
	Object *object = node->EvalWorldState(time).obj;
	if (!object)
		return false;
	Object *converted = object->ConvertToType(time, TPO_CLASS_ID);
	if (!converted)
		return false;
	auto *tpo = static_cast<TPO *>(converted);
	bool written = false;
	if (converted->ClassID() == TPO_CLASS_ID && tpo->tpatch)
	{
		// The file is closed before the zone goes.
		CTerrainZone zone;
		CZoneSymmetrisation symmetry;
		if (tpo->tpatch->makeZone(node, tpo->patch, zone, symmetry, 0, ZoneSnapCell, ZoneWeldThreshold))
			try
			{
				COFile file;
				if (file.open(path))
				{
					zone.serialize(file);
					file.close();
					written = true;
				}
			}
			catch (const std::exception &)
			{
				written = false;
			}
	}
	if (converted != object)
		converted->DeleteThis();
	return written;
}
