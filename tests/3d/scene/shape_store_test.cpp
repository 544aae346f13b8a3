/*
 * Checks how the shape store holds shapes by name, keeps unused ones in caches of limited size,
 * and sends textures to the driver in slices within a budget. A shape comes in by add, by load or
 * as a waiting entry; addRef hands it out, and release puts it in its cache's list once only the
 * store still holds it, deleting the newest when the list is over its size. Waiting shapes move on
 * with calls to advancePendingShapes until their textures are sent and the name is present. Probe
 * shapes report their deaths, and a recording driver keeps the slices.
 */
#include "kiv/3d/material/texture_cube.h"
#include "kiv/3d/material/texture_mem.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/shape_store.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/misc/file_stream.h"

#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/misc/scratch_dir.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <tuple>
#include <vector>

using namespace KV3D;

namespace
{

/// A shape that tells when it dies.
class CProbeShape : public IShape
{
public:
	// Keeps a reference to the set, which must therefore outlive the shape and any store that owns
	// it.
	explicit CProbeShape(std::set<std::string> &deaths, std::string name) : _Deaths(deaths), _Name(std::move(name)) {}
	~CProbeShape() override { _Deaths.insert(_Name); }
	void render(IDriver *, CTransformShape *, bool) override {}
	void flushTextures(IDriver &) override {}
	float getNumTriangles(float) override { return 0; }
	void serialize(IStream &) override {}
	std::string getClassName() override { return "CProbeShape"; }

private:
	std::set<std::string> &_Deaths;
	std::string _Name;
};

struct StoreFixture : testing::Test
{
	/// Adds a shape under name and hands it back as its last user would hold it.
	IShape *stored(const std::string &name)
	{
		store.add(name, new CProbeShape(deaths, name));
		// The returned pointer is plain and counts nothing, so a release right after this finds
		// the store as the sole holder.
		return store.addRef(name);
	}

	// Declared before the store and so destroyed after it: shapes that die with the store still
	// write here.
	std::set<std::string> deaths;
	CShapeStore store;
};

/// Remembers the rectangle and level of every slice sent.
class CSliceDriver : public KVTEST::CRecordingDriver
{
public:
	struct CSlice
	{
		CIntRect Rect;
		uint Mip;
		// -1 for a flat texture, 0 to 5 for a face of a cube.
		sint32 Face;
	};

	bool uploadTextureRect(ITexture &texture, const CIntRect &rect, uint mipLevel) override
	{
		Slices.push_back({rect, mipLevel, -1});
		return CRecordingDriver::uploadTextureRect(texture, rect, mipLevel);
	}
	bool uploadCubeTextureRect(ITexture &texture, const CIntRect &rect, uint mipLevel, uint face) override
	{
		Slices.push_back({rect, mipLevel, sint32(face)});
		// The qualified call skips this class's own override, which would note the slice a second
		// time with face -1.
		return CRecordingDriver::uploadTextureRect(texture, rect, mipLevel);
	}

	std::vector<CSlice> Slices;
};

/// A w x h RGBA texture of one level.
CTextureMem *flatTexture(uint32 w, uint32 h)
{
	// The empty parentheses fill the pixels with zeros. A 256 x 256 texture takes 262144 bytes,
	// 1024 a line.
	auto *texture = new CTextureMem(new uint8[size_t(w) * h * 4](), w * h * 4, true, false, w, h);
	texture->setFilters(ITexture::Linear, ITexture::LinearMipMapOff);
	return texture;
}

} // namespace

TEST_F(StoreFixture, AddsOnceAndAnswersNamesAndStates)
{
	IShape *first = stored("a.shape");
	CProbeShape second(deaths, "second");
	// The name is taken, so the first shape stays and the second, a local, never comes into the
	// store's hands.
	store.add("a.shape", &second);
	EXPECT_EQ(store.addRef("a.shape"), first);
	EXPECT_EQ(store.getShapeName(&second), nullptr);
	ASSERT_NE(store.getShapeName(first), nullptr);
	EXPECT_EQ(*store.getShapeName(first), "a.shape");
	EXPECT_EQ(store.getPresentState("a.shape"), CShapeStore::Present);
	EXPECT_EQ(store.getPresentState("b.shape"), CShapeStore::NotPresent);
	EXPECT_EQ(store.addRef("b.shape"), nullptr);
	// A name linked to no cache goes to "default".
	EXPECT_EQ(store.getCacheOfShape(first), store.getCache("default"));
	EXPECT_EQ(store.getShapeCache("a.shape"), store.getCache("default"));
}

