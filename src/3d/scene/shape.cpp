#include "kiv/3d/scene/shape.h"

#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/transform_shape.h"
#include "kiv/misc/aabbox.h"

namespace KV3D
{

namespace
{

// "SHAP" read as one little-endian word.
constexpr uint32 ShapeCheck = 0x50414853;

} // namespace

CTransformShape *IShape::createInstance(CScene &scene)
{
	auto *model = static_cast<CTransformShape *>(scene.createModel(TransformShapeId));
	if (model)
		model->Shape = this;
	return model;
}

bool IShape::clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix)
{
	(void)pyramid;
	(void)worldMatrix;
	return true;
}

void IShape::getAABBox(CAxisBox &box) const
{
	box = CAxisBox(CVector(0, 0, 0), CVector(0, 0, 0));
}

void CShapeStream::serialize(IStream &f)
{
	f.serializeCheck(ShapeCheck);
	if (f.isReading())
	{
		IShape *read = nullptr;
		try
		{
			f.serializePolyPointer(read);
		}
		catch (...)
		{
			// A shape whose body failed is nobody's: the caller only owns what a read completed.
			delete read;
			throw;
		}
		_Shape = read;
	}
	else
	{
		f.serializePolyPointer(_Shape);
	}
}

} // namespace KV3D
