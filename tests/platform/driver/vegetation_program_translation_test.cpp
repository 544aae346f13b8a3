#include "platform/driver/vertex_program_translation.h"

#include "kiv/3d/vegetation/vegetation_manager.h"

#include <gtest/gtest.h>

TEST(VertexProgramTranslation, TakesTheVegetationProgramsOfEveryPass)
{
	for (KVMISC::uint pass = 0; pass < KV3D_VEGETABLE_NRDRPASS; ++pass)
	{
		const std::string text = KV3D::CVegetationManager::vertexProgramText(pass);
		std::string error;
		const std::string arb = KVDRIVER::translateVertexProgram(text, error);
		EXPECT_NE(arb, "") << pass << ": " << error;
		// The two-sided passes write the back colour, the others never do.
		EXPECT_EQ(text.find("o[BFC0]") != std::string::npos, pass == 1 || pass == 3 || pass == 4) << pass;
		// Only the blended pass fades its alpha with the distance.
		EXPECT_EQ(text.find("o[COL0].w") != std::string::npos, pass == 4) << pass;
	}
}