TEST_F(StoreFixture, AFullCacheDeletesTheShapeItTookLast)
{
	// With room for 2, A and B stay and C, the third, goes at once; with 0 each goes as it is
	// released; with 3 all fit.
	const struct
	{
		sint32 maxSize;
		std::set<std::string> deleted;
	} cases[] = {{2, {"C"}}, {0, {"A", "B", "C"}}, {3, {}}};
	for (const auto &[maxSize, deleted] : cases)
	{
		std::set<std::string> died;
		{
			CShapeStore cacheStore;
			cacheStore.setShapeCacheSize("default", maxSize);
			for (const char *name : {"A", "B", "C"})
			{
				cacheStore.add(name, new CProbeShape(died, name));
				cacheStore.release(cacheStore.addRef(name));
			}
			// Checked inside the block, since the end of the store deletes the shapes that were
			// kept.
			EXPECT_EQ(died, deleted) << maxSize;
			for (const char *name : {"A", "B", "C"})
				EXPECT_EQ(cacheStore.getPresentState(name), deleted.contains(name) ? 0 : 1) << maxSize << name;
		}
	}
}

TEST_F(StoreFixture, AShapeTakenBackLeavesItsCacheAndReturnsAtTheEnd)
{
	store.setShapeCacheSize("default", 5);
	IShape *a = stored("A");
	IShape *b = stored("B");
	store.release(a);
	store.release(b);
	ASSERT_EQ(store.getCache("default")->Elements, (std::list<IShape *>{a, b}));

	// A counted user, unlike the plain pointers above; handing A out also takes it off the cache's
	// list.
	CCountedPtr<IShape> user(store.addRef("A"));
	EXPECT_EQ(store.getCache("default")->Elements, (std::list<IShape *>{b}));
	// Still used: the store keeps it out of the cache.
	store.release(a);
	EXPECT_EQ(store.getCache("default")->Elements, (std::list<IShape *>{b}));
	// The store learns of an unused shape only through release, so the pointer is dropped first
	// and release called after.
	user = nullptr;
	store.release(a);
	EXPECT_EQ(store.getCache("default")->Elements, (std::list<IShape *>{b, a}));

	// Shrinking deletes from the end of the list, where A now stands since its return.
	store.setShapeCacheSize("default", 1);
	EXPECT_EQ(deaths, (std::set<std::string>{"A"}));
}

TEST_F(StoreFixture, NamedCachesKeepTheirOwnShapes)
{
	store.addCache("props");
	store.setShapeCacheSize("props", 1);
	// Links may be made before the shapes exist. "missing" was never added as a cache, so the
	// chair falls to "default".
	store.linkShapeToCache("table.shape", "props");
	store.linkShapeToCache("chair.shape", "missing");
	IShape *table = stored("table.shape");
	IShape *chair = stored("chair.shape");
	EXPECT_EQ(store.getCacheOfShape(table), store.getCache("props"));
	EXPECT_EQ(store.getCacheOfShape(chair), store.getCache("default"));

	store.release(table);
	store.release(chair); // "default" keeps nothing
	EXPECT_EQ(deaths, (std::set<std::string>{"chair.shape"}));
	EXPECT_EQ(store.getCache("props")->Elements, (std::list<IShape *>{table}));
}

