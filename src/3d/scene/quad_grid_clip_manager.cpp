/*
 * Keeps a window of square ground cells round the camera, each holding one clip cluster per
 * distance limit plus one without a limit. init() only stores the settings; followCamera()
 * creates, moves and drops cells as the camera travels, and placeModel() then links a model into
 * the cluster that suits its position and maximum distance. Cells are stored row by row relative
 * to _X and _Y, so the window fields and _ClusterCases have to change together. The scene must
 * outlive the manager or its last reset(), which deletes the clusters through it.
 */
#include "kiv/3d/scene/quad_grid_clip_manager.h"

#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/cluster.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/quad_grid_clip_cluster.h"
#include "kiv/3d/scene/root_model.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/transform_shape.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

namespace
{

// Cell coordinates stay far inside the 32-bit range, so that window arithmetic cannot overflow; a position that
// is not a number counts as cell 0.
constexpr float CellLimit = 1.0e8f;

sint32 toCell(float value)
{
	// Tested first, since clamping leaves a NaN as it is and converting that to an integer is
	// undefined.
	if (std::isnan(value))
		return 0;
	return static_cast<sint32>(std::clamp(value, -CellLimit, CellLimit));
}

} // namespace

CQuadGridClipManager::~CQuadGridClipManager()
{
	reset();
}

void CQuadGridClipManager::init(CScene *scene, float clusterSize, const std::vector<float> &maxDists, float radius)
{
	reset();
	kvassertAs(clusterSize > 0, "clusterSize>0");
	_Scene = scene;
	_ClusterSize = clusterSize;
	_MaxDists = maxDists;
	_Radius = radius;
	float prec = 0;
	for (size_t i = 0; i < _MaxDists.size(); ++i)
	{
		// The limits must be positive and strictly rising, because placeModel() takes the first
		// one that is large enough.
		kvassertAs(_MaxDists[i] > prec, "_MaxDists[i] > prec");
		prec = _MaxDists[i];
	}
}

void CQuadGridClipManager::reset()
{
	// Runs while the scene and the window fields are still set, as dropCaseClusters() needs both
	// to find and delete the clusters.
	if (_Scene)
	{
		CClipTrav *clipTrav = _Scene->getClipTrav();
		for (sint32 y = _Y; y < _Y + _Height; ++y)
			for (sint32 x = _X; x < _X + _Width; ++x)
				dropCaseClusters(clipTrav, x, y);
	}
	_ClusterCases.clear();
	_MaxDists.clear();
	_Scene = nullptr;
	_ClusterSize = 0;
	_X = _Y = _Width = _Height = 0;
}

const std::vector<CQuadGridClipCluster *> *CQuadGridClipManager::getCaseClusters(sint32 x, sint32 y) const
{
	if (!inWindow(x, y))
		return nullptr;
	// With _X 10, _Y 5 and _Width 4, cell (12, 6) is entry 1 * 4 + 2 = 6. The pointer holds only
	// until the window next changes, as followCamera() then replaces the array.
	return &_ClusterCases[size_t((y - _Y) * _Width + (x - _X))].QuadGridClipClusters;
}

void CQuadGridClipManager::createCaseClusters(CClusterCase &clusterCase)
{
	CHrcTrav *hrcTrav = _Scene->getHrcTrav();
	CClipTrav *clipTrav = _Scene->getClipTrav();
	// One more than there are limits: the last cluster gets -1, which switches its distance test
	// off.
	clusterCase.QuadGridClipClusters.resize(_MaxDists.size() + 1);
	for (size_t i = 0; i < clusterCase.QuadGridClipClusters.size(); ++i)
	{
		auto *cluster = static_cast<CQuadGridClipCluster *>(_Scene->createModel(QuadGridClipClusterId));
		clusterCase.QuadGridClipClusters[i] = cluster;
		if (!cluster)
			continue;
		// The hierarchy pass has nothing to do with the cluster: it hangs under the skip root there.
		if (hrcTrav)
			hrcTrav->link(_Scene->getSkipModelRoot(), cluster);
		if (clipTrav)
		{
			// createModel() has already hung the cluster under the clip root if there is one, so
			// that link is removed before it goes under the root cluster.
			clipTrav->unlink(nullptr, cluster);
			clipTrav->link(clipTrav->getRootCluster(), cluster);
		}
		cluster->setMaxDist(i < _MaxDists.size() ? _MaxDists[i] : -1.f);
	}
}

void CQuadGridClipManager::dropCaseClusters(CClipTrav *clipTrav, sint32 x, sint32 y)
{
	kvassertAs(x >= _X && x < _X + _Width && y >= _Y && y < _Y + _Height,
	           "x>=_X && x<_X+_Width && y>=_Y && y<_Y+_Height");
	if (!inWindow(x, y))
		return;
	CClusterCase &clusterCase = _ClusterCases[size_t((y - _Y) * _Width + (x - _X))];
	for (CQuadGridClipCluster *cluster : clusterCase.QuadGridClipClusters)
	{
		if (!cluster)
			continue;
		// The sons move to the root cluster, so the clip pass still reaches them after this
		// cluster is deleted. Each unlink changes the front son, hence the fresh getFirstSon()
		// every time.
		if (clipTrav)
			while (IModel *son = clipTrav->getFirstSon(cluster))
			{
				clipTrav->unlink(cluster, son);
				clipTrav->link(clipTrav->getRootCluster(), son);
			}
		_Scene->deleteModel(cluster);
	}
	clusterCase.QuadGridClipClusters.clear();
}

