// The lightmap calculation of one mesh: lights, shadow world, lumel planes, packing, images, and the rewrite of the
// mesh build so that its texture set 1 addresses the written lightmaps.
#include "light_info.h"
#include "lumel_lighting.h"
#include "lumel_plane.h"
#include "progress.h"
#include "rt_world.h"
#include "scene_exporter.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/misc/file.h"
#include "kiv/misc/file_stream.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/script_listener.h"
#include "platform/windows/files.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

using namespace KV3D;
using namespace KVMISC;

namespace
{

// The bound is inclusive, so numbers 0 to 255 are tried. That covers the range that fits the 8-bit
// image number of a CLightmapSlot.
constexpr uint32 MaxDeletedLightmapNumber = 255;
constexpr uint32 MaxRemovedOldLightmaps = 7;
constexpr sint32 LightmapTransferFormat = 5;
// Texture coordinate set that addresses the lightmap. Shifting TexCoord0Flag left by this number
// gives the vertex format bit of that set.
constexpr int LightmapSet = 1;

// Progress lines of the calculation.
enum TProgressLine : unsigned
{
	LineSettings = 1,
	LineStep = 2,
	LineMaterial = 3,
	LineGroup = 4,
	LineWarning = 11,
	LineDetail1 = 12,
	LineDetail2 = 13,
};

/// Sets the lightmap origin back to (0, 0, 0) on every way out, so that conversions made outside a calculation
/// (instance groups, the view) are not shifted by the last lit mesh.
class COriginGuard
{
public:
	COriginGuard() = default;
	~COriginGuard() { lightmapOrigin() = CVector(0.f, 0.f, 0.f); }
	// Not copyable: the destructor of a copy would reset the origin while the calculation still
	// depends on it.
	COriginGuard(const COriginGuard &) = delete;
	COriginGuard &operator=(const COriginGuard &) = delete;
};

void printToListener(const std::string &text)
{
	// The thread's locals have to be initialised before they are read. Without a current output
	// stream the text is dropped silently.
	init_thread_locals();
	if (CharStream *out = thread_locals()->current_stdout)
		out->puts(text.c_str());
}

void show(IProgress *progress, unsigned line, const std::string &text)
{
	if (!progress)
		return;
	progress->setLine(line, text);
	progress->update();
}

std::string streamText(float value)
{
	// Stream formatting keeps the text short: 0.25 gives "0.25", where std::to_string would give
	// "0.250000".
	std::ostringstream text;
	text << value;
	return text.str();
}

/// The node's name as it may appear in a file name: a separator would move the file elsewhere.
std::string nodeFileName(INode &node)
{
	std::string name = CSceneExporter::nodeNameString(&node);
	for (char &c : name)
		if (c == '/' || c == '\\')
			c = '_';
	return name;
}

std::string withTrailingSeparator(const std::string &dir)
{
	return !dir.empty() && dir.back() == '\\' ? dir : dir + "\\";
}

std::string sceneBaseName(Interface *ip)
{
	std::string path = ip && ip->GetCurFilePath() ? ip->GetCurFilePath() : "";
	// The folder goes first, so that a dot in a folder name can't be taken for the extension.
	// "c:\v1.2\town.max" gives "town.max" here and "town" below; only the last extension is cut.
	const std::size_t slash = path.find_last_of("/\\");
	if (slash != std::string::npos)
		path = path.substr(slash + 1);
	const std::size_t dot = path.find_last_of('.');
	if (dot != std::string::npos)
		path = path.substr(0, dot);
	return path;
}

// Builds scene, node and number into one lower-case name without spaces: scene "Town.max", node
// "Old House" and number 0 give "town_old_house_0.tga". The number must stay behind the last
// underscore, because deleteNumberedLightmaps finds the common prefix there.
std::string lightmapFileName(Interface *ip, INode &node, uint32 number)
{
	std::string name = sceneBaseName(ip) + "_" + nodeFileName(node) + "_" + std::to_string(number) + ".tga";
	for (char &c : name)
	{
		if (c >= 'A' && c <= 'Z')
			c = char(c - 'A' + 'a');
		if (c == ' ')
			c = '_';
	}
	return name;
}

bool fileExists(const std::string &path)
{
	CIFile file;
	if (!file.open(path))
		return false;
	file.close();
	return true;
}

/// Deletes the earlier numbered images of this mesh, also numbers that this calculation does not write.
void deleteNumberedLightmaps(const std::string &fullPath)
{
	// "town_old_house_0.tga" is cut to "town_old_house_". Underscores in the scene or node name do
	// no harm, since the last one precedes the number.
	const std::size_t underscore = fullPath.find_last_of('_');
	const std::string prefix = fullPath.substr(0, underscore == std::string::npos ? 0 : underscore + 1);
	// Goes through the whole range instead of stopping at the first missing number, so gaps in the
	// numbering don't hide later images.
	for (uint32 n = 0; n <= MaxDeletedLightmapNumber; ++n)
	{
		const std::string path = prefix + std::to_string(n) + ".tga";
		if (fileExists(path))
			DeleteFileA(path.c_str());
	}
}

bool isLightmapMaterial(const CMaterial &material)
{
	return material.getShaderType() == CMaterial::LightMap;
}

} // namespace

