/*
 * Checks that face vectors are pooled by triangle count rounded up to a power of two, that a
 * returned vector is reused with its storage, and that a double return cannot give one vector two
 * holders.
 */
#include "kiv/3d/landscape/face_vector.h"

#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

using namespace KV3D;

TEST(FaceVectors, ArePooledByPowerOfTwoTriangleCounts)
{
	CTerrainFaceVectorManager manager;
	// The class is the exponent of the rounded count: 5 rounds up to 8, class 3, with room for 3
	// << 3 = 24 indices. Zero triangles still take class 0.
	const struct
	{
		uint32 triangles;
		sint32 sizeClass;
	} cases[] = {{0, 0}, {1, 0}, {2, 1}, {5, 3}, {8, 3}, {9, 4}, {1000, 10}};
	for (const auto &c : cases)
	{
		CTerrainFaceVector *fv = manager.takeFaceVector(c.triangles);
		EXPECT_EQ(fv->_BlockId, c.sizeClass) << c.triangles;
		EXPECT_EQ(fv->TrianglesAsked, c.triangles);
		// The whole room of the class can be written.
		for (uint32 i = 0; i < (3u << c.sizeClass); ++i)
			fv->IndexStorage[i] = i;
		manager.returnFaceVector(fv);
		EXPECT_EQ(fv->_BlockId, -1);
	}

	// Given back, a vector is the next one of its class, with its storage; the others are new.
	CTerrainFaceVector *a = manager.takeFaceVector(6);
	uint32 *storage = a->IndexStorage;
	manager.returnFaceVector(a);
	// 6 and 7 both round up to 8, so the second request finds the vector just returned.
	CTerrainFaceVector *b = manager.takeFaceVector(7);
	EXPECT_EQ(b, a);
	EXPECT_EQ(b->IndexStorage, storage);
	EXPECT_EQ(b->TrianglesAsked, 7u);
	CTerrainFaceVector *c = manager.takeFaceVector(7);
	EXPECT_NE(c, b);
	manager.returnFaceVector(b);
	manager.returnFaceVector(c);
}

TEST(FaceVectors, AVectorGivenBackTwiceIsHandedOutOnce)
{
	CTerrainFaceVectorManager manager;
	CTerrainFaceVector *fv = manager.takeFaceVector(3);
	manager.returnFaceVector(fv);
	// The repeated return raises one assertion and must not pool the vector again, or both takes
	// below would share one index storage.
	manager.returnFaceVector(fv);
	KVTEST::expectAssertions(1);
	CTerrainFaceVector *first = manager.takeFaceVector(3);
	CTerrainFaceVector *second = manager.takeFaceVector(3);
	EXPECT_NE(first, second);
	manager.returnFaceVector(first);
	manager.returnFaceVector(second);
}
