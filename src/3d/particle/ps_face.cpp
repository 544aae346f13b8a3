/*
 * Draws particles as flat quads with an orientation of their own instead of one that faces the
 * viewer. drawFaces takes that orientation from the shared configurations when there are some,
 * else from the basis maker, else from the constant basis. The motion pass turns the shared
 * configurations, and _ConfigurationIndices says which of them an element follows. That table runs
 * parallel to the located's elements, so creation and removal must be reported before the located
 * changes its count.
 */
#include "kiv/3d/particle/ps_face.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/quat.h"
#include "src/3d/particle/ps_kind_util.h"

#include <algorithm>

namespace KV3D
{

namespace
{

/// A stored count of shared orientations is refused from this on: it is no more useful than one per element, and it
/// sizes an allocation.
constexpr uint32 MaxStoredConfigurations = 1 << 16;

/// Components drawn in [-10000, 10000), then normalised; a zero vector stays as it is.
CVector randomUnitVector()
{
	CVector v;
	v.x = float(kvrand() % 20000 - 10000);
	v.y = float(kvrand() % 20000 - 10000);
	v.z = float(kvrand() % 20000 - 10000);
	const float length = v.norm();
	return length != 0.f ? v / length : v;
}

/// The bases of one batch when a maker gives them.
CPlaneBasis BasisTab[CPSQuad::BatchSize];

} // namespace

CPSFace::CPSFace(ITexture *texture) : CPSQuad(texture)
{
	_BindableName = "Face";
}

// Only the count and the speed range are stored, not the orientations: reading draws new ones at
// random.
void CPSFace::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSQuad::serialize(f);
	serializePlaneBasisScheme(f);
	uint32 count = uint32(_Configurations.size());
	f.serialize(count);
	// Copies, so that data with a count of 0, which holds no speeds, hands the present range back
	// to setSharedRotations unchanged.
	float minSpeed = _SpinSpeedMin, maxSpeed = _SpinSpeedMax;
	if (count != 0)
		f.serialize(minSpeed, maxSpeed);
	if (f.isReading())
	{
		if (count >= MaxStoredConfigurations)
			throw EInvalidDataStream(f);
		setSharedRotations(count, minSpeed, maxSpeed);
		init();
	}
}

void CPSFace::step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime)
{
	(void)realEllapsedTime;
	switch (pass)
	{
	case PassMotion:
		// The cost follows the number of configurations, not of elements. Only the normal is
		// turned and the basis is rebuilt from it, so a spin about the normal itself does not
		// show.
		for (CPlaneBasisPair &c : _Configurations)
		{
			CMatrix rotation;
			rotation.setRotationQuat(CQuat(c.SpinAxis, c.SpinSpeed * ellapsedTime));
			c.Orientation = CPlaneBasis(rotation.transformVector(c.Orientation.getNormal()));
		}
		break;
	case PassSolidRender:
		if (drawsOpaque())
			drawFaces();
		break;
	case PassBlendRender:
		if (drawsTransparent())
			drawFaces();
		break;
	case PassToolRender: drawEditorIcons(); break;
	default: break;
	}
}

void CPSFace::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	CPSQuad::elementCreated(emitterLocated, emitterIndex);
	newPlaneBasisElement(emitterLocated, emitterIndex);
	if (_Configurations.empty() || !_Owner)
		return;
	// The located has not counted the new element yet.
	const uint32 index = _Owner->elementCount();
	// With five elements counted, the new one owns entry 5.
	if (index < _ConfigurationIndices.size())
		_ConfigurationIndices[index] = uint32(kvrand()) % uint32(_Configurations.size());
}

void CPSFace::elementRemoved(uint32 index)
{
	CPSQuad::elementRemoved(index);
	deletePlaneBasisElement(index);
	if (_Configurations.empty() || !_Owner || _Owner->elementCount() == 0)
		return;
	// The same move the located makes: its last element takes the hole.
	const uint32 last = _Owner->elementCount() - 1;
	// The count still includes the removed element: removing 2 out of six copies entry 5 into
	// entry 2, and removing the last one copies an entry onto itself.
	if (index < _ConfigurationIndices.size() && last < _ConfigurationIndices.size())
		_ConfigurationIndices[index] = _ConfigurationIndices[last];
}

void CPSFace::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	resizeBasisMaker(size);
	// Without shared rotations the table is not needed; setSharedRotations sizes it when they are
	// turned on. Entries added here point at configuration 0 until elementCreated draws one.
	if (!_Configurations.empty())
		_ConfigurationIndices.resize(size, 0);
	CPSQuad::capacityChanged(size);
}

