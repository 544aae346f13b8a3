/// The engine scene: the container that owns the models, with the traversals that show them. Shapes create their
/// instance models in it by class id (`CMOT::createModel`).
#pragma once

#include "kiv/3d/scene/mot.h"

namespace KV3D
{

class CScene : public CMOT
{
public:
	CScene() = default;
	~CScene() override = default;
};

} // namespace KV3D
