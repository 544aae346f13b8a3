/*
 * Draws small landscapes through a recording driver and checks the bytes that reach the vertex
 * buffers and the triangle ids a far patch appends. One test runs the same frames with and without
 * vertex programs, emulates the program on the stored values and compares the results; two more
 * fill a single vertex in a bare allocator and read back every attribute. The current allocators,
 * buffer infos and refine settings are shared globals, so whoever runs patch code must first point
 * them at its own buffers. Slots are given before a vertex is filled, and a fill counts once the
 * reallocation flag is cleared.
 */
#include "kiv/3d/landscape/dlm_context.h"
#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/terrain.h"

#include "tests/3d/landscape/tessellation_fixture.h"
#include "tests/3d/landscape/vertex_program_runner.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>

using namespace KV3D;
using G = CLandscapeGlobals;
using KVTEST::CTestLandscape;

namespace
{

/// A 16 x 16 hill of 4-unit tiles, every tile with two layers, drawn through its own driver with or without
/// vertex programs.
struct CDrawnLandscape
{
	// Declared before T and so destroyed after it, because the allocators inside T are handed this
	// driver's address in lock().
	KVTEST::CRecordingDriver Driver;
	CTestLandscape T;
	bool VertexProgram;

	explicit CDrawnLandscape(bool vertexProgram) : VertexProgram(vertexProgram)
	{
		// The capability is set before the first lock() hands the driver to the allocators, which
		// decide from it whether they use a vertex program.
		Driver.Caps.VertexPrograms = vertexProgram;
		CPatchDesc desc = KVTEST::flatPatch(16, 16, CVector(0.f, 0.f, 0.f), 4.f, 7);
		for (CPatchTileCell &cell : desc.Tiles)
			cell.TilesId[1] = 9;
		// A hill, so that a new vertex starts off the surface and the geomorph shows.
		for (CVector &p : desc.Patch.Interiors)
			p.z = 24.f;
		T.addZone(1, std::vector<CPatchDesc>{desc});
		T.compileAndBind();
		patch().RenderClipped = false;
		patch().PreviousRenderClipped = false;
	}

	/// Detaching rewrites vertices, so the buffers are locked, as the landscape does when it removes zones.
	~CDrawnLandscape()
	{
		lock();
		T.releaseAll();
		unlock();
	}

	CTerrainPatch &patch() { return T.Zones[0]->Patchs[0]; }

	// Points the shared globals at this landscape's allocators and locks all three buffers. With
	// two landscapes alive the globals describe whichever locked last, so this must run before any
	// patch code of this one.
	void lock()
	{
		CTerrainVBAllocator *allocs[3] = {&T.Land._Far0VBAllocator, &T.Land._Far1VBAllocator, &T.Land._TileVBAllocator};
		for (CTerrainVBAllocator *a : allocs)
			a->setDriver(&Driver);
		G::CurrentFar0VBAllocator = allocs[0];
		G::CurrentFar1VBAllocator = allocs[1];
		G::CurrentTileVBAllocator = allocs[2];
		G::VertexProgramEnabled = VertexProgram;
		allocs[0]->lockBuffer(G::Far0BufferInfo);
		allocs[1]->lockBuffer(G::Far1BufferInfo);
		allocs[2]->lockBuffer(G::TileBufferInfo);
	}

	void unlock()
	{
		T.Land._Far0VBAllocator.unlockBuffer();
		T.Land._Far1VBAllocator.unlockBuffer();
		T.Land._TileVBAllocator.unlockBuffer();
	}

