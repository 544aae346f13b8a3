#include "tools/3d/plugin_max/shared/patch_allocator.h"

#include "tests/misc/recording_displayer.h"
#include "tests/support/assertion_check.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace KV3D;

namespace
{

TEST(PatchVectorPool, ReleasedArraysComeBackWithTheirElementsInCreationOrder)
{
	CPatchVectorPool<uint32> pool(0);
	std::vector<uint32> *a = pool.allocate();
	std::vector<uint32> *b = pool.allocate();
	std::vector<uint32> *c = pool.allocate();
	EXPECT_NE(a, b);
	EXPECT_NE(b, c);
	EXPECT_EQ(pool.allocated(), 3);
	a->assign({1, 2, 3});
	c->assign({7});
	// Released out of order: the next allocate takes the first free block in creation order.
	pool.release(c);
	pool.release(a);
	EXPECT_EQ(pool.allocated(), 1);
	std::vector<uint32> *again = pool.allocate();
	EXPECT_EQ(again, a);
	EXPECT_EQ(*again, (std::vector<uint32>{1, 2, 3}));
	EXPECT_EQ(pool.allocate(), c);
	EXPECT_EQ(*c, std::vector<uint32>{7});
	pool.release(a);
	pool.release(b);
	pool.release(c);
	EXPECT_EQ(pool.allocated(), 0);
	EXPECT_EQ(pool.countBlocks(), 3);
}

TEST(PatchVectorPool, LogsTheHandedOutCountAndTheBlocksBeforeEachChange)
{
	KVTEST::CRecordingDisplayer &lines = KVTEST::linesShown(KVMISC::DebugLog);
	CPatchVectorPool<uint32> pool(0);
	std::vector<uint32> *a = pool.allocate();
	std::vector<uint32> *b = pool.allocate();
	pool.release(a);
	std::vector<uint32> *again = pool.allocate();
	// The blocks are counted before a new one is made. The text ends in its own line break, and the log ends the
	// line after it.
	EXPECT_EQ(lines.texts(),
	          (std::vector<std::string>{"Allocate, 1 blocks 0 max\n\n", "Allocate, 2 blocks 1 max\n\n",
	                                    "Allocate, 1 blocks 2 max\n\n", "Allocate, 2 blocks 2 max\n\n"}));
	pool.release(again);
	pool.release(b);
}

TEST(PatchVectorPool, ReservesTheBlockSizeOfItsPool)
{
	CPatchAllocator allocator;
	std::vector<CUIPatch> *patches = allocator._UIPatchPool.allocate();
	std::vector<CUIVertex> *vertices = allocator._UIVertexPool.allocate();
	std::vector<uint32> *faces = allocator._FaceTileIndexPool.allocate();
	EXPECT_GE(patches->capacity(), 100u);
	EXPECT_GE(vertices->capacity(), 100u);
	EXPECT_EQ(faces->capacity(), 0u);
	allocator._UIPatchPool.release(patches);
	allocator._UIVertexPool.release(vertices);
	allocator._FaceTileIndexPool.release(faces);
}

TEST(PatchVectorPool, ReleasingAForeignArrayAssertsAndFreesNothing)
{
	CPatchVectorPool<uint32> pool(0);
	std::vector<uint32> *held = pool.allocate();
	std::vector<uint32> foreign;
	KVTEST::expectAssertions(1);
	pool.release(&foreign);
	EXPECT_TRUE(pool._Blocks.front()->_InUse);
	// The count still follows the calls.
	EXPECT_EQ(pool.allocated(), 0);
	// The held block is not free: a new allocate makes a second one.
	EXPECT_NE(pool.allocate(), held);
}

std::string clientPath(const char *name)
{
	const char *bin = std::getenv("KIV_BIN_DIR");
	return std::string(bin ? bin : ".") + "/../testplugins/patch_clients/" + name;
}

TEST(PatchAllocator, ArraysTakenByOnePluginAreGivenBackByAnother)
{
	void *a = dlopen(clientPath("patchclient_a.dlm").c_str(), RTLD_NOW | RTLD_LOCAL);
	void *b = dlopen(clientPath("patchclient_b.dlm").c_str(), RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(a, nullptr) << dlerror();
	ASSERT_NE(b, nullptr) << dlerror();
	using Take = std::vector<CUIVertex> *(*)();
	using Give = void (*)(std::vector<CUIVertex> *);
	auto takeA = reinterpret_cast<Take>(dlsym(a, "takeVertices"));
	auto giveB = reinterpret_cast<Give>(dlsym(b, "giveVertices"));
	ASSERT_TRUE(takeA && giveB);

	CPatchVectorPool<CUIVertex> &pool = GetAllocator()._UIVertexPool;
	const sint32 before = pool.allocated();
	std::vector<CUIVertex> *first = takeA();
	std::vector<CUIVertex> *second = takeA();
	first->resize(3);
	EXPECT_EQ(pool.allocated(), before + 2);
	giveB(second);
	giveB(first);
	EXPECT_EQ(pool.allocated(), before);
	// The block freed in the other plug-in is the one handed out here next.
	std::vector<CUIVertex> *third = pool.allocate();
	EXPECT_TRUE(third == first || third == second);
	pool.release(third);
	EXPECT_EQ(pool.allocated(), before);
	dlclose(b);
	dlclose(a);
}

} // namespace
