/*
 * Holds the terrain's tile bank: tiles, the tile sets that list them, and the displacement maps
 * that the sets refer to by index. Reading a bank checks that the sets name only tiles it holds,
 * then builds _TileXRef, which leads from a tile back to its set and its place there. Lookups by
 * tile number go through that table, so it must be rebuilt whenever the sets or tiles change.
 * Turning or mirroring a transition tile translates its four sides through TransitionBorders and
 * picks the matching tile of the same set. Displacement pixels are loaded from disk on first use.
 */
#include "kiv/3d/landscape/tile_bank.h"

#include "kiv/misc/bitmap.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/path.h"
#include "kiv/misc/stream.h"

#include <algorithm>
#include <utility>

namespace KV3D
{

// Tile sides in the order 0..3 of each transition; 0 and 5 read the same from both sides.
const CTileSet::TBorder CTileSet::TransitionBorders[CTileSet::count][4] = {
#define B(a, b, c, d)                                                                                                  \
	{                                                                                                                  \
		TBorder(a), TBorder(b), TBorder(c), TBorder(d)                                                                 \
	}
    B(5, 0, 1, 1), B(1, 0, 1, 0), B(5, 1, 5, 1), B(2, 2, 0, 5), B(2, 0, 0, 1), B(5, 2, 1, 5), B(5, 0, 3, 3),
    B(5, 4, 3, 5), B(0, 4, 0, 4), B(4, 4, 0, 5), B(4, 5, 4, 5), B(0, 3, 4, 0), B(5, 0, 1, 3), B(5, 0, 3, 1),
    B(1, 0, 3, 0), B(2, 4, 0, 5), B(4, 2, 0, 5), B(0, 3, 2, 0), B(4, 5, 2, 5), B(5, 1, 5, 3), B(0, 4, 0, 2),
    B(1, 5, 5, 4), B(5, 4, 1, 5), B(0, 1, 4, 0), B(0, 5, 2, 2), B(0, 2, 0, 2), B(2, 5, 2, 5), B(1, 1, 5, 0),
    B(0, 1, 2, 0), B(1, 5, 5, 2), B(0, 5, 4, 4), B(3, 5, 5, 4), B(3, 0, 3, 0), B(3, 3, 5, 0), B(5, 3, 5, 3),
    B(4, 0, 0, 3), B(0, 5, 4, 2), B(0, 5, 2, 4), B(4, 0, 0, 1), B(3, 1, 5, 0), B(1, 3, 5, 0), B(0, 2, 0, 4),
    B(5, 3, 5, 1), B(2, 5, 4, 5), B(3, 0, 1, 0), B(5, 2, 3, 5), B(3, 5, 5, 2), B(2, 0, 0, 3),
#undef B
};

namespace
{

/// Stands for a displacement map whose file is missing or has the wrong size: two marks in opposite corners, so
/// that a tile showing it is easy to spot.
std::vector<sint8> fallbackNoiseMap()
{
	// The highest row and column written is 30, so Size must be at least 31. The second mark is
	// the first after a half turn: the cell at row r, column c has its twin at 31 - r, 31 - c, as
	// (1, 8) has (30, 23).
	constexpr uint n = CTileDisplacementMap::Size;
	std::vector<sint8> map(n * n, 0);
	const auto set = [&map](uint row, uint column) { map[row * n + column] = 99; };
	for (uint c = 1; c <= 8; ++c)
		set(1, c);
	for (uint r = 2; r <= 8; ++r)
		set(r, 1);
	for (uint c = 3; c <= 8; ++c)
		set(3, c);
	for (uint r = 4; r <= 8; ++r)
		set(r, 3);
	for (uint r = 23; r <= 27; ++r)
		set(r, 28), set(r, 30);
	for (uint c = 23; c <= 28; ++c)
		set(28, c);
	set(28, 30);
	set(29, 30);
	for (uint c = 23; c <= 30; ++c)
		set(30, c);
	return map;
}

/// The map's file as signed displacements: each luminance byte minus 128, with -128 raised to -127 so that the
/// range is symmetric.
void loadNoiseMap(CTileDisplacementMap &map, const std::string &absPath)
{
	const std::string name = absPath + map._FileName;
	CBitmap bitmap;
	// The maps are grey pictures: their bytes are the displacement, not a transparency.
	bitmap.setGreyAsAlpha(false);
	const std::string path = CPath::lookup(name, false, false);
	if (!path.empty())
	{
		try
		{
			CIFile file;
			if (file.open(path) && bitmap.loadImage(file) != 0)
				bitmap.convertToFormat(CBitmap::Luminance);
			else
				bitmap.resetToEmpty();
		}
		catch (const EStream &)
		{
			// A read that fails halfway counts as no picture: the emptied bitmap fails the size
			// test below and the fallback map is used.
			bitmap.resetToEmpty();
		}
	}
	constexpr uint n = CTileDisplacementMap::Size;
	// The pixel count is tested as well as the sides, so that the loop cannot read past the end of
	// the buffer.
	if (bitmap.getWidth() == n && bitmap.getHeight() == n && bitmap.getPixels().size() >= n * n)
	{
		map._TileNoiseMap.resize(n * n);
		const std::vector<uint8> &pixels = bitmap.getPixels();
		// Byte 0 gives -128 and is raised to -127, byte 128 gives 0 and byte 255 gives 127.
		for (uint i = 0; i < n * n; ++i)
			map._TileNoiseMap[i] = static_cast<sint8>(std::max(sint(pixels[i]) - 128, -127));
		return;
	}
	if (bitmap.getWidth() != 0 || bitmap.getHeight() != 0)
		kvwarning("Bad TileNoiseMap size: %s.", name.c_str());
	else
		kvwarning("TileNoiseMap not found: %s.", name.c_str());
	// A filled map also keeps getTileNoiseMap from trying the file again, so the warning is not
	// repeated at each query.
	map._TileNoiseMap = fallbackNoiseMap();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Small records

void CBankTile::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(4);
	if (version >= 2)
	{
		// For example, a version 2 word of 0x103 keeps 0x03 and turns bit 8 into FreeFlag; version
		// 3 does the same with bit 12 and the twelve bits below it.
		f.serialize(_Flags);
		for (std::string &name : _BitmapName)
			f.serialize(name);
		// The free flag moved to bit 31 as the other flags grew.
		if (version == 2)
			_Flags = (_Flags & 0xFF) | ((_Flags & 0x100) ? FreeFlag : 0);
		else if (version == 3)
			_Flags = (_Flags & 0xFFF) | ((_Flags & 0x1000) ? FreeFlag : 0);
		return;
	}
	if (version == 1)
	{
		bool ignored = false;
		f.serialize(ignored);
	}
	// Versions 0 and 1 store a lone free flag and three names, the third read only to keep the
	// stream in step. They bring no flags word and no alpha name, so both are emptied here instead
	// of keeping what the object held before.
	_Flags = 0;
	_BitmapName[Alpha].clear();
	bool isFree = false;
	std::string ignored;
	f.serialize(isFree);
	f.serialize(_BitmapName[Diffuse], _BitmapName[Additive], ignored);
	if (isFree)
		_Flags |= FreeFlag;
}

void CBankLand::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(_Name);
	f.serialize(_TileSets);
}

// The flag and the pixels go, but _Width and _Height keep their old values.
void CTileBorderPixels::reset()
{
	_Set = false;
	for (std::vector<CBGRA> &side : _Borders)
		side.clear();
}

void CTileBorderPixels::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(_Set, _Width, _Height);
	for (std::vector<CBGRA> &side : _Borders)
		f.serialize(side);
}