namespace
{

/// One image per layer that is not all dark (layer 0 always), assigned to the mesh's lightmap materials. False when
/// an image could not be written; the textures are configured and assigned all the same.
bool writeLightmapLayers(CLumelPlane &lightmap, const TLightLayers &layers, const TLightList &lights,
                         CMeshBaseBuildData &baseBuild, INode &node, uint32 firstMaterial, Interface *ip,
                         bool keepTexturePaths)
{
	const ExportOptions &options = lightmapOptions();
	bool written = true;
	// Counts images, not layers. If layer 1 of three layers is all dark, layers 0 and 2 become
	// images 0 and 1. The same number serves the file name, the material's lightmap slot and the
	// usage record, so the three must advance together.
	uint32 number = 0;
	for (uint32 layer = 0; layer < lightmap.LayerCount; ++layer)
	{
		if (layer != 0 && lightmap.isAllBlack(layer))
			continue;
		CCountedPtr<CTextureFile> texture = new CTextureFile;
		const std::string fullPath = withTrailingSeparator(options.LightmapDir) + lightmapFileName(ip, node, number);
		// Only the name stored in the texture depends on keepTexturePaths; the image itself goes
		// to fullPath either way.
		texture->setFileName(keepTexturePaths ? fullPath : lightmapFileName(ip, node, number));
		// Done once, before the first image is written. Layer 0 is never skipped, so this is sure
		// to run, and running it for a later layer would delete the images just written.
		if (layer == 0)
			deleteNumberedLightmaps(fullPath);
		lightmap.copyToTexture(*texture, layer);

		try
		{
			// Closed here, so that a failed final flush counts as a failed write.
			COFile file(fullPath);
			// A false result is turned into an exception, so that both kinds of failure end in the
			// handler below.
			if (!texture->writeTga(file, 32, false))
				throw EWriteError(fullPath);
			file.close();
		}
		catch (const KVMISC::Exception &e)
		{
			printToListener("Can't write the file " + fullPath + " : " + e.what() + "\n");
			// The loop goes on after a failure: the texture is still assigned, the number still
			// advances, and the remaining layers are still written.
			written = false;
		}

		texture->setTransferFormat(LightmapTransferFormat);
		if (options.ShowLumel)
			texture->setFilters(0, 0);
		else
			texture->setFilters(ITexture::Linear, ITexture::LinearMipMapOff);
		texture->setAllowSizeReduction(false);

		// A layer holds indices into the light list, and its first light supplies the group name
		// for the whole layer. This needs at least one layer and at least one light in the layer
		// used.
		const std::string &group = lights[layers[std::min<std::size_t>(layer, layers.size() - 1)].front()].Group;
		// Materials before firstMaterial belong to meshes added earlier and must not receive this
		// mesh's lightmaps. The index m counts from the start of the whole base build, and the
		// usage record stores it that way.
		for (std::size_t m = firstMaterial; m < baseBuild.Materials.size(); ++m)
		{
			CMaterial &material = baseBuild.Materials[m];
			if (!isLightmapMaterial(material))
				continue;
			material.setLightMapTexture(number, texture);
			baseBuild.LightmapUses[group].push_back(CLightmapSlot{uint8(m), uint8(number)});
		}
		++number;
	}
	return written;
}

} // namespace

