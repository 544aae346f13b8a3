// The painter's live view in the tests: its module-wide state put back after each test, key presses, and flat
// zones of one patch row for the terrain.
#pragma once

#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/misc/event_listener.h"
#include "kiv/misc/events.h"
#include "tests/3d/landscape/landscape_fixtures.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_mouse.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace KVTEST
{

/// Every painter setting as a test found it, restored when the guard dies.
class CPainterStateGuard
{
public:
	// Saves by position, and the destructor restores by the same position: index 3 of the integers
	// is brushSize in both lists. A new setting needs the same place in both and a larger array.
	CPainterStateGuard()
	    : _Ints{KV3D::paintMode,       KV3D::paintSubMode,  KV3D::fillRotation,   KV3D::brushSize,
	            KV3D::colorBrushSize,  KV3D::tileGroup,     KV3D::currentTileSet, KV3D::displaceTileSet,
	            KV3D::currentDisplace, KV3D::paintTileState},
	      _Colours{KV3D::color1, KV3D::color2, KV3D::background}, _Floats{KV3D::opacity1, KV3D::opacity2,
	                                                                      KV3D::hardness1, KV3D::hardness2,
	                                                                      KV3D::ZoomSpeed},
	      _Flags{KV3D::tile256, KV3D::showArrows,        KV3D::automaticLighting, KV3D::lockBorders,
	             KV3D::vimble,  KV3D::paintStrokeActive, KV3D::paintShowTileState}
	{
		std::copy(std::begin(KV3D::PainterKeys), std::end(KV3D::PainterKeys), _Keys.begin());
	}
	~CPainterStateGuard()
	{
		KV3D::sint *ints[] = {&KV3D::paintMode,      &KV3D::paintSubMode,    &KV3D::fillRotation,
		                      &KV3D::brushSize,      &KV3D::colorBrushSize,  &KV3D::tileGroup,
		                      &KV3D::currentTileSet, &KV3D::displaceTileSet, &KV3D::currentDisplace,
		                      &KV3D::paintTileState};
		// The bound is the size of _Ints, so the pointer list above must have at least as many
		// entries or the loop reads past its end.
		for (size_t i = 0; i < _Ints.size(); ++i)
			*ints[i] = _Ints[i];
		KV3D::color1 = _Colours[0], KV3D::color2 = _Colours[1], KV3D::background = _Colours[2];
		KV3D::opacity1 = _Floats[0], KV3D::opacity2 = _Floats[1], KV3D::hardness1 = _Floats[2];
		KV3D::hardness2 = _Floats[3], KV3D::ZoomSpeed = _Floats[4];
		KV3D::tile256 = _Flags[0], KV3D::showArrows = _Flags[1], KV3D::automaticLighting = _Flags[2];
		KV3D::lockBorders = _Flags[3], KV3D::vimble = _Flags[4], KV3D::paintStrokeActive = _Flags[5];
		KV3D::paintShowTileState = _Flags[6];
		std::copy(_Keys.begin(), _Keys.end(), std::begin(KV3D::PainterKeys));
	}
	// A copy would restore the same settings a second time when it died, over changes made in
	// between.
	CPainterStateGuard(const CPainterStateGuard &) = delete;
	CPainterStateGuard &operator=(const CPainterStateGuard &) = delete;

private:
	// These sizes have to match the lists in the constructor. A list that is too short still
	// compiles and leaves zeros at the end, which the destructor would write back as settings.
	std::array<KV3D::sint, 10> _Ints;
	std::array<KV3D::uint32, 3> _Colours;
	std::array<float, 5> _Floats;
	std::array<bool, 7> _Flags;
	std::array<KV3D::sint32, KV3D::PainterKeyCount> _Keys{};
};

inline void pressKey(KVMISC::IEventListener &listener, KVMISC::uint32 key, KVMISC::uint32 modifiers = 0,
                     bool firstTime = true)
{
	listener.onEvent(KVMISC::CEventKeyDown(key, modifiers, firstTime, nullptr));
}

inline void releaseKey(KVMISC::IEventListener &listener, KVMISC::uint32 key)
{
	listener.onEvent(KVMISC::CEventKeyUp(key, 0, nullptr));
}

/// A zone of count flat patches of 2 x 2 tiles in a row, bound to each other; patch p holds tile 10 + p.
inline std::unique_ptr<KV3D::CTerrainZone> patchRowZone(KVMISC::uint16 zoneId, KVMISC::uint count)
{
	using namespace KV3D;
	std::vector<CPatchDesc> descs;
	for (uint p = 0; p < count; ++p)
	{
		CPatchDesc d = flatPatch(2, 2, CVector(float(2 * p), 0.f, 0.f), 1.f, uint16(10 + p));
		// Only x changes sign, which reverses the winding. The row therefore runs towards negative
		// x: patch 3, placed at x = 6, ends up at x = -6.
		CVector net[4][4];
		d.Patch.toNet(net);
		// Mirrored in x, so that the triangles face up.
		for (auto &row : net)
			for (CVector &point : row)
				point.x = -point.x;
		d.Patch.fromNet(net);
		d.TileColors.assign(d.TileColors.size(), uint16(0x1000 + p));
		// The corners form two rows of count + 1 vertices. With count = 3, patch 0 takes 0, 4, 5,
		// 1 and patch 1 takes 1, 5, 6, 2; the shared 1 and 5 are what joins them.
		d.BaseVertices[0] = uint16(p);
		d.BaseVertices[1] = uint16(p + count + 1);
		d.BaseVertices[2] = uint16(p + count + 2);
		d.BaseVertices[3] = uint16(p + 1);
		// Binds one edge to a single whole neighbour in the same zone.
		auto bind = [&](uint edge, uint16 next, uint8 nextEdge)
		{
			d.BindEdges[edge].NPatchs = 1;
			d.BindEdges[edge].ZoneId = zoneId;
			d.BindEdges[edge].Next[0] = next;
			d.BindEdges[edge].Edge[0] = nextEdge;
		};
		// Edge 0 faces the previous patch and edge 2 the next, and both sides name each other:
		// patch 0 binds edge 2 to edge 0 of patch 1, which binds back. The two ends of the row get
		// no binding here.
		if (p > 0)
			bind(0, uint16(p - 1), 2);
		if (p + 1 < count)
			bind(2, uint16(p + 1), 0);
		descs.push_back(d);
	}
	auto zone = std::make_unique<CTerrainZone>();
	// The highest vertex used is 2 * count + 1, by the last patch, so 2 * (count + 1) vertices
	// just cover the row.
	zone->build(zoneId, descs, {}, 2 * (count + 1));
	return zone;
}

} // namespace KVTEST