// getTileNoiseMap takes an empty vector as the sign to load a file, so filling it with zeros keeps
// this map away from the disk.
void CTileDisplacementMap::setEmpty()
{
	_FileName = EmptyName;
	_TileNoiseMap.assign(Size * Size, 0);
}

void CTileDisplacementMap::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(_FileName);
	// Only the file name is stored. Dropping the pixels on reading makes getTileNoiseMap load the
	// newly named file at the next use instead of showing the old one.
	if (f.isReading())
		_TileNoiseMap.clear();
}

void CTileTransitionSlot::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(1);
	f.serialize(_Tile);
	// The old bool follows the tile number and must be consumed, or the next slot would be read
	// from the wrong place.
	if (version == 0)
	{
		bool ignored = false;
		f.serialize(ignored);
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Tile set

void CTileSet::clearTransition(TTransition transition, CBankTile::TBitmap bitmap, CTerrainTileBank &bank)
{
	// A slot may hold -1 or a number outside the bank; both become null here, so such a slot only
	// loses its border.
	const auto tileOf = [&bank](sint32 tile) -> CBankTile *
	{ return tile >= 0 && tile < bank.getTileCount() ? &bank._TileVector[size_t(tile)] : nullptr; };
	// The name has to go before the search below, or this tile would still count as a user of the
	// bitmap.
	if (CBankTile *tile = tileOf(_TileTransition[transition]._Tile))
		tile->_BitmapName[bitmap].clear();
	_BorderTransition[transition][bitmap].reset();
	// Alpha ends here: the borders shared by the 128 and 256 tiles are dropped for the other
	// bitmaps only.
	if (bitmap == CBankTile::Alpha)
		return;

	const auto named = [&](sint32 tileNumber)
	{
		const CBankTile *tile = tileOf(tileNumber);
		return tile && !tile->_BitmapName[bitmap].empty();
	};
	const bool used = std::any_of(_Tile128.begin(), _Tile128.end(), named) ||
	                  std::any_of(_Tile256.begin(), _Tile256.end(), named) ||
	                  std::any_of(std::begin(_TileTransition), std::end(_TileTransition),
	                              [&](const CTileTransitionSlot &slot) { return named(slot._Tile); });
	// The shared borders stay as long as one tile of the set, in either list or in a transition
	// slot, still names this bitmap.
	if (!used)
	{
		_Border128[bitmap].reset();
		_Border256[bitmap].reset();
	}
}

void CTileSet::serialize(IStream &f)
{
	// Later additions sit at the front, newest first, so the order of these tests is the order of
	// the stream. A version 3 stream, for instance, starts at _AttachedFileName and goes on with
	// the displacement indices.
	const uint32 version = f.serializeVersion(5);
	if (version >= 5)
		f.serialize(_UserValue);
	if (version >= 4)
		f.serialize(_NoRotation);
	if (version >= 3)
		f.serialize(_AttachedFileName);
	if (version >= 2)
	{
		for (uint32 &index : _DisplacementBitmap)
			f.serialize(index);
	}
	else if (version == 1)
	{
		// Version 1 has strings where later versions have indices; they are read past and the
		// indices keep the values they had.
		std::string ignored;
		for (uint i = 0; i < CountDisplace; ++i)
			f.serialize(ignored);
	}
	f.serialize(_Name);
	f.serialize(_Tile128);
	f.serialize(_Tile256);
	for (CTileTransitionSlot &slot : _TileTransition)
		f.serialize(slot);
	f.serialize(_LinkedNames);

	CTileBorderPixels ignored;
	f.serialize(_Border128[0], _Border128[1]);
	// Version 0 stores a third border after each pair, which is read into a throwaway object to
	// reach the next field.
	if (version == 0)
		f.serialize(ignored);
	f.serialize(_Border256[0], _Border256[1]);
	if (version == 0)
		f.serialize(ignored);
	for (uint t = 0; t < count; ++t)
	{
		f.serialize(_BorderTransition[t][0], _BorderTransition[t][1], _BorderTransition[t][2]);
		// The first sets kept borders of bitmaps that transitions never showed.
		if (version == 0)
		{
			_BorderTransition[t][0].reset();
			_BorderTransition[t][2].reset();
		}
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Bank

CTerrainTileBank::CTerrainTileBank()
{
	// Entry 0 is the empty map that getTileNoiseMap falls back on, so the list must never be
	// without it.
	_DisplacementMap.resize(1);
	_DisplacementMap[0].setEmpty();
}

// _TileXRef is left alone and may still describe the old tiles, so getTileSetOf and
// getTileVegetableDesc have to compare with the current tile and set counts too.
void CTerrainTileBank::clear()
{
	_LandVector.clear();
	_TileSetVector.clear();
	_TileVector.clear();
}

void CTerrainTileBank::serialize(IStream &f)
{
	// The check is its own "CHECK" node on an XML stream.
	f.serializeCheck("BANK");

	const uint32 version = f.serializeVersion(4);
	if (f.isReading() && version < 2)
		throw EOlderStream(f);

	if (version >= 4)
	{
		f.serialize(_DisplacementMap);
		if (f.isReading())
		{
			kvassertAs(_DisplacementMap.size() > 0, "_DisplacementMap.size()>0");
			if (_DisplacementMap.empty())
				_DisplacementMap.resize(1);
			// Entry 0 is the empty map whatever name the file gave it.
			_DisplacementMap[0].setEmpty();
		}
	}
	else if (f.isReading())
	{
		// An older bank has no maps of its own, so none of an earlier bank may stay.
		_DisplacementMap.resize(1);
		_DisplacementMap[0].setEmpty();
	}
	if (version >= 3)
		f.serialize(_AbsPath);
	f.serialize(_LandVector);
	f.serialize(_TileSetVector);
	f.serialize(_TileVector);

	if (!f.isReading())
		return;
	// The check comes before the cross references are built from these numbers. In a transition
	// slot -1 means empty and is allowed; in the 128 and 256 lists it makes the bank invalid.
	for (const CTileSet &set : _TileSetVector)
	{
		const auto outside = [this](sint32 tile) { return tile < 0 || tile >= getTileCount(); };
		if (std::any_of(set._Tile128.begin(), set._Tile128.end(), outside) ||
		    std::any_of(set._Tile256.begin(), set._Tile256.end(), outside) ||
		    std::any_of(std::begin(set._TileTransition), std::end(set._TileTransition),
		                [&](const CTileTransitionSlot &slot) { return slot._Tile != -1 && outside(slot._Tile); }))
			throw EInvalidDataStream(f);
	}
	rebuildTileXRef();

	// On reading, only version 2 gets here, since older banks were refused above. It carries no
	// _AbsPath, so the path of an earlier bank must go. The loop finds the transitions through
	// _TileXRef and so has to follow its rebuilding.
	if (version <= 2)
	{
		kvassert(f.isReading());
		// The first banks kept diffuse and alpha names on transitions, which later banks never show.
		_AbsPath.clear();
		for (size_t tile = 0; tile < _TileXRef.size(); ++tile)
		{
			const CTileXRef &ref = _TileXRef[tile];
			if (ref.Kind != CTileXRef::Transition)
				continue;
			CTileSet &set = _TileSetVector[size_t(ref.TileSet)];
			set.clearTransition(CTileSet::TTransition(ref.Number), CBankTile::Diffuse, *this);
			set.clearTransition(CTileSet::TTransition(ref.Number), CBankTile::Alpha, *this);
		}
	}
}

// Names are compared in lower case, so two tiles naming "A.tga" and "a.tga" count as one. Free
// tiles and empty names are left out.
uint CTerrainTileBank::countBitmapNames(CBankTile::TBitmap kind) const
{
	std::set<std::string> names;
	for (const CBankTile &tile : _TileVector)
		if (!tile.isFree() && !tile._BitmapName[kind].empty())
			names.insert(toLowerCase(tile._BitmapName[kind]));
	return static_cast<uint>(names.size());
}

void CTerrainTileBank::rebuildTileXRef()
{
	// Every entry starts afresh: one left from an earlier bank would still claim to be a transition of a set that
	// this bank may not have.
	_TileXRef.assign(_TileVector.size(), CTileXRef());
	const auto mark = [this](sint32 tile, sint32 set, sint32 number, CTileXRef::TKind kind)
	{
		// A bank read from a file never lists a tile it does not hold; one built in memory may, and is skipped.
		if (tile < 0 || size_t(tile) >= _TileXRef.size())
			return;
		// The last mark wins: a tile listed twice in a set is known by its transition before its
		// 256 place, and by that before its 128 place, while a later set overrides an earlier one.
		_TileXRef[size_t(tile)] = {set, number, kind};
	};
	for (size_t i = 0; i < _TileSetVector.size(); ++i)
	{
		const CTileSet &set = _TileSetVector[i];
		const sint32 setIndex = sint32(i);
		for (size_t j = 0; j < set._Tile128.size(); ++j)
			mark(set._Tile128[j], setIndex, sint32(j), CTileXRef::Tile128);
		for (size_t j = 0; j < set._Tile256.size(); ++j)
			mark(set._Tile256[j], setIndex, sint32(j), CTileXRef::Tile256);
		for (sint32 t = 0; t < CTileSet::count; ++t)
			if (set._TileTransition[t]._Tile != -1)
				mark(set._TileTransition[t]._Tile, setIndex, t, CTileXRef::Transition);
	}
}

void CTerrainTileBank::lookupTileXRef(sint tile, sint &tileSet, sint &number, CTileXRef::TKind &kind) const
{
	kvassertAs(tile >= 0, "tile>=0");
	kvassertAs(tile < (sint)_TileXRef.size(), "tile<(sint)_TileXRef.size()");
	// An out of range tile gets the answer of a tile in no set, so the outputs are filled on both
	// paths.
	if (tile < 0 || tile >= sint(_TileXRef.size()))
	{
		tileSet = -1, number = 0, kind = CTileXRef::Unused;
		return;
	}
	const CTileXRef &ref = _TileXRef[size_t(tile)];
	tileSet = ref.TileSet;
	number = ref.Number;
	kind = CTileXRef::TKind(ref.Kind);
}

sint CTerrainTileBank::getTileSetOf(uint16 tile) const
{
	if (tile >= getTileCount() || tile >= _TileXRef.size())
		return -1;
	const sint set = _TileXRef[tile].TileSet;
	return set >= 0 && set < getTileSetCount() ? set : -1;
}

bool CTerrainTileBank::getTileSymmetryRotate(uint16 tile, bool &symmetry, bool &rotate) const
{
	const sint set = getTileSetOf(tile);
	if (set < 0)
	{
		symmetry = rotate = false;
		return false;
	}
	// Each tile that belongs to a set may be mirrored; only turning can be ruled out by the set.
	symmetry = true;
	rotate = !_TileSetVector[size_t(set)]._NoRotation;
	return true;
}

// The new tile and orient are written only at the end, so a false return leaves both as they were.
// Tiles of the 128 and 256 lists keep their number and change only orient. A transition tile is
// exchanged for the one in the same set whose sides match after the move.
bool CTerrainTileBank::getSymmetricalRotatedTile(uint16 &tile, uint8 &orient, bool mirror, uint r, bool crossed) const
{
	if (r == 0 && !mirror)
		return true;
	const sint set = getTileSetOf(tile);
	if (set < 0)
		return false;
	const CTileXRef &ref = _TileXRef[tile];
	uint16 result = tile;
	if (ref.Kind == CTileXRef::Transition)
	{
		const sint number = ref.Number;
		kvassertAs(number >= 0, "number>=0");
		kvassertAs(number < CTileSet::count, "number<CTileSet::count");
		if (number < 0 || number >= CTileSet::count)
			return false;
		const CTileSet::TBorder *k = CTileSet::TransitionBorders[number];
		// The four sides in turning order, each read in the same sense round the tile.
		sint a[4] = {k[2], k[1], getEdgeBorderKind(3, k[3]), getEdgeBorderKind(0, k[0])};
		if (mirror)
		{
			// A mirror swaps one pair of opposite sides. Entries 1 and 3 change places when
			// exactly one of the low bit of orient and crossed is set, otherwise entries 0 and 2.
			if (bool(orient & 1) != crossed)
				std::swap(a[1], a[3]);
			else
				std::swap(a[0], a[2]);
			// After a mirror each side runs the other way, so the two that kept their place are
			// inverted as well.
			for (sint &kind : a)
				kind = getInverseBorderKind(kind);
		}
		// Transition 0 has sides 5, 0, 1, 1, so a holds 1, 0, the inverse of 1, and 5. With r = 3
		// and no mirror, k2 is a[3] = 5, k1 is a[0] = 1, k3 is the inverse of a[1] = 0, and k0
		// inverts a[2] back to 1. The sides 1, 1, 5, 0 are row 27 of the table.
		const sint k2 = a[r & 3], k1 = a[(r + 1) & 3];
		const sint k3 = getEdgeBorderKind(3, a[(r + 2) & 3]);
		const sint k0 = getEdgeBorderKind(0, a[(r + 3) & 3]);
		const CTileSet::TTransition transition = getTransitionByBorders(k0, k1, k2, k3);
		kvassertAs((CTileSet::TTransition)transition != CTileSet::notfound,
		           "(CTileSet::TTransition)transition != CTileSet::notfound");
		if (transition == CTileSet::notfound)
			return false;
		const sint32 turned = _TileSetVector[size_t(set)]._TileTransition[transition]._Tile;
		// An empty slot would erase the layer.
		if (turned < 0 || turned >= getTileCount())
			return false;
		result = uint16(turned);
	}
	tile = result;
	// The sum wraps at four: orient 3 with r = 2 gives 5 & 3 = 1, and a crossed mirror adds a half
	// turn, making it 3.
	orient = static_cast<uint8>((orient + r + (mirror && crossed ? 2 : 0)) & 3);
	return true;
}

uint8 CTerrainTileBank::getSymmetricalRotatedQuarter(uint8 quarter, uint8 orient, bool mirror, uint r, bool crossed)
{
	if (r == 0 && !mirror)
		return quarter;
	uint u = quarter;
	if (mirror)
	{
		// Quarter 1 becomes 2. With orient 1 and crossed false, 2 more makes 4, and r = 1 then
		// gives (4 - 1) & 3 = 3.
		u = 3 - u;
		if (bool(orient & 1) != crossed)
			u += 2;
	}
	// Unsigned wrapping keeps this right below zero: quarter 0 with r = 1 gives 3.
	return static_cast<uint8>((u - r) & 3);
}

const CTileVegetationDesc &CTerrainTileBank::getTileVegetableDesc(uint16 tile) const
{
	// Static, because the caller receives a reference that must outlive the call.
	static const CTileVegetationDesc empty;
	if (tile >= getTileCount() || tile >= _TileXRef.size())
		return empty;
	const sint tileSet = _TileXRef[tile].TileSet;
	if (tileSet < 0 || tileSet >= getTileSetCount())
		return empty;
	return _TileSetVector[size_t(tileSet)]._TileVegetableDesc;
}

// Not const, since the first query of a map loads it. A tile outside the table or in no set gets
// map 0. The reference points into the bank, so reading another bank ends its use.
const std::vector<sint8> &CTerrainTileBank::getTileNoiseMap(uint tile, uint tileSubNoise)
{
	if (tile < _TileXRef.size())
	{
		const sint tileSet = _TileXRef[tile].TileSet;
		if (tileSet >= 0 && tileSet < getTileSetCount())
		{
			// clang-format off
			kvassertAs(tileSubNoise<CTileSet::CountDisplace, "tileSubNoise<CTileSet::CountDisplace");
			// A sub noise out of range keeps index 0 and so shows the empty map.
			uint index = 0;
			if (tileSubNoise < CTileSet::CountDisplace)
			{
				kvassertAs(_TileSetVector[tileSet]._DisplacementBitmap[tileSubNoise]<_DisplacementMap.size(), "_TileSetVector[tileSet]._DisplacementBitmap[tileSubNoise]<_DisplacementMap.size()");
				index = _TileSetVector[size_t(tileSet)]._DisplacementBitmap[tileSubNoise];
			}
			// clang-format on
			// A set may name a map the bank does not hold; it shows the empty map.
			CTileDisplacementMap &map = _DisplacementMap[index < _DisplacementMap.size() ? index : 0];
			if (map._TileNoiseMap.empty())
				loadNoiseMap(map, _AbsPath);
			return map._TileNoiseMap;
		}
	}
	kvassertAs(!_DisplacementMap[0]._TileNoiseMap.empty(), "_DisplacementMap[0]._TileNoiseMap");
	if (_DisplacementMap[0]._TileNoiseMap.empty())
		_DisplacementMap[0].setEmpty();
	return _DisplacementMap[0]._TileNoiseMap;
}

// A wanted kind of -1 fits any side, and the lowest matching row wins: 5, 0, -1, -1 fits rows 0,
// 6, 12 and 13 and returns 0.
CTileSet::TTransition CTerrainTileBank::getTransitionByBorders(sint k0, sint k1, sint k2, sint k3)
{
	const sint wanted[4] = {k0, k1, k2, k3};
	for (sint row = 0; row < CTileSet::count; ++row)
	{
		bool match = true;
		for (uint side = 0; side < 4 && match; ++side)
			match = wanted[side] == -1 || wanted[side] == CTileSet::TransitionBorders[row][side];
		if (match)
			return CTileSet::TTransition(row);
	}
	return CTileSet::notfound;
}

// Gives the kind as read from the other end of the side. getSymmetricalRotatedTile inverts sides 0
// and 3 on the way in and again on the way out, so two inversions must give the first kind back.
CTileSet::TBorder CTerrainTileBank::getInverseBorderKind(sint kind)
{
	switch (kind)
	{
	case 0: return CTileSet::TBorder(0);
	case 1: return CTileSet::_1110;
	case 2: return CTileSet::_0111;
	case 3: return CTileSet::_1000;
	case 4: return CTileSet::_0001;
	case 5: return CTileSet::TBorder(5);
	default: kvassert(0); return CTileSet::TBorder(5);
	}
}

// Sides 0 and 3 are stored in the opposite sense to sides 1 and 2; inverting them lets all four be
// compared while going round the tile.
CTileSet::TBorder CTerrainTileBank::getEdgeBorderKind(uint edge, sint kind)
{
	switch (edge)
	{
	case 0:
	case 3: return getInverseBorderKind(kind);
	case 1:
	case 2: return CTileSet::TBorder(kind);
	default: kvassert(0); return CTileSet::TBorder(5);
	}
}

} // namespace KV3D
