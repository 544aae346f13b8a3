/*
 * Checks that a read which breaks off inside a texture leaves no texture alive. Each case wraps a
 * particle holding CLiveTexture objects in a system and stores it, then reads the bytes back once
 * whole and once for every shorter length. The static count Live must be 0 before each of these
 * reads. Both registrations come first, because the reader creates its objects by class name.
 */
#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/material/texture_grouped.h"
#include "kiv/3d/particle/ps_face.h"
#include "kiv/3d/particle/ps_fan_light.h"
#include "tests/3d/particle/ps_kind_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// A texture file that counts its living instances, so that a texture lost by a failed read shows.
class CLiveTexture : public CTextureFile
{
public:
	CLiveTexture() : CTextureFile("live.tga") { ++Live; }
	~CLiveTexture() override { --Live; }
	// Must equal the name registered below: it is what the stream stores and what the registry
	// uses to create the object again.
	std::string getClassName() override { return "CLiveTexture"; }

	static inline int Live = 0;
};

void registerLiveTexture()
{
	static const bool done = []
	{
		CClassRegistry::registerClass(
		    "CLiveTexture", []() -> IClassable * { return new CLiveTexture; }, typeid(CLiveTexture).name());
		return true;
	}();
	(void)done;
}

} // namespace

TEST(PSTexturedParticle, AReadThatFailsInsideATextureFreesIt)
{
	registerKindTestClasses();
	registerLiveTexture();
	const struct
	{
		const char *What;
		int Textures;
		// A function and not a finished object, so that a case's textures come to life only when
		// its turn comes and Live can be 0 before that.
		std::function<CPSLocatedBindable *()> Make;
	} cases[] = {
	    {"single texture", 1,
	     []
	     {
		     auto *face = new CPSFace;
		     face->setTexture(new CLiveTexture);
		     return face;
	     }},
	    {"texture group", 2,
	     []
	     {
		     ITexture *textures[] = {new CLiveTexture, new CLiveTexture};
		     auto *group = new CTextureGrouped;
		     group->setSubTextures(textures, 2);
		     auto *face = new CPSFace;
		     face->setTextureGroup(group);
		     return face;
	     }},
	    {"second stage and its fallback", 2,
	     []
	     {
		     auto *face = new CPSFace;
		     face->enableMultiTexture(true);
		     face->enableFallbackTexture(true);
		     face->setTexture2(new CLiveTexture);
		     face->setTexture2Alternate(new CLiveTexture);
		     return face;
	     }},
	    {"fan light", 1,
	     []
	     {
		     auto *light = new CPSFanLight(4);
		     light->setTexture(new CLiveTexture);
		     return light;
	     }},
	};
	for (const auto &c : cases)
	{
		const std::vector<uint8> bytes = systemBytesAround(c.Make());
		ASSERT_EQ(CLiveTexture::Live, 0) << c.What;
		{
			CMemStream in(true);
			in.fill(bytes.data(), uint32(bytes.size()));
			CParticleSystem *system = nullptr;
			in.serializePtr(system);
			// The whole stream must bring the count up, or the zeros expected after the cut reads
			// would prove nothing.
			EXPECT_EQ(CLiveTexture::Live, c.Textures) << c.What;
			delete system;
		}
		// Every cut ends inside some object; those inside a texture's name are the ones that lost it.
		for (size_t cut = 1; cut < bytes.size(); ++cut)
		{
			CMemStream in(true);
			in.fill(bytes.data(), uint32(cut));
			EXPECT_ANY_THROW(readSystemAndDelete(in)) << c.What << ", cut at " << cut;
			// Stops at the first texture left over, since it would stay in the count and make
			// every later cut look wrong too.
			ASSERT_EQ(CLiveTexture::Live, 0) << c.What << ", cut at " << cut;
		}
	}
	// Cut links may raise the assertions of the teardown on their way out.
	KVMISC::resetFailedAssertionCount();
}
