/// The position, rotation, scale and pivot of every transform-like object (models, bones, cameras), and the local
/// matrix built from them. Values 1 to 5 are "pos", "roteuler", "rotquat", "scale" and "pivot"; touch bit 0 is the
/// owner bit. The matrix is rebuilt only by updateMatrix, and only when a value was touched; its date grows by one
/// each time it changes, so that owners compare dates instead of matrices.
///
/// In `DirectMatrix` mode the values are ignored and the matrix is set as a whole (setMatrix).
#pragma once

#include "kiv/3d/animation/animatable.h"
#include "kiv/3d/animation/animated_value.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/quat.h"
#include "kiv/misc/vector.h"

namespace KV3D
{

class ITransformable : public IAnimatable
{
public:
	enum TTransformMode : uint32
	{
		DirectMatrix = 0,
		RotEuler,
		RotQuat,
	};

	enum TAnimValues : uint32
	{
		OwnerBit = 0,
		PosValue,
		RotEulerValue,
		RotQuatValue,
		ScaleValue,
		PivotValue,
		AnimValueLast,
	};

	ITransformable();

	IAnimatedValue *getValue(uint32 valueId) override;
	std::string getValueName(uint32 valueId) const override;

	static const char *getPosValueName() { return "pos"; }
	static const char *getRotEulerValueName() { return "roteuler"; }
	static const char *getRotQuatValueName() { return "rotquat"; }
	static const char *getScaleValueName() { return "scale"; }
	static const char *getPivotValueName() { return "pivot"; }

	/// Stores the mode and the Euler order (0..5, as the matrix's axis orders) and touches the transform, so that
	/// the next update rebuilds the matrix in the new mode.
	void setTransformMode(TTransformMode mode, CMatrix::TAxisOrder rotationOrder = CMatrix::XYZ);
	[[nodiscard]] TTransformMode getTransformMode() const { return _Mode; }
	[[nodiscard]] CMatrix::TAxisOrder getRotationOrder() const { return _RotOrder; }

	void setPos(const CVector &pos);
	void setRotEuler(const CVector &angles);
	void setRotQuat(const CQuat &quat);
	void setScale(const CVector &scale);
	void setPivot(const CVector &pivot);
	[[nodiscard]] CVector getPos() const;
	[[nodiscard]] CVector getRotEuler() const { return _RotEuler.Value; }
	[[nodiscard]] CQuat getRotQuat() const { return _RotQuat.Value; }
	[[nodiscard]] CVector getScale() const { return _Scale.Value; }
	[[nodiscard]] CVector getPivot() const { return _Pivot.Value; }

	/// Only in `DirectMatrix` mode: the local matrix as a whole; its date grows by one.
	void setMatrix(const CMatrix &mat);
	/// The local matrix as last built; call updateMatrix first to take new values in.
	[[nodiscard]] const CMatrix &getMatrix() const { return _LocalMatrix; }
	[[nodiscard]] uint64 getMatrixDate() const { return _LocalMatrixDate; }

	/// Rebuilds T(pos) T(pivot) R S T(-pivot) when a value was touched; nothing in `DirectMatrix` mode.
	void updateMatrix();
	/// Clears the value bits, then the owner bit.
	void clearTransformFlags();
	/// Whether some value changed since the matrix was last built.
	[[nodiscard]] bool needCompute() const { return _Mode != DirectMatrix && isTouched(OwnerBit); }

	/// Places the object at eye, looking at target, turned by roll (radians) about its view axis. Not in
	/// `RotEuler` mode. Looking straight up or down leaves the side axes zero.
	void aimAt(const CVector &eye, const CVector &target, float roll = 0.f);

protected:
	CAnimatedValueBlendable<CVector> _Pos;
	CAnimatedValueBlendable<CVector> _RotEuler;
	CAnimatedValueBlendable<CQuat> _RotQuat;
	CAnimatedValueBlendable<CVector> _Scale;
	CAnimatedValueBlendable<CVector> _Pivot;

private:
	void touchValue(uint32 valueId);

	CMatrix _LocalMatrix;
	TTransformMode _Mode = RotQuat;
	CMatrix::TAxisOrder _RotOrder = CMatrix::XYZ;
	uint64 _LocalMatrixDate = 0;
};

} // namespace KV3D