void CPSFace::setSharedRotations(uint32 nbConfiguration, float minAngularVelocity, float maxAngularVelocity)
{
	_SpinSpeedMin = minAngularVelocity;
	_SpinSpeedMax = maxAngularVelocity;
	_Configurations.resize(nbConfiguration);
	// A count of 0 turns sharing off. Old index entries may remain, but they go unread because
	// their users test _Configurations first.
	if (nbConfiguration == 0)
		return;
	for (CPlaneBasisPair &c : _Configurations)
	{
		c.Orientation = CPlaneBasis(randomUnitVector());
		c.SpinAxis = randomUnitVector();
		// The last factor is 1/20000: between speeds 1 and 3, a draw of 10000 gives 1 + 10000 * 2
		// * 0.00005 = 2.
		c.SpinSpeed =
		    minAngularVelocity + float(kvrand() % 20000) * (maxAngularVelocity - minAngularVelocity) * 0.00005f;
	}
	if (_Owner)
		_ConfigurationIndices.resize(_Owner->maxElementCount(), 0);
	// Entries left from a larger set could point past the end of this one, so the whole table is
	// redrawn, spare capacity included.
	for (uint32 &index : _ConfigurationIndices)
		index = uint32(kvrand()) % nbConfiguration;
}

uint32 CPSFace::querySharedRotations(float &minAngularVelocity, float &maxAngularVelocity) const
{
	minAngularVelocity = _SpinSpeedMin;
	maxAngularVelocity = _SpinSpeedMax;
	return uint32(_Configurations.size());
}

void CPSFace::drawFaces()
{
	kvassertAs(_Owner, "f._Owner");
	uint32 step = 0, numToProcess = 0;
	IDriver *driver = nullptr;
	CVertexBuffer *vb = beginQuadDraw(step, numToProcess, driver);
	if (!vb)
		return;
	if (multiTextureOn())
		setupMaterial(_Texture, driver, _Material);

	const CVector *positions = _Owner->getPositions().data();
	const uint32 stride = vb->getVertexSize();
	float sizeTab[BatchSize];
	uint32 leftToDo = numToProcess;
	while (leftToDo != 0)
	{
		const uint32 n = std::min(leftToDo, BatchSize);
		const uint32 start = numToProcess - leftToDo;
		const float *sizes = nullptr;
		if (_SizeMaker)
			sizes = static_cast<const float *>(_SizeMaker->fill(_Owner, start, sizeTab, sizeof(float), n, true, step));
		const CPlaneBasis *bases = nullptr;
		// Shared configurations take precedence, so the maker is not run when its bases would go
		// unread.
		if (_Configurations.empty() && _BasisMaker)
			bases = static_cast<const CPlaneBasis *>(
			    _BasisMaker->fill(_Owner, start, BasisTab, sizeof(CPlaneBasis), n, true, step));
		writeColorsAndUVs(*vb, start, n, step);

		auto *out = static_cast<uint8 *>(vb->getPositionPointer(0));
		for (uint32 k = 0; k < n; ++k, out += 4 * size_t(stride))
		{
			// Sizes and bases are filled for the batch and read with k; positions and
			// configuration indices belong to the located and need the element's own index.
			const uint32 element = steppedElement(start + k, step);
			const CPlaneBasis *basis = &_ConstantBasis;
			if (!_Configurations.empty())
			{
				// A missing or out-of-range entry falls back on configuration 0, which exists
				// because the set is not empty.
				const uint32 c = element < _ConfigurationIndices.size() ? _ConfigurationIndices[element] : 0;
				basis = &_Configurations[c < _Configurations.size() ? c : 0].Orientation;
			}
			else if (bases)
			{
				basis = &bases[k];
			}
			// The corners lie on the axes: the quad's diagonals run along X and Y.
			const float s = sizes ? sizes[k] : _ConstantSize;
			// With unit axes, a size of 2 puts the corners 2 from the centre: the diagonals are 4
			// long and the sides about 2.83.
			const CVector &pos = positions[element];
			const CVector x = basis->X * s;
			const CVector y = basis->Y * s;
			*reinterpret_cast<CVector *>(out) = pos + x;
			*reinterpret_cast<CVector *>(out + stride) = pos + y;
			*reinterpret_cast<CVector *>(out + 2 * stride) = pos - x;
			*reinterpret_cast<CVector *>(out + 3 * stride) = pos - y;
		}
		// The next batch overwrites the buffer from its first vertex, so this one has to be
		// rendered first.
		driver->renderQuads(_Material, 0, n);
		leftToDo -= n;
	}
}

} // namespace KV3D
