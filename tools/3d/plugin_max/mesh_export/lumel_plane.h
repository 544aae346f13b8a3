/// Lumel planes: the rectangles of lumels that a lightmap is laid out in, and the face-list steps that make them.
///
/// Coordinates are in lumel units: the lumel in column j and row i of a plane covers [j, j+1] x [i, i+1], and the
/// plane's X and Y place its column 0 and row 0. A face's lightmap coordinates are its corners' texture set 1.
/// The steps check those coordinates, split the faces into smoothing groups and non-overlapping pieces, scale them
/// to the lumel size, rasterise each piece into a plane with one colour layer per light group, and pack the planes
/// into one lightmap whose sides are powers of two.
///
/// Face lists hold pointers into the mesh build, which must not be reallocated while they live.
#pragma once

#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <vector>

class IProgress;

namespace KV3D
{
struct CBuildFace;
struct CMeshBaseBuildData;
struct CMeshBuildData;
class ITexture;
} // namespace KV3D

using TFaceList = std::vector<KV3D::CBuildFace *>;

/// The lightmap grows up to this many lumels on each side.
constexpr KVMISC::uint32 MaxLightmapSize = 1024;
/// Lightmap coordinates beyond this, in absolute value, count as unmapped.
constexpr float MaxLightmapCoordinate = 64.f;
constexpr float ColorTolerance = 1.f / 256.f;
constexpr float DarknessThreshold = 0.06f;

class CLumelPlane
{
public:
	enum TMask : KVMISC::uint8
	{
		MaskEmpty = 0,
		MaskCovered = 1,
		MaskInterior = 2,
		MaskCopied = 3,
		MaskBorder = 4,
	};

	KVMISC::sint32 X = 0;
	KVMISC::sint32 Y = 0;
	KVMISC::uint32 Width = 1;
	KVMISC::uint32 Height = 1;
	std::vector<KVMISC::uint8> Mask = std::vector<KVMISC::uint8>(1, 0);
	/// Layer k, row i, column j at k * Width * Height + i * Width + j.
	std::vector<KVMISC::CRGBAFloat> Colors = std::vector<KVMISC::CRGBAFloat>(1, KVMISC::CRGBAFloat(0, 0, 0, 0));
	std::vector<KVMISC::uint8> ShadowState = std::vector<KVMISC::uint8>(1, 0);
	KVMISC::uint32 LayerCount = 1;
	TFaceList Faces;

	[[nodiscard]] std::size_t lumelCount() const { return std::size_t(Width) * Height; }
	[[nodiscard]] std::size_t index(KVMISC::uint32 row, KVMISC::uint32 column) const
	{
		return std::size_t(row) * Width + column;
	}
	KVMISC::CRGBAFloat &color(KVMISC::uint32 layer, std::size_t lumel) { return Colors[layer * lumelCount() + lumel]; }

	void addLayer();
	/// Keeps the overlapping top-left part of every array, zero elsewhere.
	void resize(KVMISC::uint32 width, KVMISC::uint32 height);
	void createFromFaces(KV3D::CBuildFace *const *faces, KVMISC::uint32 count);
	/// Marks every lumel that bilinear filtering of the face can read.
	void rasterizeFace(const KV3D::CBuildFace &face);
	/// Takes the other plane's size, position, mask and faces; not its colours or shadow states.
	void initFrom(const CLumelPlane &other);
	/// This plane's layer 0 into the destination's layer `layer`.
	void copyLayerTo(CLumelPlane &destination, KVMISC::uint32 layer) const;
	[[nodiscard]] bool fitsAt(const CLumelPlane &lightmap) const;
	/// Searches row by row for a free position; never against the right or bottom edge.
	bool findPlace(const CLumelPlane &lightmap);
	void putIn(CLumelPlane &lightmap, bool maskOnly) const;
	[[nodiscard]] KVMISC::CRGBAFloat averageColor(KVMISC::uint32 layer) const;
	[[nodiscard]] bool isUniform(KVMISC::uint32 layer, const KVMISC::CRGBAFloat &color, float tolerance) const;
	[[nodiscard]] bool isAllBlack(KVMISC::uint32 layer) const;
	/// Channels 0..1 to bytes (clamped to 0..255); alpha 255 where covered, 0 elsewhere.
	void copyToTexture(KV3D::ITexture &texture, KVMISC::uint32 layer) const;

	// Oversampling.
	void stretch(double factor);
	void markShadowEdges();
	void keepMarkedLumels();

private:
	/// For a lightmap: per lumel, the first free column at or after it in its row, so that the search for a place
	/// jumps over occupied runs instead of trying every column. Rebuilt when the size changes, kept by putIn.
	mutable std::vector<KVMISC::uint32> _NextFree;
	void updateNextFree(KVMISC::uint32 firstRow, KVMISC::uint32 endRow) const;
};

void keepLightmappedFaces(const KV3D::CMeshBuildData &mesh, const KV3D::CMeshBaseBuildData &base, TFaceList &faces);
void sortFacesByMaterial(TFaceList &faces);
bool checkLightmapCoordinates(const TFaceList &faces);
/// Reorders the faces so that each group of faces joined by edges with agreeing normals is contiguous.
std::vector<KVMISC::uint32> splitSmoothingGroups(KV3D::CBuildFace **faces, KVMISC::uint32 count,
                                                 IProgress *progress = nullptr);
bool scaleToLumelSize(float lumelSize, const std::vector<KVMISC::CVector> &worldVertices, KV3D::CBuildFace **faces,
                      KVMISC::uint32 count);
/// Reorders the faces so that each connected piece without overlapping lightmap triangles is contiguous.
std::vector<KVMISC::uint32> splitPieces(KV3D::CBuildFace **faces, KVMISC::uint32 count);
bool facesShareEdge(const KV3D::CBuildFace &a, const KV3D::CBuildFace &b, bool sameCoordinates, bool sameNormals);
bool uvTrianglesOverlap(const KV3D::CBuildFace &a, const KV3D::CBuildFace &b);
void sortPlanesBySize(std::vector<CLumelPlane *> &planes);
/// Grows the lightmap by doubling until the plane fits; false when it does not fit at the largest size.
bool placeInLightmap(CLumelPlane &lightmap, CLumelPlane &plane);
void translateLightmapCoordinates(const TFaceList &faces, float dx, float dy);
void normalizeLightmapCoordinates(const TFaceList &faces, KVMISC::uint32 width, KVMISC::uint32 height);
/// A plane whose layers are each one colour becomes 2 x 2 lumels, its faces addressing the square between them.
void collapseUniformPlane(CLumelPlane &plane);
