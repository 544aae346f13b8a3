#include "kiv/3d/animation/channel_mixer.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/vegetation/vegetation_manager.h"
#include "tests/misc/recording_displayer.h"
#include "tests/support/assertion_check.h"

#include "kiv/misc/debug.h"

#include <gtest/gtest.h>

#include <functional>

using namespace KV3D;

// Users and scripts match these lines: each names its condition by its own fixed text, blanks and all, whatever the
// formatting of the source around it.
TEST(AssertionReports, NameTheirConditionByItsFixedText)
{
	const struct
	{
		const char *line;
		std::function<void()> provoke;
	} cases[] = {
	    {"\"n<IDRV_MAT_MAXTEXTURES\" \n", [] { (void)CMaterial().getStageTexture(IDRV_MAT_MAXTEXTURES); }},
	    {"\"src!=Texture\" \n", [] { CMaterial().setStageColorArg1(0, CMaterial::Texture, CMaterial::SrcColor); }},
	    {"\"_Flags & (TexCoord0Flag<<stage)\" \n",
	     []
	     {
		     CVertexBuffer vb;
		     vb.setVertexFormat(CVertexBuffer::PositionFlag);
		     (void)vb.getUVOffset(1);
	     }},
	    {"\"_Type[TexCoord0+stage]==Float2\" \n",
	     []
	     {
		     CVertexBuffer vb;
		     vb.clearValues();
		     vb.addValue(CVertexBuffer::Position, CVertexBuffer::Float3);
		     vb.addValue(CVertexBuffer::TexCoord0, CVertexBuffer::Float3);
		     vb.finishValueLayout();
		     vb.setNumVertices(1);
		     vb.setUV(0, 0, 0.5f, 0.5f);
	     }},
	    // Reading a slot spaces its condition; placing an animation in one does not.
	    {"\"slot < NumAnimationSlot\" \n", [] { (void)CChanMixer().getSlotAnimation(8); }},
	    {"\"slot<NumAnimationSlot\" \n", [] { CChanMixer().setSlotTime(8, 0); }},
	    // Once given as a message beside the source's own spelling of the condition.
	    {"\"numPatch<getNumPatchs()\" \n", [] { (void)CTerrainZone().patchTiles(0); }},
	    // A stop is "STOP" alone, not followed by the word again.
	    {"STOP\n",
	     []
	     {
		     CVegetationManager manager(16, 16, 1, 100.f);
		     (void)manager.selectAllocator(5, true);
	     }},
	};
	for (const auto &c : cases)
	{
		KVTEST::CRecordingDisplayer &asserts = KVTEST::linesShown(KVMISC::AssertLog);
		c.provoke();
		EXPECT_EQ(asserts.texts(), std::vector<std::string>{c.line});
	}
	KVTEST::expectAssertions(sizeof(cases) / sizeof(cases[0]));
}
