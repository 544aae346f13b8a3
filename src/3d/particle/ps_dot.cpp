/*
 * Draws the elements of an owner located as points, in batches of BatchSize vertices. All dots
 * share two static vertex buffers, one with positions alone and one with a colour per vertex, and
 * createVertexBuffers must have sized them before draw runs. A colour scheme picks the coloured
 * buffer; without one a single material colour serves all the points.
 */
#include "kiv/3d/particle/ps_dot.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/misc/debug.h"
#include "src/3d/particle/ps_kind_util.h"

#include <algorithm>
#include <cstring>

namespace KV3D
{

namespace
{

CVertexBuffer PlainDots;
CVertexBuffer ColoredDots;

} // namespace

CPSDot::CPSDot()
{
	init();
	_BindableName = "point";
}

void CPSDot::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSParticle::serialize(f);
	serializeColorScheme(f);
	serializeMaterial(f);
	// The material just read replaces the one set up by the constructor, so the fixed lighting and
	// depth settings are applied again.
	if (f.isReading())
		init();
}

void CPSDot::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	newColorElement(emitterLocated, emitterIndex);
}

void CPSDot::elementRemoved(uint32 index)
{
	deleteColorElement(index);
}

void CPSDot::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	resizeColorMaker(size);
}

uint32 CPSDot::maxFaceCount() const
{
	kvassert(_Owner);
	return _Owner ? _Owner->maxElementCount() : 0;
}

void CPSDot::init()
{
	const CRGBA black(0, 0, 0, 255);
	_Material.setLighting(false, black, black, black, black, 10.f);
	_Material.setZFunc(4);
	refreshForColorChange();
}

void CPSDot::createVertexBuffers()
{
	PlainDots.setVertexFormat(CVertexBuffer::PositionFlag);
	PlainDots.setNumVertices(BatchSize);
	ColoredDots.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag);
	ColoredDots.setNumVertices(BatchSize);
}

void CPSDot::draw(bool opaque)
{
	(void)opaque;
	if (!_Owner || _Owner->elementCount() == 0)
		return;
	uint32 step = 0, numToProcess = 0;
	lodSourceStep(step, numToProcess);
	if (numToProcess == 0 || !_Owner->getOwner())
		return;
	CPSLocated::addDrawnParticles(numToProcess);
	applyModelMatrix();
	IDriver *driver = getDriver();
	CVertexBuffer &vb = _ColorScheme ? ColoredDots : PlainDots;
	kvassert(vb.getNumVertices() == BatchSize);
	if (!driver || vb.getNumVertices() < BatchSize)
		return;
	driver->activateVertexBuffer(vb);

	const CParticleSystem &system = *_Owner->getOwner();
	if (_ColorScheme)
	{
		// Each dot's vertex colour times the system's global colour.
		forceTextureStages(1);
		_Material.setStageConstantColor(0, system.globalColor());
		setModulateStage(_Material, 0, CMaterial::LitDiffuse, CMaterial::StageConstant);
	}
	else
	{
		// One colour serves all the points, so the global colour is worked in once here instead of
		// through a texture stage.
		_Material.setColor(globallyModulated(system, _ConstantColor));
		forceTextureStages(0);
	}

	const CVector *positions = _Owner->getPositions().data();
	const uint32 vertexSize = vb.getVertexSize();
	uint32 leftToDo = numToProcess;
	kvassertAs(leftToDo != 0, "leftToDo != 0");
	uint32 index = 0; // 16.16, over every batch
	while (leftToDo != 0)
	{
		const uint32 n = std::min(leftToDo, BatchSize);
		const uint32 start = numToProcess - leftToDo;
		if (_ColorScheme)
			_ColorScheme->fill(_Owner, start, vb.getPrimaryColorPointer(0), vertexSize, n, false, step);
		auto *dest = static_cast<uint8 *>(vb.getPositionPointer(0));
		// Without colours and with a step of exactly one element the batch is one contiguous
		// block, so a single copy serves. index stays unused on this path, as step and scheme hold
		// for the whole draw.
		if (step == 0x10000 && !_ColorScheme)
		{
			std::memcpy(dest, positions + start, size_t(n) * sizeof(CVector));
		}
		else
		{
			// index walks the sources and is not reset between batches: a step of 0x18000 (1.5)
			// copies elements 0, 1, 3, 4.
			for (uint32 k = 0; k < n; ++k, index += step)
				std::memcpy(dest + size_t(k) * vertexSize, positions + (index >> 16), sizeof(CVector));
		}
		driver->drawPoints(_Material, n);
		leftToDo -= n;
	}
}

} // namespace KV3D
