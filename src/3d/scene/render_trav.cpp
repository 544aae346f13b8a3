#include "kiv/3d/scene/render_trav.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/coarse_mesh_manager.h"
#include "kiv/3d/mesh/lod_character_manager.h"
#include "kiv/3d/scene/default_obs.h"
#include "kiv/3d/scene/mesh_skin_manager.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/transform.h"
#include "kiv/misc/fast_floor.h"
#include "kiv/misc/hierarchical_timer.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

namespace
{

constexpr uint OrderingTableSize = 1024;
constexpr size_t RenderListCapacity = 1024;
// The grouped skins write positions, normals and one texture set, up to this many vertices a batch.
constexpr uint32 SkinVertexFormat =
    CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag;
constexpr uint32 SkinBufferVertices = 10000;

// Switches the conversions to floor for the sort and back, whatever way the loop is left.
struct CFastFloorBracket
{
	CFastFloorBracket() { fastFloorBegin(); }
	~CFastFloorBracket() { fastFloorEnd(); }
	CFastFloorBracket(const CFastFloorBracket &) = delete;
	CFastFloorBracket &operator=(const CFastFloorBracket &) = delete;
};

/// The depth of a model in [0, 1] and beyond, the square root of its distance over the far distance. It is worked as
/// on a processor in 53-bit precision rounding toward minus infinity: every difference, square, sum, product and
/// square root is taken in double and rounded down, and the distance and the depth, kept as floats, round down again
/// to a float. A depth just below a bucket's edge so stays in the bucket before it. invFar is 1 / far rounded down.
float sortDepth(const CVector &camPos, const CVector &position, double invFar)
{
	const double dx = sumDown(position.x, -double(camPos.x));
	const double dy = sumDown(position.y, -double(camPos.y));
	const double dz = sumDown(position.z, -double(camPos.z));
	const double squares = sumDown(sumDown(productDown(dx, dx), productDown(dy, dy)), productDown(dz, dz));
	const float d = floatDown(sqrtDown(squares));
	return floatDown(sqrtDown(productDown(d, invFar)));
}

/// floor (size x z), clamped to the last bucket; called inside the fast-floor bracket, where the product rounds down.
uint bucketIndex(float z, uint size)
{
	const sint32 index = fastFloor(fastProduct(float(size), z));
	return uint(std::clamp(index, 0, sint32(size) - 1));
}

} // namespace

CRenderTrav::CRenderTrav() : _SunDirection(CVector(0.f, 0.5f, -0.5f).normalized())
{
	_RenderList.reserve(RenderListCapacity);
	_OrderOpaqueList.init(OrderingTableSize);
	_OrderTransparentList.init(OrderingTableSize);
}

IObs *CRenderTrav::createDefaultObs() const
{
	return new CDefaultRenderObs;
}

void CRenderTrav::setSunDirection(const CVector &direction)
{
	_SunDirection = direction.normalized();
}

void CRenderTrav::sortRenderList()
{
	const uint opaqueSize = _OrderOpaqueList.getSize();
	const uint transparentSize = _OrderTransparentList.getSize();
	// A square root of the distance ratio, so that near models get finer buckets.
	const double invFar = quotientDown(1.0, double(Far));

	CFastFloorBracket bracket;
	for (IBaseRenderObs *obs : _RenderList)
	{
		auto *model = dynamic_cast<CTransform *>(obs->Model);
		if (!model || !obs->HrcObs)
			continue;
		const float z = sortDepth(CamPos, obs->HrcObs->WorldMatrix.getPos(), invFar);
		if (model->getStateFlag(CTransform::IsOpaque))
			_OrderOpaqueList.insert(bucketIndex(z, opaqueSize), obs);
		if (model->getStateFlag(CTransform::IsTransparent))
			_OrderTransparentList.insert(model->getOrderingLayer(), obs,
			                             transparentSize - 1 - bucketIndex(z, transparentSize));
	}
}

void CRenderTrav::traverse()
{
	static CHierarchicalTimer timer("KV3D_TravRender");
	CHierarchicalTimerGuard guard(timer);

	update();
	if (!_Driver)
		return;

	_Driver->setFrustum(Left, Right, Bottom, Top, Near, Far, Perspective);
	_Driver->setViewMatrixAndPosition(ViewMatrix, CamPos);
	_Driver->setViewport(_Viewport);

	resetDriverLights();

	if (_MeshSkinManager && _MeshSkinManager->getDriver() != _Driver)
	{
		_MeshSkinManager->release();
		_MeshSkinManager->init(_Driver, SkinVertexFormat, SkinBufferVertices);
	}

	_OrderOpaqueList.reset(uint(_RenderList.size()));
	_OrderTransparentList.reset(uint(_RenderList.size()));
	sortRenderList();

	if (IObs *root = refreshRoot())
		root->traverse(nullptr);

	CLodCharacterManager *lodCharacters = Scene ? Scene->getLodCharacterManager() : nullptr;
	if (lodCharacters)
		lodCharacters->startRender(_Driver, CamPos);

	_CurrentPassOpaque = true;
	for (_OrderOpaqueList.begin(); IBaseRenderObs *obs = _OrderOpaqueList.get(); _OrderOpaqueList.next())
		obs->traverse(nullptr);

	if (Scene)
		_MeshBlockManager.drawQueues(_Driver, Scene, this);
	if (lodCharacters)
		lodCharacters->flushRender();
	if (Scene)
		for (CCoarseMeshManager *coarse : {Scene->getDynamicCoarseMeshManager(), Scene->getStaticCoarseMeshManager()})
			if (coarse)
				coarse->render(*_Driver);

	_CurrentPassOpaque = false;
	for (_OrderTransparentList.begin(LayersRenderingOrder); IBaseRenderObs *obs = _OrderTransparentList.get();
	     _OrderTransparentList.next())
		obs->traverse(nullptr);

	resetDriverLights();
}

} // namespace KV3D
