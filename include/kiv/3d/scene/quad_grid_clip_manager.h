/// Groups the small models that no portal cluster holds into square cells of the ground plane, so that the clip
/// pass can reject a whole cell at once.
///
/// Around the camera the manager keeps a window of cells; each cell holds one quad-grid clip cluster per distance
/// level, and a model goes into the cluster of its cell whose level suits its maximum display distance. Cells are
/// made and dropped only at the window's border, with one cell of hysteresis, so a camera that hovers over a cell
/// boundary costs nothing. The cluster models belong to the scene; the manager deletes those of the cells it drops.
#pragma once

#include "kiv/misc/types.h"

#include <vector>

namespace KVMISC
{
class CVector;
}

namespace KV3D
{
using namespace KVMISC;

class CClipTrav;
class CQuadGridClipCluster;
class CScene;
class CTransformShape;

class CQuadGridClipManager
{
public:
	CQuadGridClipManager() = default;
	CQuadGridClipManager(const CQuadGridClipManager &) = delete;
	CQuadGridClipManager &operator=(const CQuadGridClipManager &) = delete;
	~CQuadGridClipManager();

	/// maxDists: the ascending, positive distance thresholds of the levels; a last, unbounded level follows them.
	void init(CScene *scene, float clusterSize, const std::vector<float> &maxDists, float radius);
	/// Gives the models of every cell back to the root cluster and deletes the cluster models. The radius stays.
	void reset();

	/// Moves the window of cells to the camera; called at the start of the clip pass.
	void followCamera(CClipTrav *clipTrav, const CVector &camPos);
	/// Links the model under the cluster of its cell and level; false when its cell is outside the window.
	bool placeModel(CTransformShape *model, CClipTrav *clipTrav);

	/// The window, in cells: first cell and size.
	[[nodiscard]] sint32 getX() const { return _X; }
	[[nodiscard]] sint32 getY() const { return _Y; }
	[[nodiscard]] sint32 getWidth() const { return _Width; }
	[[nodiscard]] sint32 getHeight() const { return _Height; }
	/// The clusters of a cell of the window, by level; null outside the window.
	[[nodiscard]] const std::vector<CQuadGridClipCluster *> *getCaseClusters(sint32 x, sint32 y) const;

private:
	struct CClusterCase
	{
		std::vector<CQuadGridClipCluster *> QuadGridClipClusters;
	};

	void createCaseClusters(CClusterCase &clusterCase);
	void dropCaseClusters(CClipTrav *clipTrav, sint32 x, sint32 y);
	[[nodiscard]] bool inWindow(sint32 x, sint32 y) const
	{
		return x >= _X && x < _X + _Width && y >= _Y && y < _Y + _Height;
	}

	CScene *_Scene = nullptr;
	float _ClusterSize = 0;
	float _Radius = 0;
	std::vector<float> _MaxDists;
	sint32 _X = 0;
	sint32 _Y = 0;
	sint32 _Width = 0;
	sint32 _Height = 0;
	std::vector<CClusterCase> _ClusterCases;
};

} // namespace KV3D
