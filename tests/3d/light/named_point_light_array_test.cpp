/*
 * Checks how point lights are grouped by name and how surface light cells keep referring to the
 * right ones afterwards. Building the array reorders the lights and fills a remap from old index
 * to new; building the surface grids takes such a remap and rewrites the indices held in their
 * cells, so the array has to be built first when the two are used together. The stream tests spell
 * the expected bytes out by hand, so a change of layout shows as a mismatch.
 */
#include "kiv/3d/light/ig_surface_light.h"
#include "kiv/3d/light/named_point_light_array.h"

#include "tests/misc/stream_bytes.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

using namespace KV3D;
using KVTEST::hex;
using KVTEST::operator+;

namespace
{

// The red value is a tag: it tells two lights of the same name apart once they have been sorted.
CNamedPointLight named(const std::string &name, uint8 red)
{
	CNamedPointLight light;
	light._Name = name;
	light.setDiffuse(CRGBA(red, 0, 0, 255));
	return light;
}

} // namespace

TEST(NamedPointLightArray, SortsByNameStablyAndMapsEachGroupsRange)
{
	CNamedPointLightArray array;
	std::vector<uint32> remap;
	array.build({named("b", 1), named("a", 2), named("b", 3), named("c", 4), named("a", 5)}, remap);

	std::vector<std::pair<std::string, uint8>> order;
	for (const CNamedPointLight &light : array.getPointLights())
		order.emplace_back(light._Name, light.getDiffuse().R);
	// Both "a" lights keep their input order, 2 before 5, and so do the "b" lights, 1 before 3. An
	// unstable sort could swap them.
	const std::vector<std::pair<std::string, uint8>> expected = {{"a", 2}, {"a", 5}, {"b", 1}, {"b", 3}, {"c", 4}};
	EXPECT_EQ(order, expected);
	// Indexed by old position and holding the new one: the first "b" goes from 0 to 2, behind both
	// "a" lights, and the second "a" from 4 to 1.
	EXPECT_EQ(remap, (std::vector<uint32>{2, 0, 3, 4, 1}));
	// Ranges are half open: "b" takes indices 2 and 3, and its end, 4, is where "c" begins.
	const std::map<std::string, CNamedPointLightArray::TRange> groups = {{"a", {0, 2}}, {"b", {2, 4}}, {"c", {4, 5}}};
	EXPECT_EQ(array.getPointLightGroupMap(), groups);

	// The array and the remap still hold the previous result here, so an empty build has to clear
	// them and not merely add nothing.
	array.build({}, remap);
	EXPECT_TRUE(array.getPointLights().empty());
	EXPECT_TRUE(array.getPointLightGroupMap().empty());
	EXPECT_TRUE(remap.empty());
}

TEST(NamedPointLightArray, StreamsItsLightsThenItsGroups)
{
	CNamedPointLightArray array;
	std::vector<uint32> remap;
	array.build({named("x", 9)}, remap);
	// The light's bytes come from writing a copy of it alone, so this test depends on the array's
	// layout but not on the light's.
	const auto lightBytes =
	    KVTEST::written([&](IStream &f) { CNamedPointLight(array.getPointLights()[0]).serialize(f); });
	const auto bytes = KVTEST::written([&](IStream &f) { array.serialize(f); });
	EXPECT_EQ(bytes, hex("00 01000000") + lightBytes + hex("01000000 01000000") + KVTEST::chars("x") +
	                     hex("00000000 01000000"));

	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	CNamedPointLightArray read;
	read.serialize(stream);
	ASSERT_EQ(read.getPointLights().size(), 1u);
	EXPECT_EQ(read.getPointLights()[0].getDiffuse().R, 9);
	EXPECT_EQ(read.getPointLightGroupMap(), array.getPointLightGroupMap());
}

TEST(IGSurfaceLight, RenumbersTheLightsOfEveryCellThroughTheRemap)
{
	const struct
	{
		CSurfaceLightCell In;
		CSurfaceLightCell Out;
	} cases[] = {
	    // Only the first slot is a light.
	    {{200, {3, 255}, 255}, {200, {0, 255}, 255}},
	    // The second slot is not looked at after an empty first one; the ambient is.
	    {{0, {255, 1}, 2}, {0, {255, 1}, 1}},
	    {{7, {1, 2}, 3}, {7, {3, 1}, 0}},
	};
	// Old index 0 becomes 4, 1 becomes 3, 2 becomes 1 and 3 becomes 0. An index of 255 means none
	// and must stay as it is, since it lies far past these four entries.
	const std::vector<uint32> remap = {4, 3, 1, 0};

	CRetrieverLightGrid retriever;
	// The cells go into the second grid while the first stays empty, so renumbering must go on
	// past the first grid.
	retriever.Grids.resize(2);
	for (const auto &c : cases)
		retriever.Grids[1].Cells.push_back(c.In);
	CIGSurfaceLight surface;
	surface.build({{"tower", retriever}}, 2.f, remap);
	EXPECT_EQ(surface.getCellSize(), 2.f);

	const auto &cells = surface.getRetrieverGridMap().at("tower").Grids[1].Cells;
	ASSERT_EQ(cells.size(), std::size(cases));
	for (size_t i = 0; i < cells.size(); ++i)
	{
		EXPECT_EQ(cells[i].SunContribution, cases[i].Out.SunContribution) << i;
		EXPECT_EQ(cells[i].Light[0], cases[i].Out.Light[0]) << i;
		EXPECT_EQ(cells[i].Light[1], cases[i].Out.Light[1]) << i;
		EXPECT_EQ(cells[i].LocalAmbientId, cases[i].Out.LocalAmbientId) << i;
	}

	surface.clear();
	EXPECT_TRUE(surface.getRetrieverGridMap().empty());
	EXPECT_EQ(surface.getCellSize(), 1.f);

	// The expected count is set before the call that uses it up: a null owner asserts once.
	KVTEST::expectAssertions(1);
	surface.setOwner(nullptr);
}

TEST(IGSurfaceLight, ReadsCellsOfVersionZeroWithoutAmbient)
{
	// Cell size 2, its inverse, one retriever "r" with one grid of one cell: sun 9, lights 1 and 255.
	const auto grid = hex("00 0000803f 00000040 01000000 01000000 01000000") + hex("00 09 01 ff");
	const auto bytes = hex("00 00000040 0000003f 01000000 01000000") + KVTEST::chars("r") + hex("00 01000000") + grid;
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	CIGSurfaceLight surface;
	surface.serialize(stream);

	const CSurfaceLightGrid &read = surface.getRetrieverGridMap().at("r").Grids.at(0);
	EXPECT_EQ(read.Origin[0], 1.f);
	EXPECT_EQ(read.Origin[1], 2.f);
	ASSERT_EQ(read.Cells.size(), 1u);
	EXPECT_EQ(read.Cells[0].SunContribution, 9);
	EXPECT_EQ(read.Cells[0].Light[0], 1);
	EXPECT_EQ(read.Cells[0].Light[1], 255);
	// A version 0 cell has no ambient byte, so the read must fill in 255, meaning none, and not
	// leave 0, which would name the first light.
	EXPECT_EQ(read.Cells[0].LocalAmbientId, 255);

	// Written back whole, each cell in the current version with its ambient first.
	const auto written = KVTEST::written([&](IStream &f) { surface.serialize(f); });
	const auto currentGrid = hex("00 0000803f 00000040 01000000 01000000 01000000") + hex("01 ff 09 01 ff");
	EXPECT_EQ(written,
	          hex("00 00000040 0000003f 01000000 01000000") + KVTEST::chars("r") + hex("00 01000000") + currentGrid);
}
