/*
 * Keeps the tile, colour and binding record that runs in parallel with a patch mesh, and stores it
 * in versioned binary form. The arrays are borrowed from shared pools: construction takes and
 * clears them, copying fills the target's own, and destruction gives them back. Loading goes
 * through a reader that remembers a failure; the helpers for tiles, patches and vertices report
 * through it, and the arrays stop growing once it is set. Saving and loading must walk the fields
 * in the same order.
 */
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"

#include "kiv/misc/common.h"
#include "platform/max/chunk_io.h"
#include "tools/3d/plugin_max/shared/patch_allocator.h"

namespace KV3D
{

namespace
{

constexpr sint MAX_TILE_EXP = 4;
constexpr sint MAX_LAYER_COUNT = 3;
/// 0 for an ordinary tile, 1 to 4 for a quarter of a 256 tile.
constexpr sint MAX_CASE = 4;
constexpr sint MAX_ROTATE = 3;
constexpr sint32 MAX_VIEW_LAYER = 3;
constexpr sint32 MAX_SEL_LEVEL = 4;

/// Reads little-endian values and remembers whether any read came up short.
class CRecordReader
{
public:
	explicit CRecordReader(ILoad *load) : _Load(load) {}

	template <typename T>
	T read()
	{
		// After a failure nothing more is read and the result is zero, so a caller may read
		// several fields and test once at the end.
		T value{};
		if (_Ok && !readValue(_Load, value))
		{
			_Ok = false;
			value = T{};
		}
		return value;
	}
	/// Marks the record as outside its data model when the condition fails.
	bool check(bool condition)
	{
		// Bad values share the flag with short reads, so one of them also stops later reads. The
		// result is false after any earlier failure, even when this condition holds.
		if (!condition)
			_Ok = false;
		return _Ok;
	}
	[[nodiscard]] bool ok() const { return _Ok; }

private:
	ILoad *_Load;
	bool _Ok = true;
};

template <typename T>
void write(ISave *save, T value)
{
	writeValue(save, value);
}

bool readTile(CRecordReader &in, uint32 version, CPatchTileDesc &tile)
{
	// Cleared first, because versions below 3 store neither field and versions 3 and 4 store no
	// flags.
	tile.LayerCount = 0;
	tile.Flags = 0;
	if (version < 3)
	{
		// The first records stored two words per tile that nothing reads any more.
		in.read<uint32>();
		in.read<uint32>();
		return in.ok();
	}
	tile.LayerCount = in.read<uint16>();
	if (version >= 5)
		tile.Flags = in.read<uint16>();
	if (!in.check(tile.LayerCount <= MAX_LAYER_COUNT && tile.getCase() <= MAX_CASE))
		return false;
	if (version >= 9)
	{
		const uint8 displace = in.read<uint8>();
		if (!in.check(displace < DISPLACE_COUNT))
			return false;
		tile.setDisplaceIndex(displace);
	}
	else
	{
		// Older records had no displacement maps: spread the tiles over the first eight.
		tile.setDisplaceIndex(kvrand() & 7);
	}
	// A record holds the full set of layers whatever LayerCount says. Stopping at the used ones
	// would put the reading of the next tile out of step.
	for (auto &layer : tile.Layers)
	{
		// save writes this byte as 0; it is read only to move past it.
		in.read<uint8>();
		layer.Tile = uint16(in.read<uint32>());
		const sint32 rotate = in.read<sint32>();
		if (!in.check(rotate >= 0 && rotate <= MAX_ROTATE))
			return false;
		layer.Rotate = uint8(rotate);
	}
	return in.ok();
}

bool readPatch(CRecordReader &in, uint32 version, CUIPatch &patch)
{
	const sint32 expU = in.read<sint32>();
	const sint32 expV = in.read<sint32>();
	if (!in.check(expU >= 0 && expU <= MAX_TILE_EXP && expV >= 0 && expV <= MAX_TILE_EXP))
		return false;
	// The size has to be set before the stored counts are compared with the patch's own. A record
	// whose counts disagree is refused, since the entries after them could not be lined up.
	patch.setTileSize(expU, expV);
	if (!in.check(in.read<uint32>() == uint32(patch.getTileSize())))
		return false;
	for (sint i = 0; i < patch.getTileSize(); ++i)
		if (!readTile(in, version, patch.Tiles[i]))
			return false;
	if (!in.check(in.read<uint32>() == uint32(patch.getColorSize())))
		return false;
	// The colours are read even when the values are replaced below, because the stream must move
	// past them.
	for (sint i = 0; i < patch.getColorSize(); ++i)
		patch.setColor(i, in.read<uint32>());
	// Colours were painted with another meaning before version 6.
	if (version < 6)
		for (sint i = 0; i < patch.getColorSize(); ++i)
			patch.setColor(i, 0xFFFFFF);
	// Patches from older records keep the zero flags that setUIPatchCount gave them.
	if (version >= 7)
		for (auto &flags : patch.EdgeFlags)
			flags = in.read<uint32>();
	return in.ok();
}

bool readVertex(CRecordReader &in, uint patchCount, uint vertexCount, CUIVertex &vertex)
{
	CUIVertex::CBinding &binding = vertex.Binding;
	const uint8 binded = in.read<uint8>();
	if (!in.check(binded <= 1))
		return false;
	binding.bBinded = binded;
	// The order must match the values array in save. An unbound vertex stores the ten words too,
	// so they are read before bBinded is looked at.
	uint32 values[10];
	for (auto &value : values)
		value = in.read<uint32>();
	if (!in.ok())
		return false;
	// The type is stored twice; the second one is the one kept.
	binding.nEdge = uint16(values[1]);
	binding.nPatch = uint16(values[2]);
	binding.nVecB = uint16(values[3]);
	binding.nVecBFar = uint16(values[4]);
	binding.nVecA = uint16(values[5]);
	binding.nVecAFar = uint16(values[6]);
	binding.nVecT = uint16(values[7]);
	binding.nType = uint8(values[8]);
	binding.nMidVert = uint16(values[9]);
	// The other fields of an unbound vertex carry no meaning, so whatever they hold is accepted.
	if (!binding.bBinded)
		return true;
	// The vector indices are recomputed from the mesh before use, so they are not checked here.
	const bool quarter = binding.nType == BIND_25 || binding.nType == BIND_75;
	return in.check(binding.nType <= BIND_SINGLE && binding.nEdge < 4 && binding.nPatch < patchCount &&
	                (!quarter || binding.nMidVert < vertexCount));
}

} // namespace

CTiledPatchMesh::CTiledPatchMesh()
    : _UIPatches(GetAllocator()._UIPatchPool.allocate()), _UIVertices(GetAllocator()._UIVertexPool.allocate()),
      _FaceTileIndex(GetAllocator()._FaceTileIndexPool.allocate())
{
	// Pooled arrays come back with what they held when they were released.
	_UIPatches->clear();
	_UIVertices->clear();
	_FaceTileIndex->clear();
}

// Delegating to the default constructor gives the copy arrays of its own, which copyFrom needs
// because it writes through the pointers.
CTiledPatchMesh::CTiledPatchMesh(const CTiledPatchMesh &other) : CTiledPatchMesh()
{
	copyFrom(other);
}

CTiledPatchMesh &CTiledPatchMesh::operator=(const CTiledPatchMesh &other)
{
	if (this != &other)
		copyFrom(other);
	return *this;
}

CTiledPatchMesh::~CTiledPatchMesh()
{
	// Each array must return to the pool it came from. The contents are not cleared here, which is
	// why the constructor does it.
	GetAllocator()._UIPatchPool.release(_UIPatches);
	GetAllocator()._UIVertexPool.release(_UIVertices);
	GetAllocator()._FaceTileIndexPool.release(_FaceTileIndex);
}

CPatchTileDesc &CTiledPatchMesh::tileDescAt(sint tile)
{
	// The global number assumes rows of 16 and is converted to the patch's own width. Tile 594 is
	// patch 2, rest 82, so v = 5 and u = 2; with NbTilesUExp = 3 that is tile 5 * 8 + 2 = 42. A u
	// beyond the patch's width would land in another row.
	const sint patch = tile / 256;
	const sint rest = tile % 256;
	CUIPatch &uiPatch = getUIPatch(patch);
	return uiPatch.getTile((rest / 16) * (1 << uiPatch.NbTilesUExp) + rest % 16);
}

CPatchTileDesc &CTiledPatchMesh::setTileDescAt(sint tile, const CPatchTileDesc &desc)
{
	CPatchTileDesc &stored = tileDescAt(tile);
	stored = desc;
	return stored;
}

void CTiledPatchMesh::allocateArrays()
{
	_UIPatches = GetAllocator()._UIPatchPool.allocate();
	_UIVertices = GetAllocator()._UIVertexPool.allocate();
	_FaceTileIndex = GetAllocator()._FaceTileIndexPool.allocate();
}

CTiledPatchMesh &CTiledPatchMesh::cloneArraysFrom(const CTiledPatchMesh &other)
{
	// The old pointers are saved before allocateArrays overwrites them, since they are needed
	// afterwards to decide which arrays to release.
	std::vector<CUIPatch> *oldPatches = _UIPatches;
	std::vector<CUIVertex> *oldVertices = _UIVertices;
	std::vector<uint32> *oldFaceTiles = _FaceTileIndex;
	allocateArrays();
	*_UIPatches = *other._UIPatches;
	*_UIVertices = *other._UIVertices;
	*_FaceTileIndex = *other._FaceTileIndex;
	// Arrays shared with the other mesh, as after a copy of the record's fields, are its own to give back.
	if (oldPatches != other._UIPatches)
		GetAllocator()._UIPatchPool.release(oldPatches);
	if (oldVertices != other._UIVertices)
		GetAllocator()._UIVertexPool.release(oldVertices);
	if (oldFaceTiles != other._FaceTileIndex)
		GetAllocator()._FaceTileIndexPool.release(oldFaceTiles);
	return *this;
}

// Copies the contents and not the pointers, so each record keeps its own arrays. The validities
// travel together with _DisplayMesh, so the copied mesh is not rebuilt without need.
void CTiledPatchMesh::copyFrom(const CTiledPatchMesh &other)
{
	*_UIPatches = *other._UIPatches;
	*_UIVertices = *other._UIVertices;
	*_FaceTileIndex = *other._FaceTileIndex;
	_GeomValid = other._GeomValid;
	_TopoValid = other._TopoValid;
	_TexmapValid = other._TexmapValid;
	_SelectValid = other._SelectValid;
	_DisplayValid = other._DisplayValid;
	ValidBindingPos = other.ValidBindingPos;
	ValidBindingInfo = other.ValidBindingInfo;
	_TileSelection = other._TileSelection;
	_DisplaySubdivision = other._DisplaySubdivision;
	_TileDisplay = other._TileDisplay;
	_KeepMapping = other._KeepMapping;
	_ViewLayer = other._ViewLayer;
	_DisplayMesh = other._DisplayMesh;
	_SelLevel = other._SelLevel;
	_MeshBuildId = other._MeshBuildId;
	_BindingInfoFound = other._BindingInfoFound;
}

CUIPatch &CTiledPatchMesh::getUIPatch(sint iD)
{
	kvassertAs(iD < sint(getUIPatchSize()), "iD<getUIPatchSize ()");
	return (*_UIPatches)[size_t(iD)];
}

CUIVertex &CTiledPatchMesh::getUIVertex(sint iD)
{
	kvassertAs(iD < sint(getUIVertexSize()), "iD<getUIVertexSize ()");
	return (*_UIVertices)[size_t(iD)];
}

void CTiledPatchMesh::setUIPatchCount(sint count)
{
	// Only entries past the old size are initialised: growing leaves existing patches alone and
	// shrinking drops the tail.
	const size_t old = _UIPatches->size();
	_UIPatches->resize(size_t(count));
	for (size_t i = old; i < _UIPatches->size(); ++i)
	{
		CUIPatch &patch = (*_UIPatches)[i];
		for (auto &flags : patch.EdgeFlags)
			flags = 0;
		for (auto &tile : patch.Tiles)
		{
			tile.LayerCount = 0;
			tile.Flags = 0;
		}
		patch.setTileSize(MAX_TILE_EXP, MAX_TILE_EXP);
	}
	// A patch takes the same number of bits whatever its tile counts, so changing its tile size
	// does not move the bits of later patches.
	_TileSelection.SetSize(count * MAX_TILE_IN_PATCH * MAX_TILE_IN_PATCH, 1);
}

void CTiledPatchMesh::setUIVertexCount(sint count)
{
	const size_t old = _UIVertices->size();
	_UIVertices->resize(size_t(count));
	// Clearing the mark is enough, as the other binding fields count only while it is set.
	for (size_t i = old; i < _UIVertices->size(); ++i)
		(*_UIVertices)[i].Binding.bBinded = 0;
}

sint CTiledPatchMesh::tileSelectionIndex(sint nPatch, sint nU, sint nV)
{
	kvassertAs(nU >= 0, "nU>=0");
	kvassertAs(nU < MAX_TILE_IN_PATCH, "nU<MAX_TILE_IN_PATCH");
	kvassertAs(nV >= 0, "nV>=0");
	kvassertAs(nV < MAX_TILE_IN_PATCH, "nV<MAX_TILE_IN_PATCH");
	// This is the reverse of the split in tileDescAt: patch 2, u = 2, v = 5 gives 512 + 80 + 2 =
	// 594. The row stride stays 16 for narrower patches as well.
	return (nPatch & 0xFFFFFF) * MAX_TILE_IN_PATCH * MAX_TILE_IN_PATCH + nV * MAX_TILE_IN_PATCH + nU;
}

void CTiledPatchMesh::getDisplayTileCount(sint nPatch, sint &countU, sint &countV) const
{
	kvassertAs(nPatch < sint(getUIPatchSize()), "nPatch<(int)getUIPatchSize()");
	const CUIPatch &patch = (*_UIPatches)[size_t(nPatch)];
	// Adding exponents scales the count by a power of two: 3 + 1 gives 16 cells. A negative sum is
	// held at one cell, because shifting by a negative count is undefined. U and V are held
	// separately, so exponents 4 and 1 at subdivision -2 give 4 by 1 cells.
	const sint expU = patch.NbTilesUExp + _DisplaySubdivision;
	const sint expV = patch.NbTilesVExp + _DisplaySubdivision;
	countU = expU >= 0 ? 1 << expU : 1;
	countV = expV >= 0 ? 1 << expV : 1;
}

// Only the display mesh's intervals change here. The two binding intervals have to be reset
// separately, as load does.
void CTiledPatchMesh::invalidateChannels(ULONG flags)
{
	if (flags & 0x01)
		_TopoValid = NEVER;
	if (flags & 0x02)
		_GeomValid = NEVER;
	if (flags & 0x04)
		_TexmapValid = NEVER;
	if (flags & 0x10)
		_SelectValid = NEVER;
	if (flags & 0x40)
		_DisplayValid = NEVER;
}

// Writes the layout of the current version only. The display mesh and the tile selection are not
// stored.
void CTiledPatchMesh::save(ISave *save) const
{
	write(save, Version);
	write(save, uint32(_UIPatches->size()));
	for (const CUIPatch &patch : *_UIPatches)
	{
		write(save, sint32(patch.NbTilesUExp));
		write(save, sint32(patch.NbTilesVExp));
		write(save, uint32(patch.getTileSize()));
		for (sint i = 0; i < patch.getTileSize(); ++i)
		{
			const CPatchTileDesc &tile = patch.Tiles[i];
			write(save, tile.LayerCount);
			write(save, tile.Flags);
			// The displacement index is also in Flags; the record stores it again on its own.
			write(save, uint8(tile.getDisplaceIndex()));
			for (const auto &layer : tile.Layers)
			{
				write(save, uint8(0));
				write(save, uint32(layer.Tile));
				write(save, sint32(layer.Rotate));
			}
		}
		write(save, uint32(patch.getColorSize()));
		for (sint i = 0; i < patch.getColorSize(); ++i)
			write(save, patch.Colors[i]);
		for (uint32 flags : patch.EdgeFlags)
			write(save, flags);
	}
	write(save, uint32(_UIVertices->size()));
	for (const CUIVertex &vertex : *_UIVertices)
	{
		const CUIVertex::CBinding &binding = vertex.Binding;
		write(save, uint8(binding.bBinded ? 1 : 0));
		const uint32 values[10] = {binding.nType, binding.nEdge,    binding.nPatch, binding.nVecB, binding.nVecBFar,
		                           binding.nVecA, binding.nVecAFar, binding.nVecT,  binding.nType, binding.nMidVert};
		for (uint32 value : values)
			write(save, value);
	}
	write(save, sint32(_DisplaySubdivision));
	write(save, uint8(_TileDisplay ? 1 : 0));
	write(save, uint8(_KeepMapping ? 1 : 0));
	write(save, sint32(_ViewLayer));
	write(save, sint32(_SelLevel));
}

IOResult CTiledPatchMesh::load(ILoad *load)
{
	CRecordReader in(load);
	const uint32 version = in.read<uint32>();
	// An unknown version is refused before anything in the record has changed.
	if (!in.ok() || version < 1 || version > Version)
		return IO_ERROR;

	// After a load the bindings and the display mesh are rebuilt at their next use, whatever the outcome.
	invalidateChannels(0xFF);
	ValidBindingPos = NEVER;
	ValidBindingInfo = NEVER;

	// Entries are added as they are read, so a damaged count ends in a short read rather than a huge array.
	const uint32 patchCount = in.read<uint32>();
	// Going through zero drops the old patches along with their selection bits, so each patch read
	// below starts from the defaults of setUIPatchCount. Fields that an old version lacks depend
	// on that.
	setUIPatchCount(0);
	for (uint32 i = 0; in.ok() && i < patchCount; ++i)
	{
		setUIPatchCount(sint(i + 1));
		readPatch(in, version, getUIPatch(sint(i)));
	}
	const uint32 vertexCount = in.read<uint32>();
	setUIVertexCount(0);
	for (uint32 i = 0; in.ok() && i < vertexCount; ++i)
	{
		setUIVertexCount(sint(i + 1));
		// The bounds are the counts stored in the file, not the array sizes, because a binding may
		// name a vertex that has not been read yet.
		readVertex(in, patchCount, vertexCount, getUIVertex(sint(i)));
	}
	// The loops ignore what readPatch and readVertex return: a failure sets the reader's flag,
	// which ends the loop and is caught here.
	if (!in.ok())
		return IO_ERROR;

	const sint32 subdivision = in.read<sint32>();
	const uint8 tileDisplay = in.read<uint8>();
	const uint8 keepMapping = in.read<uint8>();
	// Records before version 4 have no view layer. Reading one would consume the selection level's
	// bytes, so layer 1 is assumed.
	const sint32 viewLayer = version >= 4 ? in.read<sint32>() : 1;
	const sint32 selLevel = in.read<sint32>();
	// A subdivision beyond the bounds would shift the display mesh's tile counts past any size it can hold.
	if (!in.check(subdivision >= MinDisplaySubdivision && subdivision <= MaxDisplaySubdivision && tileDisplay <= 1 &&
	              keepMapping <= 1 && viewLayer >= 1 && viewLayer <= MAX_VIEW_LAYER && selLevel >= 0 &&
	              selLevel <= MAX_SEL_LEVEL))
		return IO_ERROR;
	// The settings are assigned only after the whole group has passed, so a refused group leaves
	// the previous ones in place.
	_DisplaySubdivision = subdivision;
	_TileDisplay = tileDisplay != 0;
	_KeepMapping = keepMapping != 0;
	_ViewLayer = viewLayer;
	_SelLevel = selLevel;
	return IO_OK;
}

} // namespace KV3D