// Lights one mesh in steps that depend on their order: build lights and shadow world, split the
// faces into smoothing groups and pieces, light a plane per piece, pack the planes into one image,
// then write the layers. False can also mean that the mesh has no lightmapped or no mapped faces;
// _LightmapsFailed is set only for unusable settings and failed writes.
bool CSceneExporter::computeLightmaps(CMeshBuildData &buildMesh, CMeshBaseBuildData &baseBuild, INode *node,
                                      TimeValue time, KVMISC::uint32 firstMaterial)
{
	COriginGuard originGuard;
	ExportOptions &options = lightmapOptions();
	// The shared options are filled afresh from the exporter's own, so this node's multiplier
	// doesn't carry over to the next mesh.
	options = _Options;
	const float multiplier = textToFloat(readAppDataString(node, AppDataLumelSizeMul, "1.0").c_str());
	// A multiplier of zero, below zero or NaN is ignored. A lumel size of 0.25 with a multiplier
	// of 2 becomes 0.5.
	if (multiplier > 0.f)
		options.LumelSize *= multiplier;

	// A lumel size of 0 or a negative oversampling would make planes of unbounded size.
	const std::string nodeName = nodeNameString(node);
	if (options.LumelSize == 0.f || std::isnan(options.LumelSize) || sint32(options.OverSampling) < 0)
	{
		printToListener("Warning : " + nodeName + " can't have lightmaps: the lumel size is " +
		                streamText(options.LumelSize) + " and the oversampling " +
		                std::to_string(sint32(options.OverSampling)) + "\n");
		_LightmapsFailed = true;
		return false;
	}

	IProgress *progress = options.Progress;
	// The oversampling is shown squared, as samples per lumel: a setting of 4 appears as 16.
	if (progress)
		progress->setLine(LineSettings, "LumelSize = " + streamText(options.LumelSize) +
		                                    (options.Shadow ? ",Shadow On" : ",Shadow Off") + ",OverSampling = " +
		                                    std::to_string(options.OverSampling * options.OverSampling));

	CRTWorld world(_ErrorsInMessageBox, _ViewMode, _KeepTexturePaths, _Interface, _ErrorCaption, &_Options);
	const CVector nodePosition = makeNodeMatrix(buildMesh, baseBuild).getPos();
	// The node position cut to whole units becomes the origin, for example 1234.7 becomes 1234 and
	// -5.5 becomes -5. Calculating near zero keeps float precision for meshes far from the scene's
	// centre.
	lightmapOrigin() = CVector(std::trunc(nodePosition.x), std::trunc(nodePosition.y), std::trunc(nodePosition.z));
	const CVector origin = lightmapOrigin();
	show(progress, LineStep, "Initializing");

	TLightList lights;
	buildLightList(lights, time, *_Interface);
	// Must come before the grouping, because the layers refer to lights by index and a later
	// removal would shift those indices.
	removeUnreachableLights(lights, buildMesh, baseBuild);

	std::set<INode *> excluded;
	collectLodNodes(excluded);
	collectLodOwners(node, excluded);
	// The node may itself be among the collected LOD nodes; it has to stay in the shadow world to
	// cast shadows on itself.
	excluded.erase(node);
	const std::set<INode *> forced{node};
	world.build(lights, -origin, options.ExcludeNonSelected, excluded, forced);

	CMatrix toWorld = makeNodeMatrix(buildMesh, baseBuild);
	// The same shift as given to the shadow world; otherwise lumels and shadow casters would lie
	// in different places.
	toWorld.addTranslation(-origin);
	TLightLayers layers;
	groupLightsByName(buildMesh, baseBuild, lights, layers);

	// These point into buildMesh.Faces, which must not be resized from here on. Sorting moves only
	// the pointers, while coordinate changes reach the mesh itself.
	TFaceList faces;
	for (CBuildFace &face : buildMesh.Faces)
		faces.push_back(&face);
	std::vector<CVector> worldVertices;
	worldVertices.reserve(buildMesh.Vertices.size());
	for (const CVector &v : buildMesh.Vertices)
		worldVertices.push_back(toWorld.transformPoint(v));
	// Normals need the inverse transpose to stay perpendicular under uneven scaling: where x is
	// stretched by 2, the normal's x is halved.
	CMatrix normalMatrix = toWorld.inverted();
	normalMatrix.transpose3x3();

	keepLightmappedFaces(buildMesh, baseBuild, faces);
	if (faces.empty())
		return false;
	show(progress, LineStep, "Calculating");
	sortFacesByMaterial(faces);
	if (!checkLightmapCoordinates(faces))
	{
		show(progress, LineWarning, "Warning " + nodeName + "have all faces NOT mapped (UV2)");
		return false;
	}

	// All lightmapped faces form one material group.
	const uint32 materialGroup = 1, materialGroups = 1;
	show(progress, LineMaterial,
	     "Material (" + std::to_string(materialGroup) + "/" + std::to_string(materialGroups) + ")");

	CLumelLightingContext context;
	context.Mesh = &buildMesh;
	context.Base = &baseBuild;
	context.WorldVertices = &worldVertices;
	context.NormalMatrix = normalMatrix;
	context.Lights = &lights;
	context.World = &world;
	context.Shadow = options.Shadow;
	context.SoftShadow = options.LightMethod == 1;

	std::vector<std::unique_ptr<CLumelPlane>> planes;
	const std::vector<uint32> groups = splitSmoothingGroups(faces.data(), uint32(faces.size()), progress);
	uint32 groupStart = 0;
	for (std::size_t g = 0; g < groups.size(); ++g)
	{
		CBuildFace **groupFaces = faces.data() + groupStart;
		const uint32 groupSize = groups[g];
		// Advanced before the group can be skipped, so the next group still starts at its own
		// faces. Sizes 10, 4 and 6 give the starts 0, 10 and 14.
		groupStart += groupSize;
		show(progress, LineGroup, "SmoothGroup (" + std::to_string(g + 1) + "/" + std::to_string(groups.size()) + ")");
		if (!scaleToLumelSize(options.LumelSize, worldVertices, groupFaces, groupSize))
		{
			const std::string warning = "Warning : " + nodeName + " has mapping problem";
			printToListener(warning + "\n");
			if (progress)
			{
				progress->setLine(LineWarning, warning);
				progress->setLine(LineDetail1,
				                  "Mat(" + std::to_string(materialGroup) + ") at least one group with texture");
				progress->setLine(LineDetail2, "surface equal to zero");
				progress->update();
			}
			continue;
		}

		std::vector<CLumelPlane *> pieces;
		const std::vector<uint32> pieceSizes = splitPieces(groupFaces, groupSize);
		uint32 pieceStart = 0;
		for (const uint32 size : pieceSizes)
		{
			// Planes are held by pointer, so the addresses kept in pieces and order survive the
			// growth of this vector.
			planes.push_back(std::make_unique<CLumelPlane>());
			CLumelPlane &plane = *planes.back();
			plane.createFromFaces(groupFaces + pieceStart, size);
			// Starts at 1 because a new plane already has its first layer.
			for (std::size_t l = 1; l < layers.size(); ++l)
				plane.addLayer();
			pieces.push_back(&plane);
			pieceStart += size;
		}
		for (uint32 l = 0; l < layers.size(); ++l)
		{
			context.LayerLights = &layers[l];
			lightSmoothingGroup(pieces, context, l, sint32(options.OverSampling));
		}
	}

	if (progress)
	{
		progress->setLine(LineMaterial, "Placement");
		for (unsigned line = 4; line <= 9; ++line)
			progress->setLine(line, "");
		progress->update();
	}
	std::vector<CLumelPlane *> order;
	for (auto &plane : planes)
	{
		// Collapsing precedes sorting and packing, so that both work with the final sizes.
		collapseUniformPlane(*plane);
		order.push_back(plane.get());
	}
	sortPlanesBySize(order);
	CLumelPlane lightmap;
	for (std::size_t i = 0; i < order.size(); ++i)
	{
		show(progress, LineGroup, "Plane (" + std::to_string(i) + "/" + std::to_string(order.size()) + ")");
		CLumelPlane &plane = *order[i];
		// Coordinates are made relative to the plane's corner, and moved to its new place after
		// packing. With the plane at X 12, a coordinate of 15.5 becomes 3.5; placed at X 40, it
		// ends as 43.5.
		translateLightmapCoordinates(plane.Faces, float(-plane.X), float(-plane.Y));
		if (!placeInLightmap(lightmap, plane))
		{
			// Its faces then address whatever lumels lie there: the artist must know.
			printToListener("Warning : a lightmap piece of " + nodeName + " does not fit into " +
			                std::to_string(MaxLightmapSize) + " by " + std::to_string(MaxLightmapSize) + " lumels\n");
		}
		translateLightmapCoordinates(plane.Faces, float(plane.X), float(plane.Y));
	}
	planes.clear();
	// Possible only after the last plane is placed, since the image size can grow until then. A
	// coordinate of 64 in an image 256 wide becomes 0.25.
	normalizeLightmapCoordinates(faces, lightmap.Width, lightmap.Height);

	// The failure is kept for the whole export; the answer is this mesh's own.
	const bool written =
	    writeLightmapLayers(lightmap, layers, lights, baseBuild, *node, firstMaterial, _Interface, _KeepTexturePaths);
	if (!written)
		_LightmapsFailed = true;

	buildMesh.FormatFlags |= CVertexBuffer::TexCoord0Flag << LightmapSet;
	for (std::size_t m = firstMaterial; m < baseBuild.Materials.size(); ++m)
	{
		CMaterial &material = baseBuild.Materials[m];
		if (!isLightmapMaterial(material))
			continue;
		const CRGBA black(0, 0, 0, 255);
		// The light is now in the image, so the material must not be lit again, and the white
		// colour keeps the lightmap from being tinted.
		material.setLighting(false, black, black, black, black, 10.f);
		material.setColor(CRGBA(255, 255, 255, 255));
	}
	return written;
}

// Looks for names made of the node name directly followed by a number, such as "house0.tga" to
// "house7.tga". These differ from the names lightmapFileName builds, which have a scene name and
// underscores.
void CSceneExporter::removeOldLightmaps(INode *node)
{
	if (!node)
		return;
	const std::string folder = withTrailingSeparator(_Options.LightmapDir);
	// Nothing opens inside a folder that is not there (under any case), so there is nothing to look for.
	std::error_code error;
	// With the error code argument a failed query counts as no folder instead of throwing.
	if (!std::filesystem::is_directory(CFile::toNativePath(folder), error))
		return;
	const std::string prefix = folder + nodeFileName(*node);
	for (uint32 n = 0; n <= MaxRemovedOldLightmaps; ++n)
	{
		const std::string path = prefix + std::to_string(n) + ".tga";
		if (fileExists(path))
			DeleteFileA(path.c_str());
	}
}
