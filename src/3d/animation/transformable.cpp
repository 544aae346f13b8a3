/*
 * Keeps position, rotation, scale and pivot as animatable values and builds a local matrix from
 * them on demand. Setters store a value and raise its flag; updateMatrix does nothing until
 * something was touched, then clears the flags, advances the matrix date and recomposes. In direct
 * matrix mode the matrix is set as a whole instead.
 */
#include "kiv/3d/animation/transformable.h"

#include "kiv/misc/debug.h"

#include <cmath>

namespace KV3D
{

ITransformable::ITransformable()
{
	resizeTouchBits(AnimValueLast);
	// Identity rotation and unit scale let a matrix built before anything is set keep its shape.
	_RotQuat.Value = CQuat::Identity;
	_Scale.Value = CVector(1, 1, 1);
}

// The pointer refers to a member, so it must not outlive this object; an unknown id gives null.
IAnimatedValue *ITransformable::getValue(uint32 valueId)
{
	switch (valueId)
	{
	case PosValue: return &_Pos;
	case RotEulerValue: return &_RotEuler;
	case RotQuatValue: return &_RotQuat;
	case ScaleValue: return &_Scale;
	case PivotValue: return &_Pivot;
	default: kvstop; return nullptr;
	}
}

std::string ITransformable::getValueName(uint32 valueId) const
{
	switch (valueId)
	{
	case PosValue: return getPosValueName();
	case RotEulerValue: return getRotEulerValueName();
	case RotQuatValue: return getRotQuatValueName();
	case ScaleValue: return getScaleValueName();
	case PivotValue: return getPivotValueName();
	default: kvstop; return {};
	}
}

void ITransformable::touchValue(uint32 valueId)
{
	// The value's own bit and the owner bit are both set before the change is propagated.
	touch(valueId);
	touch(OwnerBit);
	propagateTouch();
}

void ITransformable::setTransformMode(TTransformMode mode, CMatrix::TAxisOrder rotationOrder)
{
	_Mode = mode;
	_RotOrder = rotationOrder;
	// A new mode or axis order changes the matrix even though no value did.
	touchValue(OwnerBit);
}

// clang-format off
void ITransformable::setPos(const CVector &pos)
{
	kvassertAs(_Mode==RotEuler || _Mode==RotQuat, "_Mode==RotEuler || _Mode==RotQuat");
	_Pos.Value = pos;
	touchValue(PosValue);
}

void ITransformable::setRotEuler(const CVector &angles)
{
	kvassert(_Mode==RotEuler);
	_RotEuler.Value = angles;
	touchValue(RotEulerValue);
}

void ITransformable::setRotQuat(const CQuat &quat)
{
	kvassertAs(_Mode==RotQuat, "_Mode==RotQuat");
	_RotQuat.Value = quat;
	touchValue(RotQuatValue);
}

void ITransformable::setScale(const CVector &scale)
{
	kvassertAs(_Mode==RotEuler || _Mode==RotQuat, "_Mode==RotEuler || _Mode==RotQuat");
	_Scale.Value = scale;
	touchValue(ScaleValue);
}

void ITransformable::setPivot(const CVector &pivot)
{
	kvassertAs(_Mode==RotEuler || _Mode==RotQuat, "_Mode==RotEuler || _Mode==RotQuat");
	_Pivot.Value = pivot;
	touchValue(PivotValue);
}

CVector ITransformable::getPos() const
{
	kvassertAs(_Mode==RotEuler || _Mode==RotQuat, "_Mode==RotEuler || _Mode==RotQuat");
	return _Pos.Value;
}

void ITransformable::setMatrix(const CMatrix &mat)
{
	kvassertAs(_Mode==DirectMatrix, "_Mode==DirectMatrix");
	_LocalMatrix = mat;
	// The matrix is already final, so its date advances here rather than in updateMatrix.
	_LocalMatrixDate++;
}
// clang-format on

void ITransformable::clearTransformFlags()
{
	// Relies on the value ids from PosValue to PivotValue being consecutive.
	for (uint32 valueId = PosValue; valueId <= PivotValue; ++valueId)
		clearFlag(valueId);
	clearFlag(OwnerBit);
}

void ITransformable::updateMatrix()
{
	if (!needCompute())
		return;
	clearTransformFlags();
	_LocalMatrixDate++;

	_LocalMatrix.setIdentity();
	// A point is moved by -pivot, scaled, rotated, then moved by position plus pivot. With pivot
	// (1, 0, 0), scale 2 and nothing else, (2, 0, 0) goes to (3, 0, 0) and the pivot stays put.
	_LocalMatrix.translate(_Pos.Value + _Pivot.Value);
	if (_Mode == RotEuler)
		_LocalMatrix.rotateEuler(_RotEuler.Value, _RotOrder);
	else
		_LocalMatrix.rotateQuat(_RotQuat.Value);
	_LocalMatrix.scaleAxes(_Scale.Value);
	_LocalMatrix.translate(-_Pivot.Value);
}

namespace
{

CVector normalizedUnlessZero(const CVector &v)
{
	const float norm = v.norm();
	return norm != 0.f ? v / norm : v;
}

} // namespace

// clang-format off
void ITransformable::aimAt(const CVector &eye, const CVector &target, float roll)
{
	kvassertAs(_Mode==RotQuat || _Mode==DirectMatrix, "_Mode==RotQuat || _Mode==DirectMatrix");
	// clang-format on
	CMatrix rollMatrix;
	if (roll != 0.f)
		rollMatrix.rotateAroundY(roll);

	// j points at the target, k is upward and i sideways. Looking along +Y gives the plain X, Y
	// and Z axes.
	const CVector j = normalizedUnlessZero(target - eye);
	const CVector k = normalizedUnlessZero((j ^ CVector(0, 0, 1)) ^ j);
	const CVector i = normalizedUnlessZero(j ^ k);

	CMatrix aim;
	aim.setRotationAxes(i, j, k);
	aim.setTranslation(eye);
	// The view runs along local Y, so a roll about Y multiplied on the right turns around the line
	// of sight.
	aim *= rollMatrix;

	if (_Mode == DirectMatrix)
	{
		setMatrix(aim);
		return;
	}
	// Unit scale and zero pivot make updateMatrix reproduce exactly this position and rotation.
	setScale(CVector(1, 1, 1));
	setPivot(CVector(0, 0, 0));
	setPos(aim.getPos());
	setRotQuat(aim.getRotationQuat());
}

} // namespace KV3D