void CQuadGridClipManager::followCamera(CClipTrav *clipTrav, const CVector &camPos)
{
	if (!_Scene || _ClusterSize <= 0)
		return;
	const sint32 x0 = _X, x1 = _X + _Width, y0 = _Y, y1 = _Y + _Height;
	sint32 nx0 = toCell(std::floor((camPos.x - _Radius) / _ClusterSize));
	sint32 nx1 = toCell(std::ceil((camPos.x + _Radius) / _ClusterSize));
	sint32 ny0 = toCell(std::floor((camPos.y - _Radius) / _ClusterSize));
	sint32 ny1 = toCell(std::ceil((camPos.y + _Radius) / _ClusterSize));

	// A cell leaves the window only once the camera is more than one cell past it.
	if (nx0 >= x0 + 1)
		--nx0;
	if (ny0 >= y0 + 1)
		--ny0;
	if (nx1 <= x1 - 1)
		++nx1;
	if (ny1 <= y1 - 1)
		++ny1;

	if (nx0 == x0 && nx1 == x1 && ny0 == y0 && ny1 == y1)
		return;

	const auto inNew = [&](sint32 x, sint32 y) { return x >= nx0 && x < nx1 && y >= ny0 && y < ny1; };
	// Done before the window fields change, because dropCaseClusters() indexes by the old window.
	for (sint32 y = y0; y < y1; ++y)
		for (sint32 x = x0; x < x1; ++x)
			if (!inNew(x, y))
				dropCaseClusters(clipTrav, x, y);

	std::vector<CClusterCase> cases(size_t(nx1 - nx0) * size_t(ny1 - ny0));
	for (sint32 y = ny0; y < ny1; ++y)
		for (sint32 x = nx0; x < nx1; ++x)
		{
			CClusterCase &clusterCase = cases[size_t(y - ny0) * size_t(nx1 - nx0) + size_t(x - nx0)];
			// inWindow() still refers to the old window here, so cells in both windows are moved
			// over with their clusters and sons, and only new ones are created.
			if (inWindow(x, y))
				clusterCase = std::move(_ClusterCases[size_t((y - _Y) * _Width + (x - _X))]);
			else
				createCaseClusters(clusterCase);
		}
	_ClusterCases = std::move(cases);
	_X = nx0;
	_Y = ny0;
	_Width = nx1 - nx0;
	_Height = ny1 - ny0;
}

// Returns false, linking nothing, when the model's centre lies outside the window or no cluster is
// available.
bool CQuadGridClipManager::placeModel(CTransformShape *model, CClipTrav *clipTrav)
{
	if (!_Scene || _ClusterSize <= 0)
		return false;
	CAxisBox box;
	model->getAABBox(box);
	const CMatrix &worldMatrix = model->getWorldMatrix();
	CAxisBox worldBox(worldMatrix * box.Center, CVector(0.f, 0.f, 0.f));
	for (uint corner = 0; corner < 8; ++corner)
	{
		// The bits of corner pick the signs: 5 is binary 101 and gives (1, -1, 1). All eight
		// corners are transformed, since a rotation can make any of them the extreme one.
		const CVector sign((corner & 1) ? 1.f : -1.f, (corner & 2) ? 1.f : -1.f, (corner & 4) ? 1.f : -1.f);
		const CVector offset(sign.x * box.HalfSize.x, sign.y * box.HalfSize.y, sign.z * box.HalfSize.z);
		worldBox.extend(worldMatrix * (box.Center + offset));
	}

	// The centre alone chooses the cell, rounding down, so -3 with cells of 10 is cell -1. A box
	// reaching over the edge just widens its cluster's box.
	const sint32 cx = toCell(std::floor(worldBox.Center.x / _ClusterSize));
	const sint32 cy = toCell(std::floor(worldBox.Center.y / _ClusterSize));
	if (!inWindow(cx, cy))
		return false;
	CClusterCase &clusterCase = _ClusterCases[size_t((cy - _Y) * _Width + (cx - _X))];
	kvassertAs(_MaxDists.size() + 1 == clusterCase.QuadGridClipClusters.size(),
	           "_MaxDists.size()+1 == clusterCase.QuadGridClipClusters.size()");
	if (clusterCase.QuadGridClipClusters.empty())
		return false;

	const float distModelMax = model->Shape ? model->Shape->getMaxDistance() : -1.f;
	// Starts at the cluster without a limit. With limits 20, 50 and 100, a model maximum of 30
	// takes the cluster of 50, while 150 or -1 stays at the last, so a cluster's limit is not
	// below the model's own.
	size_t level = clusterCase.QuadGridClipClusters.size() - 1;
	if (distModelMax != -1.f)
	{
		kvassertAs(distModelMax >= 0, "distModelMax>=0");
		for (size_t i = 0; i < _MaxDists.size() && i < level; ++i)
			if (distModelMax <= _MaxDists[i])
			{
				level = i;
				break;
			}
	}
	CQuadGridClipCluster *cluster = clusterCase.QuadGridClipClusters[level];
	if (!cluster)
		return false;
	cluster->extendBox(worldBox);
	clipTrav->link(cluster, model);
	return true;
}

} // namespace KV3D
