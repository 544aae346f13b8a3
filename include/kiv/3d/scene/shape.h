/// The base of everything written to a `.shape` or `.skel` file, and the container that writes one shape by class
/// name.
///
/// Shapes are shared through counted pointers: the shape store, every instance model that shows a shape and the
/// exporter during a write each hold one, and the shape dies with the last. A shape file holds the check word "SHAP"
/// and then the shape as a polymorphic pointer: its class name, then its own versioned form.
#pragma once

#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/stream.h"

#include <vector>

namespace KVMISC
{
class CAxisBox;
class CMatrix;
class CPlane;
} // namespace KVMISC

namespace KV3D
{
using namespace KVMISC;

class CScene;
class CTransformShape;
class IDriver;
class IMeshGeom;

class IShape : public CRefCount, public IStreamable
{
public:
	IShape() = default;
	~IShape() override = default;

	/// The scene model that shows the shape; by default a `CTransformShape` holding a counted reference to it.
	virtual CTransformShape *createInstance(CScene &scene);
	/// False when the shape is surely outside the clip planes (which are in world space).
	virtual bool clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix);
	virtual void render(IDriver *driver, CTransformShape *instance, bool opaquePass) = 0;
	virtual void flushTextures(IDriver &driver) = 0;
	/// An empty box at the origin by default.
	virtual void getAABBox(CAxisBox &box) const;
	/// Triangles drawn at that distance, for the polygon budget.
	virtual float getNumTriangles(float distance) = 0;
	[[nodiscard]] virtual bool getInstanceFlag() const { return false; }
	/// The geometry offered for grouped rendering, with its per-instance factor; none by default.
	virtual IMeshGeom *getGroupRenderGeom(CTransformShape *instance, float &factor)
	{
		(void)instance;
		factor = 0;
		return nullptr;
	}

	/// Any negative distance is stored as -1: no limit.
	void setMaxDistance(float distance) { _MaxDistance = distance < 0 ? -1.f : distance; }
	[[nodiscard]] float getMaxDistance() const { return _MaxDistance; }

private:
	float _MaxDistance = -1.f;
};

/// Writes or reads one shape file. The stream object holds a plain pointer: after a read the caller owns the shape
/// (it normally hands it to a counted pointer or to the shape store).
class CShapeStream
{
public:
	CShapeStream() = default;
	explicit CShapeStream(IShape *shape) : _Shape(shape) {}
	virtual ~CShapeStream() = default;

	/// "SHAP" as one little-endian uint32, then the shape by class name. Throws `EInvalidDataStream` on another check
	/// word (before reading anything else), `EUnregisteredClass` on an unknown class name.
	virtual void serialize(IStream &f);

	void setShape(IShape *shape) { _Shape = shape; }
	[[nodiscard]] IShape *getShape() const { return _Shape; }

private:
	IShape *_Shape = nullptr;
};

} // namespace KV3D