TEST_F(StoreFixture, LinkingAStoredNameMovesItsShapeUnlessTheCacheHoldsItAlready)
{
	store.addCache("props");
	store.addCache("spare");
	store.setShapeCacheSize("props", 1);
	store.setShapeCacheSize("spare", 1);
	IShape *table = stored("table.shape");
	ASSERT_EQ(store.getCacheOfShape(table), store.getCache("default"));
	store.linkShapeToCache("table.shape", "props");
	EXPECT_EQ(store.getCacheOfShape(table), store.getCache("props"));
	EXPECT_EQ(store.getShapeCache("table.shape"), store.getCache("props"));
	store.release(table);
	EXPECT_TRUE(deaths.empty());
	EXPECT_EQ(store.getCache("props")->Elements, (std::list<IShape *>{table}));

	// Linked elsewhere while it sits in "props", the name cannot come back to "props" until it leaves that list.
	store.linkShapeToCache("table.shape", "spare");
	store.linkShapeToCache("table.shape", "props");
	EXPECT_EQ(store.getShapeCache("table.shape"), store.getCache("spare"));
	EXPECT_EQ(store.getCacheOfShape(table), store.getCache("spare"));
	store.linkShapeToCache("table.shape", "nowhere");
	EXPECT_EQ(store.getShapeCache("table.shape"), store.getCache("spare"));
}

TEST_F(StoreFixture, ReleasingAnUnknownShapeOnlyWarns)
{
	CProbeShape stray(deaths, "stray");
	// The shape is a local, so the store must not delete it: it would then be destroyed a second
	// time at the end of the test.
	store.release(&stray);
	store.release(nullptr);
	EXPECT_TRUE(deaths.empty());
}

TEST(ShapeStoreLoad, ReadsAShapeFileUnderTheGivenNameAndIgnoresAMissingOne)
{
	// Needed by load, which finds the class to create from what the stream says.
	register3dStreamableClasses();
	const std::filesystem::path dir = KVTEST::scratchDir();
	const std::string path = (dir / "bones.skel").string();
	{
		CSkeletonShape skeleton;
		// The block closes the file before load opens it.
		COFile file(path);
		CShapeStream stream(&skeleton);
		stream.serialize(file);
	}

	CShapeStore store;
	store.load(path);
	ASSERT_EQ(store.getPresentState(path), CShapeStore::Present);
	EXPECT_NE(dynamic_cast<CSkeletonShape *>(store.addRef(path)), nullptr);

	store.load((dir / "nowhere.shape").string());
	EXPECT_EQ(store.getPresentState((dir / "nowhere.shape").string()), CShapeStore::NotPresent);

	// A stored or waiting name is not read again; a file that is there but damaged throws.
	const std::string damaged = (dir / "damaged.shape").string();
	{
		COFile file(damaged);
		uint32 word = 0x12345678;
		file.serialize(word);
	}
	CShapeStore other;
	// The name is only waiting, and the damaged file would throw if it were read, so no throw
	// proves that it was not.
	other.addWaitingShape(damaged, nullptr);
	EXPECT_NO_THROW(other.load(damaged));
	store.add(damaged, new CSkeletonShape);
	IShape *kept = store.addRef(damaged);
	EXPECT_NO_THROW(store.load(damaged));
	EXPECT_EQ(store.addRef(damaged), kept);
	CShapeStore fresh;
	EXPECT_THROW(fresh.load(damaged), EStream);
	EXPECT_EQ(fresh.getPresentState(damaged), CShapeStore::NotPresent);
	std::filesystem::remove_all(dir);
}