	/// One frame as the landscape runs it: refine, prepare the patch, refill after a reallocation, geomorph.
	bool frame(const CVector &eye)
	{
		lock();
		T.refine(eye);
		patch().preRender();
		bool grew = false;
		// Creating vertices in refine or preRender can outgrow a buffer. The flag is cleared here
		// because a fill writes nothing while it is set.
		for (CTerrainVBAllocator *a : {&T.Land._Far0VBAllocator, &T.Land._Far1VBAllocator, &T.Land._TileVBAllocator})
			if (a->reallocationOccurs())
			{
				a->clearReallocationFlag();
				grew = true;
			}
		if (grew)
		{
			// Locking again renews the buffer infos, which still describe the buffers as they were
			// before the growth; the whole patch is then written afresh.
			unlock();
			lock();
			patch().fillRenderDataIfVisible();
		}
		// Unlinking each block after its refresh is what lets getNextToModify run out and the loop
		// end.
		CTessBlock &root = T.Land.getTessBlockModificationRoot();
		while (CTessBlock *block = root.getNextToModify())
		{
			block->Patch->refreshBlockFaceVectors(block);
			block->unlinkModified();
		}
		// With a vertex program the card does the morph and the fade itself, from the stored start
		// position and delta.
		if (!VertexProgram)
			patch().computeCpuGeomorphAndAlpha();
		// The buffers stay locked on return, so the caller has to call unlock() before it starts
		// another frame.
		return grew;
	}
};

CVector readVector(const uint8 *p)
{
	// Copying the bytes avoids reading floats through a pointer into raw buffer memory.
	float f[3];
	std::memcpy(f, p, sizeof(f));
	return CVector(f[0], f[1], f[2]);
}

KVTEST::CVertexProgramRunner::Vec4 read4(const uint8 *p, uint n)
{
	// Components the buffer does not supply keep the defaults (0, 0, 0, 1), as for a vertex
	// attribute on the card; a position read with n = 3 thus has w = 1. n may be at most 4.
	KVTEST::CVertexProgramRunner::Vec4 v{0.f, 0.f, 0.f, 1.f};
	std::memcpy(v.data(), p, n * sizeof(float));
	return v;
}

/// What the card draws for the vertex at vertex: the program run on its stored values.
KVTEST::CVertexProgramRunner runProgram(const std::string &program, const uint8 *vertex, uint32 geomOff,
                                        uint32 deltaOff, uint32 alphaOff)
{
	KVTEST::CVertexProgramRunner vp;
	vp.Inputs[0] = read4(vertex, 3);
	vp.Inputs[10] = read4(vertex + geomOff, 2);
	vp.Inputs[11] = read4(vertex + deltaOff, 3);
	// An offset of 0 stands for a layout without fade values. It cannot be a real one, since the
	// position starts there.
	if (alphaOff)
		vp.Inputs[12] = read4(vertex + alphaOff, 2);
	// An identity matrix in the first four constants leaves HPOS in the space of the stored
	// positions, so it compares directly with what the processor wrote.
	for (int i = 0; i < 4; ++i)
	{
		KVTEST::CVertexProgramRunner::Vec4 row{0.f, 0.f, 0.f, 0.f};
		row[size_t(i)] = 1.f;
		vp.Constants[i] = row;
	}
	vp.Constants[4] = {0.f, 1.f, 0.5f, 0.f};
	// These come from the globals at the time of the call, so the program has to run while they
	// still hold the state of the frame being compared.
	vp.Constants[5] = {G::RefineCenter.x, G::RefineCenter.y, G::RefineCenter.z, 0.f};
	vp.Constants[6] = {G::TileDistFarSqr, G::OOTileDistDeltaSqr, 0.f, 0.f};
	vp.Constants[10] = {0.f, 0.f, 1.f, 0.f};
	// The processor stores positions with this offset already subtracted, while the program's
	// vertices hold the plain start position, so the program needs the offset as a constant.
	vp.Constants[12] = {G::PZBModelPosition.x, G::PZBModelPosition.y, G::PZBModelPosition.z, 0.f};
	// EXPECT is used because ASSERT returns without a value, which a function with a result does
	// not allow.
	EXPECT_TRUE(vp.run(program)) << vp.Error;
	return vp;
}

// The two paths round differently, since one morphs in the emulated program and the other in C++,
// so positions are compared with a small tolerance.
void expectNear(const CVector &a, const CVector &b, const std::string &where)
{
	EXPECT_NEAR(a.x, b.x, 2e-3f) << where;
	EXPECT_NEAR(a.y, b.y, 2e-3f) << where;
	EXPECT_NEAR(a.z, b.z, 2e-3f) << where;
}

} // namespace

