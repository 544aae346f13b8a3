/// The tile bank: every texture tile the terrain can use, grouped into tile sets, with the borders of their bitmaps,
/// the displacement maps that the terrain noise reads and the lands that group tile sets. A bank is a `.bank` file
/// written by the tile editor. Every tile of a zone refers to a bank tile by its index in the tile vector; the cross
/// reference, rebuilt after each read, tells which set, which slot and which kind that tile is.
///
/// The bank owns everything it holds. Displacement maps keep their 1,024 bytes once loaded; map 0 is always the
/// empty map.
#pragma once

#include "kiv/3d/vegetation/tile_vegetation_desc.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"

#include <set>
#include <string>
#include <vector>

namespace KVMISC
{
class IStream;
}

namespace KV3D
{

using namespace KVMISC;

class CTerrainTileBank;

class CBankTile
{
public:
	/// Bit 31 of the flags: no set uses the tile.
	static constexpr uint32 FreeFlag = 0x80000000;
	/// Bits 0-3 of the flags: the rotation of the alpha bitmap.
	static constexpr uint32 AlphaRotationMask = 0xF;

	enum TBitmap : uint
	{
		Diffuse = 0,
		Additive,
		Alpha,
		BitmapCount
	};

	/// A new tile is free, with three empty names.
	uint32 _Flags = FreeFlag;
	std::string _BitmapName[BitmapCount];

	[[nodiscard]] bool isFree() const { return (_Flags & FreeFlag) != 0; }

	/// Version 4.
	void serialize(IStream &f);
};

class CBankLand
{
public:
	std::string _Name;
	/// Names of the land's tile sets.
	std::set<std::string> _TileSets;

	/// Version 0.
	void serialize(IStream &f);
};

/// The pixels along the four sides of a tile bitmap, which the tile editor compares to match tiles.
class CTileBorderPixels
{
public:
	bool _Set = false;
	sint32 _Width = 0;
	sint32 _Height = 0;
	std::vector<CBGRA> _Borders[4];

	/// Unset and empty; the width and the height stay.
	void reset();
	/// Version 0.
	void serialize(IStream &f);
};

class CTileDisplacementMap
{
public:
	static constexpr uint Size = 32;
	static constexpr const char *EmptyName = "EmptyDisplacementMap";

	/// Size * Size signed bytes row by row, or empty until the map is first needed.
	std::vector<sint8> _TileNoiseMap;
	std::string _FileName;

	/// The empty map: its name and 1,024 zero bytes.
	void setEmpty();
	/// Version 0 and the file name; the bytes are not stored.
	void serialize(IStream &f);
};

struct CTileTransitionSlot
{
	/// A tile number of the bank, -1 for none.
	sint32 _Tile = -1;

	/// Version 1; a version-0 slot carries one more bool.
	void serialize(IStream &f);
};

struct CTileXRef
{
	enum TKind : sint32
	{
		Tile128 = 0,
		Tile256,
		Transition,
		/// An entry that no set lists.
		Unused
	};

	/// -1 when no set uses the tile.
	sint32 TileSet = -1;
	/// Index in the set's list, or the transition number.
	sint32 Number = 0;
	sint32 Kind = Unused;
};

class CTileSet
{
public:
	/// The transitions: each blends the set into its neighbour ground along the borders of one row of the table.
	enum TTransition : sint32
	{
		first = 0,
		last = 47,
		count = 48,
		notfound = -1
	};
	/// Kinds of tile borders, 0 to 5, seen from the set; 0 and 5 are their own mirror images.
	enum TBorder : sint32
	{
		_0111 = 1,
		_1110 = 2,
		_0001 = 3,
		_1000 = 4,
		borderCount = 6
	};
	static constexpr uint CountDisplace = 16;

	std::string _Name;
	/// Tiles of an oriented set are never turned when a zone is mirrored or rotated.
	bool _NoRotation = false;
	std::vector<sint32> _Tile128;
	std::vector<sint32> _Tile256;
	CTileTransitionSlot _TileTransition[count];
	/// Kept and written back; nothing reads them.
	std::set<std::string> _LinkedNames;
	CTileBorderPixels _Border128[2];
	CTileBorderPixels _Border256[2];
	CTileBorderPixels _BorderTransition[count][3];
	/// Index in the bank's displacement maps for each noise sub-index.
	uint32 _DisplacementBitmap[CountDisplace] = {};
	/// Kept and written back; nothing reads them.
	std::string _AttachedFileName;
	uint32 _UserValue = 0;
	/// The micro-vegetation the set grows; never stored in the bank.
	CTileVegetationDesc _TileVegetableDesc;