TEST(ShapeStoreUpload, SendsWholeGroupsOfFourLinesWithinTheBudget)
{
	// A line is 256 x 4 = 1024 bytes. 65536 bytes are 64 lines, so 256 / 64 = 4 frames; 9 lines
	// are cut to 8, giving 32; 5 are cut to 4, giving 64; 100 bytes make no line and are raised to
	// 4.
	const struct
	{
		uint32 budget;
		uint32 lines;
		uint32 frames;
	} cases[] = {
	    {65536, 64, 4},
	    {9 * 1024, 8, 32},
	    {5 * 1024, 4, 64},
	    // Less than a line still sends 4; the last slice overruns, so completion is told one call later.
	    {100, 4, 65},
	};
	for (const auto &[budget, lines, expectedFrames] : cases)
	{
		CSliceDriver driver;
		CShapeStore store;
		store.setDriver(&driver);
		store.setUploadBudget(budget);
		CCountedPtr<ITexture> texture(flatTexture(256, 256));
		CPendingShape ws;
		uint32 frames = 0;
		for (bool done = false; !done && frames < 100; ++frames)
		{
			// Each call stands for a new frame, so the bytes start at 0 while ws carries the place
			// reached.
			uint32 bytes = 0;
			done = store.uploadTexturePart(ws, bytes, texture.getPtr());
		}
		EXPECT_EQ(frames, expectedFrames) << budget;
		ASSERT_EQ(driver.Slices.size(), 256 / lines) << budget;
		for (uint32 i = 0; i < driver.Slices.size(); ++i)
		{
			const CIntRect &rect = driver.Slices[i].Rect;
			EXPECT_EQ(rect.Y, sint32(i * lines)) << budget;
			EXPECT_EQ(rect.Height, sint32(lines)) << budget;
			EXPECT_EQ(rect.Width, 256);
			EXPECT_EQ(driver.Slices[i].Mip, 0u);
		}
		// The place is set back at the end, so the same entry can go on to another texture.
		EXPECT_EQ(ws.UpTextLine, 0u);
		EXPECT_EQ(ws.UpTextMipMap, 0u);
	}
}

TEST(ShapeStoreUpload, SendsEveryLevelOfAMipMappedTexture)
{
	CSliceDriver driver;
	CShapeStore store;
	store.setDriver(&driver);
	// Far above the 172 bytes of the whole texture, so one call sends all four levels.
	store.setUploadBudget(1u << 20);
	CCountedPtr<ITexture> texture(flatTexture(8, 4));
	texture->setFilters(ITexture::Linear, ITexture::LinearMipMapLinear);
	CPendingShape ws;
	uint32 bytes = 0;
	ASSERT_TRUE(store.uploadTexturePart(ws, bytes, texture.getPtr()));
	// 8x4, 4x2, 2x1, 1x1 in RGBA.
	EXPECT_EQ(bytes, (32u + 8u + 2u + 1u) * 4u);
	ASSERT_EQ(driver.Slices.size(), 4u);
	for (uint mip = 0; mip < 4; ++mip)
	{
		EXPECT_EQ(driver.Slices[mip].Mip, mip);
		EXPECT_EQ(driver.Slices[mip].Rect.Width, sint32(8 >> mip));
	}
}

// A cube keeps no picture of its own; its faces, of one size, carry the levels. Every slice goes to the six faces in
// order and counts six times the bytes of one face.
TEST(ShapeStoreUpload, SendsEachSliceOfACubeToItsSixFaces)
{
	const struct
	{
		uint32 Size;
		bool MipMaps;
		uint32 Budget;
		uint32 Calls;
		std::vector<std::array<sint32, 3>> Slices; // mip, first line, lines: for each, faces 0 to 5
		uint32 LastBytes;
	} cases[] = {
	    // 8 x 4 faces with their levels 4 x 2, 2 x 1, 1 x 1: (32 + 8 + 2 + 1) x 4 bytes x 6 at once.
	    {8, true, 1u << 20, 1, {{0, 0, 4}, {1, 0, 2}, {2, 0, 1}, {3, 0, 1}}, 1032},
	    // 16 x 16 faces, 384 bytes a line over the six: 1000 bytes make 2 lines, so 4 at a time. Each call counts the
	    // rest of the level; the fifth only tells that all is sent.
	    {16, false, 1000, 5, {{0, 0, 4}, {0, 4, 4}, {0, 8, 4}, {0, 12, 4}}, 0},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.Size);
		CSliceDriver driver;
		CShapeStore store;
		store.setDriver(&driver);
		store.setUploadBudget(c.Budget);
		CCountedPtr<CTextureCube> cube = new CTextureCube;
		for (uint face = 0; face < CTextureCube::NumFaces; ++face)
		{
			// Half as high as wide when there are levels, 8 x 4, so a level's height reaches 1
			// before its width does.
			CTextureMem *picture = flatTexture(c.Size, c.Size / (c.MipMaps ? 2 : 1));
			if (c.MipMaps)
				picture->setFilters(ITexture::Linear, ITexture::LinearMipMapLinear);
			cube->setFace(face, picture);
		}
		cube->setFilters(ITexture::Linear, c.MipMaps ? ITexture::LinearMipMapLinear : ITexture::LinearMipMapOff);
		cube->markDirty();
		CPendingShape ws;
		uint32 calls = 0, bytes = 0;
		for (bool done = false; !done && calls < 10; ++calls)
		{
			// Reset for each call, so what is compared after the loop is the last call's count
			// alone.
			bytes = 0;
			done = store.uploadTexturePart(ws, bytes, cube.getPtr());
		}
		EXPECT_EQ(calls, c.Calls);
		EXPECT_EQ(bytes, c.LastBytes);
		ASSERT_EQ(driver.Slices.size(), 6 * c.Slices.size());
		for (size_t i = 0; i < driver.Slices.size(); ++i)
		{
			const auto &[mip, line, lines] = c.Slices[i / 6];
			const CSliceDriver::CSlice &slice = driver.Slices[i];
			EXPECT_EQ(slice.Face, sint32(i % 6)) << i;
			EXPECT_EQ(sint32(slice.Mip), mip) << i;
			EXPECT_EQ(std::make_tuple(slice.Rect.X, slice.Rect.Y, slice.Rect.Width, slice.Rect.Height),
			          std::make_tuple(0, line, sint32(c.Size >> mip), lines))
			    << i;
		}
	}
}