TEST(PatchRender, TheVertexProgramAndTheProcessorDrawTheSameVertices)
{
	KVTEST::publishTestGlobals(0.001f, 2, CVector(0.f, 0.f, 0.f));
	// An offset that is not zero and differs in x and y makes a path that drops or swaps it fail
	// the comparison.
	G::PZBModelPosition = CVector(5.f, 7.f, 0.f);
	CDrawnLandscape card(true);
	CDrawnLandscape cpu(false);
	const std::string tileProgram = CTerrainVBAllocator::vertexProgramText(CTerrainVBAllocator::Tile, 0);
	const std::string far1Program = CTerrainVBAllocator::vertexProgramText(CTerrainVBAllocator::Far1, 0);

	// The patch spans 64 units a side, so the eyes go from its middle to outside its edge and
	// back. Each frame starts from the tessellation the previous one left, which exercises merging
	// as well as splitting.
	const CVector eyes[] = {{32.f, 32.f, 3.f}, {20.f, 30.f, 3.f}, {-20.f, 10.f, 5.f}, {34.f, 31.f, 2.f}};
	bool grew = false;
	for (const CVector &eye : eyes)
	{
		const bool cardGrew = card.frame(eye);
		EXPECT_EQ(cpu.frame(eye), cardGrew);
		grew |= cardGrew;
		ASSERT_TRUE(card.T.Land._TileVBAllocator.hasVertexProgram());
		ASSERT_FALSE(cpu.T.Land._TileVBAllocator.hasVertexProgram());
		// Near mode with the Far1 layer on top: in this state both tile and Far1 vertices exist
		// and can be compared.
		ASSERT_EQ(card.patch().Far0Level, 0);
		ASSERT_EQ(card.patch().Far1Level, 1);

		// Both tessellations are the same; walk them side by side through their locked buffers.
		std::vector<CTerrainFace *> cardLeaves;
		std::vector<CTerrainFace *> cpuLeaves;
		card.T.forEachLeaf([&](CTerrainFace *f) { cardLeaves.push_back(f); });
		cpu.T.forEachLeaf([&](CTerrainFace *f) { cpuLeaves.push_back(f); });
		ASSERT_EQ(cardLeaves.size(), cpuLeaves.size());
		// Both landscapes are locked into local infos, because the global ones describe just the
		// last to run its frame, the processor's.
		CTerrainNearVBInfo cardTile, cpuTile;
		CTerrainFarVBInfo cardFar1, cpuFar1;
		card.T.Land._TileVBAllocator.lockBuffer(cardTile);
		cpu.T.Land._TileVBAllocator.lockBuffer(cpuTile);
		card.T.Land._Far1VBAllocator.lockBuffer(cardFar1);
		cpu.T.Land._Far1VBAllocator.lockBuffer(cpuFar1);
		size_t nearCompared = 0;
		size_t farCompared = 0;
		// HasFailure ends the walk at the first leaf that differs, which keeps one fault from
		// flooding the log.
		for (size_t i = 0; i < cardLeaves.size() && !HasFailure(); ++i)
		{
			const std::string where = "leaf " + std::to_string(i) + " at eye " + std::to_string(eye.x);
			for (uint pass = 0; pass < KV3D_TILE_FACE_PASSES; ++pass)
			{
				const CTerrainTileFace *a = cardLeaves[i]->TileFaces[pass];
				const CTerrainTileFace *b = cpuLeaves[i]->TileFaces[pass];
				ASSERT_EQ(a != nullptr, b != nullptr) << where;
				if (!a)
					continue;
				for (uint c = 0; c < 3; ++c)
				{
					// A negative index means the vertex has no slot in the buffer. Both sides must
					// agree on that before either address is computed.
					ASSERT_EQ(a->V[c]->Index >= 0, b->V[c]->Index >= 0) << where;
					if (a->V[c]->Index < 0)
						continue;
					// Index counts vertices, so the byte address is the index times the vertex
					// size.
					const uint8 *av = cardTile.VertexPointer + size_t(a->V[c]->Index) * cardTile.VertexSize;
					const uint8 *bv = cpuTile.VertexPointer + size_t(b->V[c]->Index) * cpuTile.VertexSize;
					const auto vp = runProgram(tileProgram, av, cardTile.GeomInfoOff, cardTile.DeltaPosOff, 0);
					const auto &h = vp.Outputs.at("HPOS");
					expectNear(CVector(h[0], h[1], h[2]), readVector(bv), where);
					// The 8 bytes are the two floats of the first uv set. Both paths store them
					// unchanged by the morph, so they must match bit for bit.
					EXPECT_EQ(std::memcmp(av + cardTile.TexCoordOff0, bv + cpuTile.TexCoordOff0, 8), 0) << where;
					++nearCompared;
				}
			}
			// Far vertices keep a separate slot per layer; Index1 is the one in the Far1 buffer.
			const CTerrainFarVertex *cardFar[3] = {cardLeaves[i]->FVBase, cardLeaves[i]->FVLeft,
			                                       cardLeaves[i]->FVRight};
			const CTerrainFarVertex *cpuFar[3] = {cpuLeaves[i]->FVBase, cpuLeaves[i]->FVLeft, cpuLeaves[i]->FVRight};
			for (uint c = 0; c < 3; ++c)
			{
				ASSERT_EQ(cardFar[c]->Index1 >= 0, cpuFar[c]->Index1 >= 0) << where;
				if (cardFar[c]->Index1 < 0)
					continue;
				const uint8 *av = cardFar1.VertexPointer + size_t(cardFar[c]->Index1) * cardFar1.VertexSize;
				const uint8 *bv = cpuFar1.VertexPointer + size_t(cpuFar[c]->Index1) * cpuFar1.VertexSize;
				const auto vp =
				    runProgram(far1Program, av, cardFar1.GeomInfoOff, cardFar1.DeltaPosOff, cardFar1.AlphaInfoOff);
				const auto &h = vp.Outputs.at("HPOS");
				expectNear(CVector(h[0], h[1], h[2]), readVector(bv), where);
				// The fade across the band: the program measures it from the start position, the processor from the
				// morphed one and truncates it to a byte.
				const CTerrainPatch &p = cpu.patch();
				// With a TransitionSqrMin of 100 and a factor of 0.01, for instance, a squared
				// distance of 150 gives (150 - 100) * 0.01 = 0.5, which the processor stores as
				// byte 127. Before the band the result clamps to 0, beyond it to 1.
				auto fade = [&](const CVector &pos) {
					return std::clamp(((pos - G::RefineCenter).sqrnorm() - p.TransitionSqrMin) * p.OOTransitionSqrDelta,
					                  0.f, 1.f);
				};
				EXPECT_NEAR(vp.Outputs.at("COL0")[3], fade(cardFar[c]->SourceVertex->StartPos), 1e-4f) << where;
				EXPECT_EQ(bv[cpuFar1.ColorOff + 3], uint8(255.f * fade(cpuFar[c]->SourceVertex->Pos))) << where;
				++farCompared;
			}
		}
		card.unlock();
		cpu.unlock();
		// The loops skip vertices without a slot, so these counts prove that the comparison did
		// not pass by skipping nearly everything.
		EXPECT_GT(nearCompared, 1000u);
		EXPECT_GT(farCompared, 10u);
	}
	// The tile buffer grew past its first 4048 vertices on the way.
	EXPECT_TRUE(grew);
	EXPECT_GT(card.T.Land._TileVBAllocator.getNumVerticesAllocated(), 4048u);
}

