/*
 * Checks that the file manager is made on request only, and that the skin manager keeps its pair
 * of vertex buffers on one driver at a time or on none.
 */
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/scene/async_file_manager.h"
#include "kiv/3d/scene/mesh_skin_manager.h"

#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

using namespace KV3D;

TEST(AsyncFileManager, ExistsOnlyOnceAskedForAndTerminatesSafely)
{
	// Starts from no manager, whatever ran before; the last call shows that terminate can be
	// repeated without one.
	CAsyncFileManager::terminate();
	EXPECT_FALSE(CAsyncFileManager::exists());
	CAsyncFileManager *manager = CAsyncFileManager::getInstance();
	EXPECT_EQ(CAsyncFileManager::getInstance(), manager);
	CAsyncFileManager::terminate();
	EXPECT_FALSE(CAsyncFileManager::exists());
	CAsyncFileManager::terminate();
}

TEST(MeshSkinManager, HoldsTwoBuffersOnOneDriverAndMovesToAnother)
{
	const uint32 format = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag;
	KVTEST::CRecordingDriver first, second;
	CMeshSkinManager skins;
	skins.init(&first, format, 10000);
	ASSERT_TRUE(skins.enabled());
	EXPECT_EQ(first.hardBuffers().size(), 2u);
	// Three floats of position, three of normal and two of texture coordinates are 8 * 4 = 32
	// bytes.
	EXPECT_EQ(skins.getVertexSize(), 32u);
	EXPECT_EQ(skins.getMaxVertices(), 10000u);
	EXPECT_NE(skins.getBuffer(0), skins.getBuffer(1));

	skins.init(&second, format, 10000);
	EXPECT_TRUE(first.hardBuffers().empty());
	EXPECT_EQ(second.hardBuffers().size(), 2u);
	EXPECT_EQ(skins.getDriver(), &second);

	// A driver that refuses either buffer leaves the skins disabled, and keeps nothing of them.
	KVTEST::CRecordingDriver small;
	small.Caps.MaxHardVertices = 100;
	// 10000 vertices exceed the limit of 100, so the old driver's buffers go although no new ones
	// come.
	skins.init(&small, format, 10000);
	EXPECT_FALSE(skins.enabled());
	EXPECT_TRUE(second.hardBuffers().empty());
	EXPECT_TRUE(small.hardBuffers().empty());
	EXPECT_EQ(skins.getDriver(), nullptr);
}
