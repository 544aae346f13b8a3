/// A scene set up as the live view sets it up, with a camera at the origin looking along +y through a 90-degree
/// frustum from 1 to 100, and probe models whose clip observers note what reaches them.
#pragma once

#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/default_obs.h"
#include "kiv/3d/scene/scene.h"

#include <gtest/gtest.h>

#include <vector>

namespace KVTEST
{

inline constexpr KV3D::CClassId ProbeModelId{0x7E570001, 0x0000C11F};

/// Notes each visit, the pyramid and the no-frustum flag it met, and the clip notices.
class CProbeClipObs : public KV3D::CDefaultClipObs
{
public:
	void traverse(KV3D::IObs *caller) override;
	void forceClipNotify(bool reason) override { Notices.push_back(reason); }

	KVMISC::uint32 Visits = 0;
	bool SawNoFrustumClip = false;
	std::vector<bool> Notices;
};

class CProbeModel : public KV3D::IModel
{
public:
	[[nodiscard]] CProbeClipObs *clipObs() { return static_cast<CProbeClipObs *>(getObs(KV3D::ClipTravId)); }
};

class SceneFixture : public testing::Test
{
protected:
	static void SetUpTestSuite();
	void SetUp() override;
	void TearDown() override;

	void frame(bool doHrcPass = true);
	CProbeModel *createProbe();

	KV3D::CScene Scene;
	KV3D::CCamera *Camera = nullptr;
};

} // namespace KVTEST