namespace
{

float floatAt(const uint8 *vertex, uint32 offset, uint i)
{
	float f;
	std::memcpy(&f, vertex + offset + i * sizeof(float), sizeof(f));
	return f;
}

/// The source of the filled vertices: drawn at Pos on the processor; morphs from StartPos by (3, 4, 5) on the card.
CTerrainVertex fillSource()
{
	CTerrainVertex source;
	source.Pos = CVector(10.f, 20.f, 30.f);
	source.StartPos = CVector(1.f, 2.f, 3.f);
	source.EndPos = CVector(4.f, 6.f, 8.f);
	// With the threshold of 0.5 the fill tests publish, the stored factor is 1 / 0.5 * 0.5 = 1.
	// Such values are exact in binary, which is why the tests can compare with EXPECT_EQ.
	source.MaxSize = 0.5f;
	source.MaxNearLimit = 7.f;
	return source;
}

} // namespace

TEST(PatchRender, FillsAFarVertexFromItsParameterCoordinatesAndItsSource)
{
	// The vertex sits at (s, t) = (0.5, 0.25) with a mapping of scale (2, 4) and bias (0.125, 0.5): uv0 is
	// (s * 2 + 0.125, t * 4 + 0.5) = (9/8, 3/2), or (t * 2 + 0.125, (1 - s) * 4 + 0.5) = (5/8, 5/2) when the layer is
	// rotated. Without a dynamic-lightmap context uv1 is (1, 1).
	const struct
	{
		bool vertexProgram, far1, rotated;
		float u, v;
	} cases[] = {
	    {false, false, false, 1.125f, 1.5f}, {false, false, true, 0.625f, 2.5f}, {false, true, false, 1.125f, 1.5f},
	    {false, true, true, 0.625f, 2.5f},   {true, false, false, 1.125f, 1.5f}, {true, true, true, 0.625f, 2.5f},
	};
	for (const auto &c : cases)
	{
		KVTEST::publishTestGlobals(0.5f, 0, CVector(0.f, 0.f, 0.f));
		G::PZBModelPosition = CVector(1.f, 1.f, 1.f);
		KVTEST::CRecordingDriver driver;
		driver.Caps.VertexPrograms = c.vertexProgram;
		CTerrainVBAllocator alloc(c.far1 ? CTerrainVBAllocator::Far1 : CTerrainVBAllocator::Far0);
		alloc.setDriver(&driver);
		(c.far1 ? G::CurrentFar1VBAllocator : G::CurrentFar0VBAllocator) = &alloc;
		// A reference to the global info, not a local copy, because the patch's fill code takes
		// its buffer address from the globals.
		CTerrainFarVBInfo &info = c.far1 ? G::Far1BufferInfo : G::Far0BufferInfo;

		CTerrainPatch patch;
		patch.RenderClipped = false;
		// Giving a level to one layer and 0 to the other makes the patch allocate in that layer
		// alone, as the -1 check on the other index confirms.
		patch.Far0Level = c.far1 ? 0 : 1;
		patch.Far1Level = c.far1 ? 1 : 0;
		CTerrainFarUvMapping &mapping = c.far1 ? patch.Far1Mapping : patch.Far0Mapping;
		mapping = {2.f, 4.f, 0.125f, 0.5f};
		if (c.rotated)
			patch.Flags = c.far1 ? CTerrainPatch::Far1RotatedFlag : CTerrainPatch::Far0RotatedFlag;
		patch.TransitionSqrMin = 3.f;
		patch.OOTransitionSqrDelta = 0.25f;

		CTerrainVertex source = fillSource();
		CTerrainFarVertex fv;
		fv.SourceVertex = &source;
		// Parameter coordinates are fixed point with 32768 as 1, so 16384 is 0.5 and 8192 is 0.25.
		fv.Pc = CTerrainParamCoord(16384, 8192);

		patch.createFarVertexIfVisible(&fv);
		const sint32 id = c.far1 ? fv.Index1 : fv.Index0;
		// The first slot of an empty allocator is 0, so the vertex can be read at the start of the
		// buffer from here on.
		ASSERT_EQ(id, 0);
		EXPECT_EQ(c.far1 ? fv.Index0 : fv.Index1, -1);
		// The first allocation re-created the buffer: nothing is written until the landscape has taken note.
		alloc.lockBuffer(info);
		// Zeroing makes a write visible, as no case expects a u of 0.
		std::memset(info.VertexPointer, 0, info.VertexSize);
		patch.fillFarVertexIfVisible(&fv);
		EXPECT_EQ(floatAt(info.VertexPointer, info.TexCoordOff0, 0), 0.f);
		alloc.clearReallocationFlag();
		patch.fillFarVertexIfVisible(&fv);

		const uint8 *vertex = info.VertexPointer;
		const std::string what = std::string(c.vertexProgram ? "program" : "fixed") + (c.far1 ? " far1" : " far0") +
		                         (c.rotated ? " rotated" : "");
		EXPECT_EQ(floatAt(vertex, info.TexCoordOff0, 0), c.u) << what;
		EXPECT_EQ(floatAt(vertex, info.TexCoordOff0, 1), c.v) << what;
		EXPECT_EQ(floatAt(vertex, info.TexCoordOff1, 0), 1.f) << what;
		EXPECT_EQ(floatAt(vertex, info.TexCoordOff1, 1), 1.f) << what;
		if (c.vertexProgram)
		{
			// The start position, (1 / threshold * MaxSize, MaxNearLimit), EndPos - StartPos, and the fade band.
			EXPECT_EQ(readVector(vertex), CVector(1.f, 2.f, 3.f)) << what;
			EXPECT_EQ(floatAt(vertex, info.GeomInfoOff, 0), 1.f) << what;
			EXPECT_EQ(floatAt(vertex, info.GeomInfoOff, 1), 7.f) << what;
			EXPECT_EQ(readVector(vertex + info.DeltaPosOff), CVector(3.f, 4.f, 5.f)) << what;
			if (c.far1)
			{
				EXPECT_EQ(floatAt(vertex, info.AlphaInfoOff, 0), 3.f) << what;
				EXPECT_EQ(floatAt(vertex, info.AlphaInfoOff, 1), 0.25f) << what;
			}
		}
		else
		{
			// Pos less the model position: (10, 20, 30) - (1, 1, 1).
			EXPECT_EQ(readVector(vertex), CVector(9.f, 19.f, 29.f)) << what;
			for (uint i = 0; c.far1 && i < 4; ++i)
				EXPECT_EQ(vertex[info.ColorOff + i], 255) << what;
		}

		// A dynamic-lightmap context of scale (0.5, 0.25) and bias (0.0625, 0.125) rewrites uv1 alone, to
		// (0.5 * 0.5 + 0.0625, 0.25 * 0.25 + 0.125); taking it away brings (1, 1) back.
		patch.MasterBlock.FarVertexList.insertFront(&fv);
		CTerrainDLMContext context;
		context.UVScaleU = 0.5f, context.UVScaleV = 0.25f, context.UVBiasU = 0.0625f, context.UVBiasV = 0.125f;
		patch._DLMContext = &context;
		// The refill reaches vertices through the block's list, which is why fv was linked into
		// the master block first.
		patch.refillDlmUv();
		EXPECT_EQ(floatAt(vertex, info.TexCoordOff1, 0), 0.3125f) << what;
		EXPECT_EQ(floatAt(vertex, info.TexCoordOff1, 1), 0.1875f) << what;
		EXPECT_EQ(floatAt(vertex, info.TexCoordOff0, 0), c.u) << what;
		patch._DLMContext = nullptr;
		patch.refillDlmUv();
		EXPECT_EQ(floatAt(vertex, info.TexCoordOff1, 0), 1.f) << what;
		EXPECT_EQ(floatAt(vertex, info.TexCoordOff1, 1), 1.f) << what;
		// fv is declared after patch and is destroyed before it, so it must leave the list while
		// both are alive.
		patch.MasterBlock.FarVertexList.remove(&fv);

		// A vertex of a block that shows only the other layer is neither given a slot nor written.
		CTessBlock block;
		// The block is not clipped, so the transition flag alone has to hide the vertex: inside
		// the band's near edge there is no Far1 vertex, beyond the far edge no Far0 vertex.
		block.Clipped = false;
		(c.far1 ? block.InsideFarTransition : block.BeyondFarTransition) = true;
		CTerrainFarVertex hidden;
		hidden.SourceVertex = &source;
		hidden.OwnerBlock = &block;
		patch.createFarVertexIfVisible(&hidden);
		EXPECT_EQ(hidden.Index0, -1) << what;
		EXPECT_EQ(hidden.Index1, -1) << what;

		patch.deleteFarVertexIfVisible(&fv);
		alloc.unlockBuffer();
		// The globals outlive each case, so the threshold goes back from 0.5 to the 0.001 that the
		// whole-landscape tests use.
		KVTEST::publishTestGlobals(0.001f, 0, CVector(0.f, 0.f, 0.f));
	}
}