TEST(ShapeStorePending, ShapesWaitForTheirTexturesAndShareTheirSignal)
{
	std::set<std::string> deaths;
	CSliceDriver driver;
	CShapeStore store;
	store.setDriver(&driver);
	store.setUploadBudget(65536);
	bool signal = false;
	// Both references are used after more entries are added, and b after others have left, so the
	// store must not move its entries.
	CPendingShape &a = store.addWaitingShape("a.shape", &signal);
	CPendingShape &b = store.addWaitingShape("b.shape", &signal);
	store.addWaitingShape("broken.shape", nullptr).Shape = CPendingShape::failedShape();

	// A mesh with one 256 x 256 texture, which takes four frames at this budget.
	CMeshBaseBuildData base;
	base.Materials.resize(1);
	base.Materials[0].setStageTexture(0, flatTexture(256, 256));
	CMeshBuildData build = KVTEST::gridBuild(1, 1);
	auto *mesh = new CMesh;
	mesh->build(base, build);
	// Setting Shape by hand takes the place of a finished file read; the next advance sees it.
	a.Shape = mesh;

	store.advancePendingShapes(); // a starts uploading; the broken file is dropped at once
	EXPECT_EQ(store.getNumWaitingShapes(), 2u);
	EXPECT_EQ(store.getPresentState("a.shape"), sint32(CPendingShape::UploadingTextures));
	EXPECT_EQ(store.getPresentState("b.shape"), sint32(CPendingShape::ReadingFile));
	for (int frame = 0; frame < 4; ++frame)
		store.advancePendingShapes();
	EXPECT_EQ(driver.Slices.size(), 4u);
	EXPECT_EQ(store.getPresentState("a.shape"), sint32(CPendingShape::Ready));
	store.advancePendingShapes();
	EXPECT_EQ(store.getPresentState("a.shape"), CShapeStore::Present);
	EXPECT_FALSE(signal) << "b still waits";

	// This shape has no texture, so it adds no slice and the count stays at 4.
	b.Shape = new CProbeShape(deaths, "b");
	// At most 3 frames, and none after the signal, which comes only once both names have arrived.
	for (int frame = 0; frame < 3 && !signal; ++frame)
		store.advancePendingShapes();
	EXPECT_TRUE(signal);
	EXPECT_EQ(store.getNumWaitingShapes(), 0u);
	EXPECT_EQ(store.getPresentState("b.shape"), CShapeStore::Present);
	EXPECT_EQ(driver.Slices.size(), 4u);
}
