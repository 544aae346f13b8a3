/*
 * Keeps the vertices of one landscape pass type (far 0, far 1 or tile) in a single growing buffer
 * and hands out slots in it by id. The storage is a hard buffer made by the driver or, when that
 * is refused or too large, the plain vertex buffer, whose format describes both. setDriver has to
 * come first, as it chooses the vertex format and builds the geomorph programs; allocateVertex
 * then grows the storage on demand. Writers lock the buffer to get a description of base pointers
 * and offsets, and unlock it before activate binds it for drawing. Growth replaces the storage and
 * ends the lock, so a description must be fetched again after it.
 */
#include "kiv/3d/landscape/landscape_vb_allocator.h"

#include "kiv/misc/debug.h"

namespace KV3D
{

namespace
{

// The geomorph of the landscape vertex programs. Inputs: v[0] StartPos, v[8] uv0, v[9] uv1, v[10] (GeomFactor,
// MaxNearLimit), v[11] EndPos - StartPos, v[12] (TransitionSqrMin, OOTransitionSqrDelta), v[13] uv2. Constants:
// c[0..3] model-view-projection, c[4] (0, 1, 0.5, 0), c[5] refine centre, c[6] (TileDistFarSqr, OOTileDistDeltaSqr),
// c[10] the model-view z row, c[12] the buffer origin. R0.w keeps the squared distance for the far fade.
const char *const GeomorphPart = "!!VP1.0\n"
                                 // The error metric of the vertex at its start position.
                                 "ADD R0, v[0], -c[5];\n"
                                 "DP3 R0.w, R0, R0;\n"
                                 "RCP R1.x, R0.w;\n"
                                 "MUL R1.x, R1.x, v[10].x;\n"
                                 // Near the tiles it climbs toward the tile near limit, by the fourth power.
                                 "ADD R1.y, c[6].x, -R0.w;\n"
                                 "MUL R1.y, R1.y, c[6].y;\n"
                                 "MAX R1.y, R1.y, c[4].x;\n"
                                 "MIN R1.y, R1.y, c[4].y;\n"
                                 "MUL R1.y, R1.y, R1.y;\n"
                                 "MUL R1.y, R1.y, R1.y;\n"
                                 "ADD R1.z, v[10].y, -R1.x;\n"
                                 "MAD R1.z, R1.y, R1.z, R1.x;\n"
                                 "MAX R1.z, R1.x, R1.z;\n"
                                 // Metric 1 is the start position, 2 and more the surface point.
                                 "ADD R1.z, R1.z, -c[4].y;\n"
                                 "MAX R1.z, R1.z, c[4].x;\n"
                                 "MIN R1.z, R1.z, c[4].y;\n"
                                 "MAD R2, R1.z, v[11], v[0];\n"
                                 "ADD R2, R2, -c[12];\n"
                                 "MOV R2.w, c[4].y;\n";

// The far fade: alpha from the squared distance across the band.
const char *const FadePart = "ADD R3.x, R0.w, -v[12].x;\n"
                             "MUL R3.x, R3.x, v[12].y;\n"
                             "MAX R3.x, R3.x, c[4].x;\n"
                             "MIN R3.x, R3.x, c[4].y;\n"
                             "MOV R3.yzw, c[4].y;\n"
                             "MOV o[COL0], R3.yzwx;\n";

// Expects the morphed position in R2 with w at 1. The fog coordinate takes -R2, which negates w
// too, so the result is the whole view-space z of row c[10], translation included, with its sign
// turned.
const char *const PositionPart = "DP4 o[HPOS].x, c[0], R2;\n"
                                 "DP4 o[HPOS].y, c[1], R2;\n"
                                 "DP4 o[HPOS].z, c[2], R2;\n"
                                 "DP4 o[HPOS].w, c[3], R2;\n"
                                 "DP4 o[FOGC].x, c[10], -R2;\n";

// Carries the END of the program, so one of the two uv parts has to be the last piece appended.
const char *const Uv0Uv1Part = "MOV o[TEX0], v[8];\n"
                               "MOV o[TEX1], v[9];\n"
                               "END\n";

// The lightmap pass draws the dynamic lightmap from the third set on stage 0.
const char *const Uv2Uv1Part = "MOV o[TEX0], v[13];\n"
                               "MOV o[TEX1], v[9];\n"
                               "END\n";

} // namespace

// Joins the parts in the order their registers need: the geomorph part opens the program and
// leaves the position in R2 and the squared distance in R0.w, which the later parts read.
std::string CTerrainVBAllocator::vertexProgramText(TType type, uint vpId)
{
	std::string text = GeomorphPart;
	// Only the Far1 layout feeds v[12], the band that the fade reads.
	if (type == Far1)
		text += FadePart;
	text += PositionPart;
	text += (type == Tile && vpId == 1) ? Uv2Uv1Part : Uv0Uv1Part;
	return text;
}

CTerrainVBAllocator::CTerrainVBAllocator(TType type) : _Type(type)
{
	_FreeIds.reserve(1024);
}

CTerrainVBAllocator::~CTerrainVBAllocator()
{
	clear();
}

// Returns to the state before any driver was set, and forgets every id handed out. setDriver must
// be called again before the next allocateVertex.
void CTerrainVBAllocator::clear()
{
	_FreeIds.clear();
	_VertexInfos.clear();
	_NumVerticesAllocated = 0;
	// Has to run while _Driver is still set, because the driver is what drops the hard buffer.
	deleteBuffer();
	_VertexProgram[0].reset();
	_VertexProgram[1].reset();
	_ReallocationOccurs = false;
	_Driver = nullptr;
	_HardAllowed = false;
}

// Binds the allocator to a driver. On a change the ids in use stay valid and the new buffer gets
// the same vertex count, but the old contents are not copied, so the vertices have to be written
// again.
void CTerrainVBAllocator::setDriver(IDriver *driver)
{
	kvassert(driver);
	if (!driver)
		return;
	if (driver == _Driver)
	{
		// A refused hard buffer stays refused; an allowed one that is missing is asked for again.
		if (_HardAllowed && !_VBHard)
			reallocateBuffer(_NumVerticesAllocated);
		return;
	}
	// The old hard buffer goes back to the driver that made it, so this precedes the change of
	// _Driver.
	deleteBuffer();
	_Driver = driver;
	_HardAllowed = driver->hasVertexBufferHard();
	_VertexProgram[0].reset();
	_VertexProgram[1].reset();
	// Emulated vertex programs count as none here: the plain format is used and no program is
	// built.
	setupVertexFormat(driver->isVertexProgramSupported() && !driver->hasEmulatedVertexPrograms());
	if (_NumVerticesAllocated > 0)
		reallocateBuffer(_NumVerticesAllocated);
}

// Sets the format of _VB, which reallocateBuffer also passes on for the hard buffer, so it must
// run before any storage is made. setDriver has reset both programs by then, so a non-null
// _VertexProgram[0] later tells that the program layout is in use.
void CTerrainVBAllocator::setupVertexFormat(bool withVertexProgram)
{
	if (!withVertexProgram)
	{
		uint32 flags = CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag | CVertexBuffer::TexCoord1Flag;
		if (_Type == Far1)
			flags |= CVertexBuffer::PrimaryColorFlag;
		else if (_Type == Tile)
			flags |= CVertexBuffer::TexCoord2Flag;
		_VB.setVertexFormat(flags);
		return;
	}
	_VB.clearValues();
	_VB.addValue(CVertexBuffer::Position, CVertexBuffer::Float3);
	_VB.addValue(CVertexBuffer::TexCoord0, CVertexBuffer::Float2);
	_VB.addValue(CVertexBuffer::TexCoord1, CVertexBuffer::Float2);
	// The third uv set goes to TexCoord5, the program's v[13], since TexCoord2 and TexCoord3 carry
	// the geomorph inputs v[10] and v[11].
	if (_Type == Tile)
		_VB.addValue(CVertexBuffer::TexCoord5, CVertexBuffer::Float2);
	// (GeomFactor, MaxNearLimit) and EndPos - StartPos.
	_VB.addValue(CVertexBuffer::TexCoord2, CVertexBuffer::Float2);
	_VB.addValue(CVertexBuffer::TexCoord3, CVertexBuffer::Float3);
	// (TransitionSqrMin, OOTransitionSqrDelta).
	if (_Type == Far1)
		_VB.addValue(CVertexBuffer::TexCoord4, CVertexBuffer::Float2);
	_VB.finishValueLayout();

	_VertexProgram[0] = std::make_unique<CVertexProgram>(vertexProgramText(_Type, 0).c_str());
	// Slot 1 is the lightmap variant, which only tiles have; for the far types it stays null.
	if (_Type == Tile)
		_VertexProgram[1] = std::make_unique<CVertexProgram>(vertexProgramText(_Type, 1).c_str());
}

// Takes the id freed last, and grows the buffer only when no id is free. Ids are plain indices
// into the buffer and survive growth, while pointers into it do not.
uint32 CTerrainVBAllocator::allocateVertex()
{
	if (_FreeIds.empty())
	{
		const uint32 growth = _NumVerticesAllocated == 0 ? FirstGrowth : NextGrowth;
		const uint32 first = _NumVerticesAllocated;
		_NumVerticesAllocated += growth;
		// This unlocks and may replace the storage, so a description taken from lockBuffer before
		// the call is out of date.
		reallocateBuffer(_NumVerticesAllocated);
		_VertexInfos.resize(_NumVerticesAllocated);
		// Highest first, so that the lowest new id comes out first.
		for (uint32 id = _NumVerticesAllocated; id-- > first;)
		{
			// The loop test compares before it decrements, so the ids run from the new count minus
			// 1 down to first, and the loop also ends properly when first is 0.
			_FreeIds.push_back(id);
			_VertexInfos[id].Free = true;
		}
	}
	const uint32 id = _FreeIds.back();
	_FreeIds.pop_back();
	kvassertAs(id < _NumVerticesAllocated, "id<_NumVerticesAllocated");
	kvassert(_VertexInfos[id].Free);
	_VertexInfos[id].Free = false;
	return id;
}

// Gives the slot back for reuse; the buffer itself does not shrink.
void CTerrainVBAllocator::deleteVertex(uint32 vid)
{
	kvassertAs(vid < _NumVerticesAllocated, "vid<_NumVerticesAllocated");
	if (vid >= _NumVerticesAllocated)
		return;
	kvassert(!_VertexInfos[vid].Free);
	// A second delete would hand the same slot to two vertices.
	if (_VertexInfos[vid].Free)
		return;
	_VertexInfos[vid].Free = true;
	_FreeIds.push_back(vid);
}

// Describes the storage to a writer of far vertices. The pointers hold until the next unlock or
// reallocation, and an earlier lock is ended first.
void CTerrainVBAllocator::lockBuffer(CTerrainFarVBInfo &farInfo)
{
	kvassertAs(_Type == Far0 || _Type == Far1, "_Type==Far0 || _Type==Far1");
	unlockBuffer();
	const bool withVertexProgram = _VertexProgram[0] != nullptr;
	if (_VBHard)
		farInfo.describeHardBuffer(*_VBHard, static_cast<uint8 *>(_VBHard->lock()), withVertexProgram);
	else
		farInfo.describeBuffer(_VB, withVertexProgram);
	// Set for the plain buffer as well, so the check in activate covers both kinds of storage.
	_BufferLocked = true;
}

void CTerrainVBAllocator::lockBuffer(CTerrainNearVBInfo &nearInfo)
{
	kvassertAs(_Type == Tile, "_Type==Tile");
	unlockBuffer();
	const bool withVertexProgram = _VertexProgram[0] != nullptr;
	if (_VBHard)
		nearInfo.describeHardBuffer(*_VBHard, static_cast<uint8 *>(_VBHard->lock()), withVertexProgram);
	else
		nearInfo.describeBuffer(_VB, withVertexProgram);
	_BufferLocked = true;
}

void CTerrainVBAllocator::unlockBuffer()
{
	if (!_BufferLocked)
		return;
	// The methods that replace or drop _VBHard unlock first, so this is still the buffer that was
	// locked.
	if (_VBHard)
		_VBHard->unlock();
	_BufferLocked = false;
}

// Binds the program, if that slot has one, and then the storage. The buffer must be unlocked by
// now.
void CTerrainVBAllocator::activate(uint vpId)
{
	kvassert(_Driver);
	kvassert(!_BufferLocked);
	if (!_Driver)
		return;
	if (vpId < 2 && _VertexProgram[vpId])
	{
		const bool activated = _Driver->activeVertexProgram(_VertexProgram[vpId].get());
		kvassertAs(activated, "_Driver->activeVertexProgram(_VertexProgram[vpId])");
	}
	if (_VBHard)
		_Driver->activateVertexBufferHard(_VBHard);
	else
		_Driver->activateVertexBuffer(_VB);
}

// Makes storage for numVertices without carrying the old hard buffer's contents over.
// _ReallocationOccurs records that this happened.
void CTerrainVBAllocator::reallocateBuffer(uint32 numVertices)
{
	kvassert(_Driver);
	_ReallocationOccurs = true;
	unlockBuffer();
	if (_HardAllowed && _Driver)
	{
		if (_VBHard)
		{
			// The old buffer is dropped before the new one is requested, so the two never exist
			// side by side.
			_Driver->dropVertexBufferHard(_VBHard);
			_VBHard = nullptr;
		}
		// Above MaxHardVertices nothing is requested, which then counts as a refusal: the
		// allocator moves to _VB for good under this driver.
		if (numVertices <= MaxHardVertices)
			_VBHard = _Driver->makeVertexBufferHard(_VB.getVertexFormat(), _VB.getValueTypePointer(), numVertices, 0);
		// A refused buffer is not asked for again until the driver changes.
		if (!_VBHard)
			_HardAllowed = false;
	}
	if (!_VBHard)
		_VB.setNumVertices(numVertices);
}

// Frees the storage only; ids and vertex count stay, which lets setDriver rebuild at the same
// size.
void CTerrainVBAllocator::deleteBuffer()
{
	unlockBuffer();
	if (_VBHard)
	{
		kvassertAs(_Driver != NULL, "_Driver!=NULL");
		if (_Driver)
			_Driver->dropVertexBufferHard(_VBHard);
		_VBHard = nullptr;
	}
	_VB.releaseVertices();
}

// ---------------------------------------------------------------------------------------------------------------------
// Buffer descriptions

namespace
{

/// The offset of value in a hard buffer's vertex; a value the format lacks is a programming error.
uint32 hardOffset(IVertexBufferHard &vbHard, uint value)
{
	kvassertAs(vbHard.getVertexFormat() & (1u << value), "_Flags & (1<<value)");
	return vbHard.getValueOffset(value);
}

// Lets describeFar and describeNear be written once for both buffer kinds. It has no general body,
// so each kind needs its own specialisation.
template <class TBuffer>
uint32 offsetOf(TBuffer &buffer, uint value);

template <>
uint32 offsetOf(CVertexBuffer &vb, uint value)
{
	return vb.getValueOffset(uint8(value));
}

template <>
uint32 offsetOf(IVertexBufferHard &vbHard, uint value)
{
	return hardOffset(vbHard, value);
}

// Fills the description from a buffer of either kind. Data must be the start of the first vertex;
// the plain buffer passes its position pointer, so position has to be the first value. Uv0 of
// vertex i is then at TexCoordPointer0 + i * VertexSize.
template <class TBuffer>
void describeFar(CTerrainFarVBInfo &info, TBuffer &buffer, uint16 format, uint32 vertexSize, uint32 numVertices,
                 uint8 *data, bool withVertexProgram)
{
	info = CTerrainFarVBInfo{};
	info.VertexFormat = format;
	info.VertexSize = vertexSize;
	info.NumVertices = numVertices;
	// An empty buffer keeps its format and size here, but pointers and offsets stay at their
	// defaults.
	if (numVertices == 0)
		return;
	info.VertexPointer = data;
	info.TexCoordOff0 = offsetOf(buffer, CVertexBuffer::TexCoord0);
	info.TexCoordOff1 = offsetOf(buffer, CVertexBuffer::TexCoord1);
	info.TexCoordPointer0 = data + info.TexCoordOff0;
	info.TexCoordPointer1 = data + info.TexCoordOff1;
	if (withVertexProgram)
	{
		info.GeomInfoOff = offsetOf(buffer, CVertexBuffer::TexCoord2);
		info.DeltaPosOff = offsetOf(buffer, CVertexBuffer::TexCoord3);
		info.GeomInfoPointer = data + info.GeomInfoOff;
		info.DeltaPosPointer = data + info.DeltaPosOff;
		// Tested by format, since only Far1 adds this value.
		if (format & CVertexBuffer::TexCoord4Flag)
		{
			info.AlphaInfoOff = offsetOf(buffer, CVertexBuffer::TexCoord4);
			info.AlphaInfoPointer = data + info.AlphaInfoOff;
		}
	}
	else if (format & CVertexBuffer::PrimaryColorFlag)
	{
		info.ColorOff = offsetOf(buffer, CVertexBuffer::PrimaryColor);
		info.ColorPointer = data + info.ColorOff;
	}
}

template <class TBuffer>
void describeNear(CTerrainNearVBInfo &info, TBuffer &buffer, uint16 format, uint32 vertexSize, uint32 numVertices,
                  uint8 *data, bool withVertexProgram)
{
	info = CTerrainNearVBInfo{};
	info.VertexFormat = format;
	info.VertexSize = vertexSize;
	info.NumVertices = numVertices;
	if (numVertices == 0)
		return;
	info.VertexPointer = data;
	info.TexCoordOff0 = offsetOf(buffer, CVertexBuffer::TexCoord0);
	info.TexCoordOff1 = offsetOf(buffer, CVertexBuffer::TexCoord1);
	// Must match setupVertexFormat, which moves the third uv set to TexCoord5 in the program
	// layout.
	info.TexCoordOff2 = offsetOf(buffer, withVertexProgram ? CVertexBuffer::TexCoord5 : CVertexBuffer::TexCoord2);
	info.TexCoordPointer0 = data + info.TexCoordOff0;
	info.TexCoordPointer1 = data + info.TexCoordOff1;
	info.TexCoordPointer2 = data + info.TexCoordOff2;
	if (withVertexProgram)
	{
		info.GeomInfoOff = offsetOf(buffer, CVertexBuffer::TexCoord2);
		info.DeltaPosOff = offsetOf(buffer, CVertexBuffer::TexCoord3);
		info.GeomInfoPointer = data + info.GeomInfoOff;
		info.DeltaPosPointer = data + info.DeltaPosOff;
	}
}

} // namespace

void CTerrainFarVBInfo::describeBuffer(CVertexBuffer &vb, bool withVertexProgram)
{
	describeFar(*this, vb, vb.getVertexFormat(), vb.getVertexSize(), vb.getNumVertices(),
	            static_cast<uint8 *>(vb.getPositionPointer()), withVertexProgram);
}

void CTerrainFarVBInfo::describeHardBuffer(IVertexBufferHard &vbHard, uint8 *data, bool withVertexProgram)
{
	describeFar(*this, vbHard, vbHard.getVertexFormat(), vbHard.getVertexSize(), vbHard.getNumVertices(), data,
	            withVertexProgram);
}

void CTerrainNearVBInfo::describeBuffer(CVertexBuffer &vb, bool withVertexProgram)
{
	describeNear(*this, vb, vb.getVertexFormat(), vb.getVertexSize(), vb.getNumVertices(),
	             static_cast<uint8 *>(vb.getPositionPointer()), withVertexProgram);
}

void CTerrainNearVBInfo::describeHardBuffer(IVertexBufferHard &vbHard, uint8 *data, bool withVertexProgram)
{
	describeNear(*this, vbHard, vbHard.getVertexFormat(), vbHard.getVertexSize(), vbHard.getNumVertices(), data,
	             withVertexProgram);
}

} // namespace KV3D