TEST(PatchRender, FillsANearVertexWithItsThreeUvsInTheirOwnPlaces)
{
	for (const bool vertexProgram : {false, true})
	{
		KVTEST::publishTestGlobals(0.5f, 0, CVector(0.f, 0.f, 0.f));
		G::PZBModelPosition = CVector(1.f, 1.f, 1.f);
		KVTEST::CRecordingDriver driver;
		driver.Caps.VertexPrograms = vertexProgram;
		CTerrainVBAllocator alloc(CTerrainVBAllocator::Tile);
		alloc.setDriver(&driver);
		G::CurrentTileVBAllocator = &alloc;

		CTerrainPatch patch;
		patch.RenderClipped = false;
		patch.Far0Level = 0;
		CTessBlock block;
		block.Clipped = false;
		CTerrainVertex source = fillSource();
		CTerrainNearVertex nv;
		nv.OwnerBlock = &block;
		nv.SourceVertex = &source;
		// The six uv values all differ, so a swapped pair or a wrong offset cannot pass unnoticed.
		nv.TileUv = CUV(0.25f, 0.5f);
		nv.LightmapUv = CUV(0.75f, 1.25f);
		nv.DlmUv = CUV(1.5f, 1.75f);

		patch.createNearVertexIfVisible(&nv);
		ASSERT_EQ(nv.Index, 0);
		// The first allocation raised the reallocation flag; left set, it would make the fill
		// below write nothing.
		alloc.clearReallocationFlag();
		alloc.lockBuffer(G::TileBufferInfo);
		const CTerrainNearVBInfo &info = G::TileBufferInfo;
		patch.fillNearVertexIfVisible(&nv);

		const uint8 *vertex = info.VertexPointer;
		const float expected[3][2] = {{0.25f, 0.5f}, {0.75f, 1.25f}, {1.5f, 1.75f}};
		const uint32 offsets[3] = {info.TexCoordOff0, info.TexCoordOff1, info.TexCoordOff2};
		for (uint k = 0; k < 3; ++k)
		{
			EXPECT_EQ(floatAt(vertex, offsets[k], 0), expected[k][0]) << vertexProgram << " uv" << k;
			EXPECT_EQ(floatAt(vertex, offsets[k], 1), expected[k][1]) << vertexProgram << " uv" << k;
		}
		if (vertexProgram)
		{
			EXPECT_EQ(readVector(vertex), CVector(1.f, 2.f, 3.f));
			EXPECT_EQ(floatAt(vertex, info.GeomInfoOff, 0), 1.f);
			EXPECT_EQ(floatAt(vertex, info.GeomInfoOff, 1), 7.f);
			EXPECT_EQ(readVector(vertex + info.DeltaPosOff), CVector(3.f, 4.f, 5.f));
		}
		else
			EXPECT_EQ(readVector(vertex), CVector(9.f, 19.f, 29.f));

		// In far mode the patch draws no tile vertex.
		CTerrainNearVertex other;
		other.OwnerBlock = &block;
		other.SourceVertex = &source;
		patch.Far0Level = 1;
		patch.createNearVertexIfVisible(&other);
		EXPECT_EQ(other.Index, -1);

		// Back to near mode before the delete, so that the slot is released under the same
		// visibility under which it was given.
		patch.Far0Level = 0;
		patch.deleteNearVertexIfVisible(&nv);
		alloc.unlockBuffer();
		KVTEST::publishTestGlobals(0.001f, 0, CVector(0.f, 0.f, 0.f));
	}
}