	/// The four border kinds of each transition (sides 0..3).
	static const TBorder TransitionBorders[count][4];

	/// Empties bitmap `bitmap` of the transition's tile and its border, and the set's borders of that bitmap when no
	/// tile of the set has a name for it any more.
	void clearTransition(TTransition transition, CBankTile::TBitmap bitmap, CTerrainTileBank &bank);

	/// Version 5.
	void serialize(IStream &f);
};

class CTerrainTileBank
{
public:
	/// Nothing but the empty displacement map.
	CTerrainTileBank();

	/// Empties the lands, the tile sets and the tiles; the cross reference and the displacement maps stay.
	void clear();

	/// Reads or writes a whole `.bank` (version 4). Reading rebuilds the cross reference and throws
	/// EInvalidDataStream for a wrong check string or a set that lists a tile the bank does not hold, EOlderStream
	/// below version 2.
	void serialize(IStream &f);
	void rebuildTileXRef();

	[[nodiscard]] sint getLandCount() const { return static_cast<sint>(_LandVector.size()); }
	[[nodiscard]] sint getTileSetCount() const { return static_cast<sint>(_TileSetVector.size()); }
	[[nodiscard]] sint getTileCount() const { return static_cast<sint>(_TileVector.size()); }
	[[nodiscard]] uint getDisplacementMapCount() const { return static_cast<uint>(_DisplacementMap.size()); }

	/// The number of different bitmap names of that kind (`CBankTile::Diffuse` or `CBankTile::Additive`) among the
	/// tiles in use, letters A to Z taken as lower case; empty names do not count.
	[[nodiscard]] uint countBitmapNames(CBankTile::TBitmap kind) const;

	/// Set, number and kind of a tile; a tile outside the bank is a programming error.
	void lookupTileXRef(sint tile, sint &tileSet, sint &number, CTileXRef::TKind &kind) const;

	/// The set of a tile, or -1 for a tile the bank does not hold or that no set lists.
	[[nodiscard]] sint getTileSetOf(uint16 tile) const;
	/// What the tile's set lets a mirror and a turn do to it: nothing for a tile of no set; an oriented set's tiles
	/// are mirrored but never turned. False for a tile of no set.
	bool getTileSymmetryRotate(uint16 tile, bool &symmetry, bool &rotate) const;
	/// The tile and orientation that show the tile's picture mirrored (s becomes 1 - s) and turned by r quarter
	/// turns; crossed, read only when mirroring, adds a half turn for a tile whose texture lies across the mirror. A
	/// transition is replaced by the one whose borders are the mirrored and turned borders. False, with tile and
	/// orient unchanged, when the bank has no such tile.
	bool getSymmetricalRotatedTile(uint16 &tile, uint8 &orient, bool mirror, uint r, bool crossed) const;
	/// The quarter of a 256 tile that the mirrored and turned tile shows, orient being its layer's orientation
	/// before the change.
	static uint8 getSymmetricalRotatedQuarter(uint8 quarter, uint8 orient, bool mirror, uint r, bool crossed);

	/// The file name of displacement map index; the empty map's name for an index beyond the maps.
	[[nodiscard]] const std::string &displacementMapFileName(uint index) const;

	/// The 32 * 32 displacement values of the tile's noise sub-index, loaded from the map's file on first use (a
	/// missing or wrongly sized file gives a marked fallback map and a warning). Map 0 for a tile of no set.
	const std::vector<sint8> &getTileNoiseMap(uint tile, uint tileSubNoise);
	/// The micro-vegetation of the set that holds the tile; a shared empty one when the tile or its set does not
	/// exist.
	[[nodiscard]] const CTileVegetationDesc &getTileVegetableDesc(uint16 tile) const;

	/// The first row of the transition table that has these four border kinds, -1 matching any; `notfound` when none.
	static CTileSet::TTransition getTransitionByBorders(sint k0, sint k1, sint k2, sint k3);
	/// The kind seen from the other side: 1 and 2, 3 and 4 swap; 0 and 5 stay.
	static CTileSet::TBorder getInverseBorderKind(sint kind);
	/// The kind as stored for that edge of a tile: edges 0 and 3 hold the inverse kind.
	static CTileSet::TBorder getEdgeBorderKind(uint edge, sint kind);

	std::vector<CBankLand> _LandVector;
	std::vector<CTileSet> _TileSetVector;
	std::vector<CBankTile> _TileVector;
	std::vector<CTileXRef> _TileXRef;
	std::vector<CTileDisplacementMap> _DisplacementMap;
	/// Directory prefix of the bitmaps and of the displacement-map files.
	std::string _AbsPath;
};

} // namespace KV3D