TEST(PatchRender, AFarPatchJoinsItsPassAndAppendsOneTriangleOfFarIdsPerLeaf)
{
	KVTEST::publishTestGlobals(0.001f, 0, CVector(0.f, 0.f, 0.f));
	// An all-zero plane evaluates to 0 for every point, so no clip plane can tell one side from
	// the other.
	for (CPlane &plane : G::CurrentClipPlanes)
		plane = CPlane(0.f, 0.f, 0.f, 0.f);
	CDrawnLandscape drawn(false);
	CTerrainPatch &patch = drawn.patch();
	// The sphere's near side 60 units off: far level 1, and the level-2 band (200 - 60 = 140 away) is out of reach.
	const CBoundingSphere sphere = patch.BoundingSphere;
	// The eye stands Radius + 60 from the centre, so the far side of the sphere is 60 + 2 * Radius
	// away; a radius of 45 would give 150. Adding the transition width must stay below 200.
	ASSERT_LT(2.f * sphere.Radius + G::FarTransitionDistance, 140.f);
	drawn.frame(sphere.Center + CVector(sphere.Radius + 60.f, 0.f, 0.f));
	ASSERT_EQ(patch.Far0Level, 1);
	ASSERT_EQ(patch.Far1Level, 0);

	std::multiset<std::array<sint32, 3>> leaves;
	drawn.T.forEachLeaf(
	    [&](CTerrainFace *f)
	    {
		    std::array<sint32, 3> ids = {f->FVBase->Index0, f->FVLeft->Index0, f->FVRight->Index0};
		    // Sorting the ids ignores which corner a triangle starts from, and the multiset
		    // ignores the order of triangles while still counting duplicates.
		    std::sort(ids.begin(), ids.end());
		    leaves.insert(ids);
	    });
	ASSERT_GT(leaves.size(), 2u);
	// The set is ordered by first id and each triple is sorted, so the front of the first triple
	// is the smallest id of all. Being at least 0, it shows that every corner has a slot.
	EXPECT_GE(leaves.begin()->front(), 0);

	// The patch heads its pass's Far0 list alone, counting its renderable faces; no Far1 list.
	const CTerrainRenderPass *pass = patch.Pass0.PatchRdrPass;
	ASSERT_NE(pass, nullptr);
	EXPECT_EQ(pass->Far0Patches, &patch);
	EXPECT_EQ(patch.Pass0.NextRdrPatch, nullptr);
	EXPECT_EQ(pass->Far1Patches, nullptr);
	EXPECT_EQ(pass->MaxRenderedFaces, leaves.size());
	EXPECT_EQ(uint32(patch.NumRenderableFaces), leaves.size());

	// There is room for one triangle more than expected, so a single surplus one stays inside the
	// vector and shows up in the count. The cursor points into this storage, which must not be
	// resized meanwhile.
	G::PassTriangles.assign(leaves.size() * 3 + 3, 0xffffffffu);
	G::PassTriangleCursor = G::PassTriangles.data();
	G::PassTriangleCount = 0;
	patch.appendFar0();
	EXPECT_EQ(G::PassTriangleCount, leaves.size());
	EXPECT_EQ(G::PassTriangleCursor, G::PassTriangles.data() + leaves.size() * 3);
	std::multiset<std::array<sint32, 3>> appended;
	for (size_t i = 0; i < size_t(G::PassTriangleCount); ++i)
	{
		std::array<sint32, 3> ids = {sint32(G::PassTriangles[3 * i]), sint32(G::PassTriangles[3 * i + 1]),
		                             sint32(G::PassTriangles[3 * i + 2])};
		std::sort(ids.begin(), ids.end());
		appended.insert(ids);
	}
	EXPECT_EQ(appended, leaves);
	// The cursor is cleared along with the storage it points into, and the pass's lists are reset
	// because they still link this patch.
	G::PassTriangleCursor = nullptr;
	G::PassTriangles.clear();
	pass->resetRenderLists();
}
