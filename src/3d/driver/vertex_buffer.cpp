/*
 * Stores interleaved vertices in one byte array, described by a flag word with one bit per value,
 * a type per value and an offset per value. A layout is built by clearing the values, adding each
 * one and finishing, which fixes offsets and stride and sets the count to 0; only then are
 * vertices counted and written. Changes of layout, count or streamed content are recorded in
 * _InternalFlags. Streams come in a current form, a header followed by a range of vertices, and an
 * older form that is only read and is converted to the current flags.
 */
#include "kiv/3d/driver/vertex_buffer.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/stream.h"
#include "kiv/misc/vector.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace KV3D
{

namespace
{

/// A damaged stream may announce more vertices than it holds: the bytes are allocated as they arrive, this many
/// vertices at a time at first, so that a lie costs no more than the data that backs it.
constexpr uint32 ReadGrowthVertices = 4096;
// Buffers whose vertices carry no streamed values are refused beyond this many vertices.
constexpr uint32 MaxBytelessVertices = 1u << 20;

/// The weight type of the untyped forms, from the number of weights they carry.
uint8 weightTypeOf(uint32 weightCount)
{
	// Indexed by the weight count: two weights give Float2. No weights give Float4, the same type
	// setVertexFormat uses, and the clamp below sends counts above four there too.
	static constexpr uint8 types[] = {CVertexBuffer::Float4, CVertexBuffer::Float1, CVertexBuffer::Float2,
	                                  CVertexBuffer::Float3, CVertexBuffer::Float4};
	return types[std::min<uint32>(weightCount, 4)];
}

} // namespace

CVertexBuffer::CVertexBuffer()
{
	std::memcpy(_Type, DefaultValueType, sizeof(_Type));
}

// The reference count starts afresh and _DriverInfo is not taken over, so the copy does not share
// the driver's record, which the destructor deletes.
CVertexBuffer::CVertexBuffer(const CVertexBuffer &other) : CRefCount()
{
	copyLayoutFrom(other);
}

CVertexBuffer &CVertexBuffer::operator=(const CVertexBuffer &other)
{
	if (this != &other)
		copyLayoutFrom(other);
	_InternalFlags = TouchedAll;
	return *this;
}

// Copies the vertex bytes as well as the layout. Everything is marked touched because the contents
// are new to this buffer.
void CVertexBuffer::copyLayoutFrom(const CVertexBuffer &other)
{
	_VertexSize = other._VertexSize;
	_Flags = other._Flags;
	_NbVerts = other._NbVerts;
	_Capacity = other._Capacity;
	_Verts = other._Verts;
	std::memcpy(_Offset, other._Offset, sizeof(_Offset));
	std::memcpy(_Type, other._Type, sizeof(_Type));
	_InternalFlags = TouchedAll;
}

CVertexBuffer::~CVertexBuffer()
{
	_DriverInfo.deletePointee();
}

// ---------------------------------------------------------------------------------------------------------------------
// Layout

bool CVertexBuffer::setVertexFormat(uint32 flags)
{
	clearValues();
	if (flags & PositionFlag)
		addValue(Position, Float3);
	if (flags & NormalFlag)
		addValue(Normal, Float3);
	for (uint stage = 0; stage < MaxStage; ++stage)
		if (flags & (TexCoord0Flag << stage))
			addValue(uint8(TexCoord0 + stage), Float2);
	if (flags & FogFlag)
		addValue(Fog, Float1);
	if (flags & PrimaryColorFlag)
		addValue(PrimaryColor, UChar4);
	if (flags & SecondaryColorFlag)
		addValue(SecondaryColor, UChar4);
	if (flags & WeightFlag)
		addValue(Weight, Float4);
	// The mask is compared as a whole: flags that hold only part of PaletteSkinFlag do not add the
	// palette value.
	if ((flags & PaletteSkinFlag) == PaletteSkinFlag)
		addValue(PaletteSkin, UChar4);
	finishValueLayout();
	return true;
}

// Only records the value and its type. Offsets and stride do not match until finishValueLayout has
// run.
void CVertexBuffer::addValue(uint8 valueId, uint8 type)
{
	kvassertAs(valueId < NumValue, "valueId<NumValue");
	kvassert(type < NumType);
	_Flags |= uint16(1u << valueId);
	_Type[valueId] = type;
}

// Places the values in ascending id, each right after the one before. Position (12 bytes) with one
// texture coordinate pair (8 bytes) gives offsets 0 and 12 and a stride of 20.
void CVertexBuffer::finishValueLayout()
{
	_InternalFlags = TouchedAll;
	_VertexSize = 0;
	for (uint id = 0; id < NumValue; ++id)
	{
		if (_Flags & (1u << id))
		{
			_Offset[id] = _VertexSize;
			_VertexSize = uint16(_VertexSize + SizeType[_Type[id]]);
		}
	}
	// The old vertices no longer fit the layout, so the count drops to 0, but the bytes are kept
	// for reuse: 80 bytes that held 4 vertices of 20 bytes have room for 6 of 12. A layout without
	// values has stride 0 and must not be divided by.
	_NbVerts = 0;
	_Capacity = _VertexSize ? uint32(_Verts.size() / _VertexSize) : 0;
}

uint8 CVertexBuffer::getValueType(uint value) const
{
	kvassertAs(value < NumValue, "value<NumValue");
	return _Type[value];
}

// Gives the highest stage in use plus one, not the number of stages: with only stages 0 and 2
// present the result is 3. The counter is signed so that the downward loop can end below 0.
uint8 CVertexBuffer::getNumTexCoordUsed() const
{
	for (sint32 stage = MaxStage - 1; stage >= 0; --stage)
		if (_Flags & (TexCoord0Flag << stage))
			return uint8(stage + 1);
	return 0;
}

uint16 CVertexBuffer::getValueOffset(uint8 valueId) const
{
	// finishValueLayout writes offsets only for the values present, so the offset of an absent
	// value has no meaning.
	kvassertAs(_Flags & (1 << valueId), "_Flags & (1<<valueId)");
	return _Offset[valueId];
}

uint16 CVertexBuffer::getNormalOffset() const
{
	kvassertAs(_Flags & NormalFlag, "_Flags & NormalFlag");
	return _Offset[Normal];
}

uint16 CVertexBuffer::getUVOffset(uint8 stage) const
{
	kvassertAs(_Flags & (TexCoord0Flag << stage), "_Flags & (TexCoord0Flag<<stage)");
	return _Offset[TexCoord0 + stage];
}

uint16 CVertexBuffer::getPrimaryColorOffset() const
{
	kvassertAs(_Flags & PrimaryColorFlag, "_Flags & PrimaryColorFlag");
	return _Offset[PrimaryColor];
}

uint16 CVertexBuffer::getSecondaryColorOffset() const
{
	kvassertAs(_Flags & SecondaryColorFlag, "_Flags & SecondaryColorFlag");
	return _Offset[SecondaryColor];
}

// Tells whether the stride is exactly the sum of the value sizes, which lets a range be streamed
// as one block. It is false after serializeOldFormat has narrowed the weight type: position with
// two weights sums to 12 + 8 = 20 bytes, while the stride stays 12 + 16 = 28.
bool CVertexBuffer::isPacked() const
{
	uint32 size = 0;
	for (uint id = 0; id < NumValue; ++id)
		if (_Flags & (1u << id))
			size += SizeType[_Type[id]];
	return size == _VertexSize;
}

// ---------------------------------------------------------------------------------------------------------------------
// Count and memory

void CVertexBuffer::reserve(uint32 n)
{
	// Resizing can move the bytes, so pointers taken earlier must be fetched again. A smaller n
	// cuts the storage and leaves _NbVerts as it is; callers that pass 0 set the count themselves.
	_Verts.resize(size_t(n) * _VertexSize);
	_Capacity = n;
}

// Storage only grows here. A lower count keeps the bytes, so raising it again within _Capacity
// brings back the same vertices without allocating.
void CVertexBuffer::setNumVertices(uint32 n)
{
	if (_Capacity < n)
		reserve(n);
	if (_NbVerts != n)
	{
		_NbVerts = n;
		_InternalFlags |= TouchedNumVertices;
	}
}

void CVertexBuffer::releaseVertices()
{
	// Swapping with an empty vector gives the memory back, which clear() would not do.
	std::vector<uint8>().swap(_Verts);
	_Capacity = 0;
	if (_NbVerts != 0)
	{
		_NbVerts = 0;
		_InternalFlags |= TouchedNumVertices;
	}
}

// Makes one growth step towards n, not always all of it. For n = 10000 and an empty buffer,
// successive calls give capacities of 4096, 8192 and 10000. The step is computed in 64 bits so
// that doubling cannot wrap.
void CVertexBuffer::growForRead(uint32 n)
{
	if (_Capacity >= n)
		return;
	uint64 step = std::max<uint64>(uint64(_Capacity) * 2, ReadGrowthVertices);
	reserve(uint32(std::min<uint64>(n, step)));
}

// ---------------------------------------------------------------------------------------------------------------------
// Raw access

void *CVertexBuffer::getUVPointer(uint i, uint8 stage)
{
	return stage < MaxStage ? valuePointer(uint8(TexCoord0 + stage), i) : nullptr;
}

void *CVertexBuffer::getSkinWeightPointer(uint i, uint8 wgt)
{
	kvassertAs(wgt < MaxWeight, "wgt<MaxWeight");
	auto *weights = static_cast<uint8 *>(valuePointer(Weight, i));
	// Each weight takes 4 bytes. A null base is passed on as null instead of being offset.
	return weights ? weights + 4 * wgt : nullptr;
}

void *CVertexBuffer::getPaletteSkinDataPointer(uint i)
{
	if ((_Flags & PaletteSkinFlag) != PaletteSkinFlag)
		return nullptr;
	return _Verts.data() + _Offset[PaletteSkin] + size_t(i) * _VertexSize;
}

void *CVertexBuffer::getValuePointer(uint8 valueId, uint i)
{
	kvassertAs(_Flags & (1 << valueId), "_Flags & (1<<valueId)");
	return _Verts.data() + _Offset[valueId] + size_t(i) * _VertexSize;
}

// ---------------------------------------------------------------------------------------------------------------------
// Checked setters

void CVertexBuffer::setPosition(uint i, const CVector &v)
{
	setPosition(i, v.x, v.y, v.z);
}

// Like the other setters, this expects i to lie within the allocated vertices and leaves
// _InternalFlags alone.
void CVertexBuffer::setPosition(uint i, float x, float y, float z)
{
	kvassertAs(_Flags & PositionFlag, "_Flags & PositionFlag");
	kvassertAs(_Type[Position] == Float3, "_Type[Position]==Float3");
	const float values[3] = {x, y, z};
	// No offset is added: this relies on position being the first value of a vertex, at offset 0.
	std::memcpy(_Verts.data() + size_t(i) * _VertexSize, values, sizeof(values));
}

void CVertexBuffer::setNormal(uint i, const CVector &n)
{
	kvassertAs(_Flags & NormalFlag, "_Flags & NormalFlag");
	kvassertAs(_Type[Normal] == Float3, "_Type[Normal]==Float3");
	const float values[3] = {n.x, n.y, n.z};
	std::memcpy(_Verts.data() + _Offset[Normal] + size_t(i) * _VertexSize, values, sizeof(values));
}

void CVertexBuffer::setPrimaryColor(uint i, const CRGBA &color)
{
	kvassertAs(_Flags & PrimaryColorFlag, "_Flags & PrimaryColorFlag");
	kvassertAs(_Type[PrimaryColor] == UChar4, "_Type[PrimaryColor]==UChar4");
	// The bytes are stored as R, G, B, A whatever the member order of CRGBA.
	const uint8 bytes[4] = {color.R, color.G, color.B, color.A};
	std::memcpy(_Verts.data() + _Offset[PrimaryColor] + size_t(i) * _VertexSize, bytes, 4);
}

void CVertexBuffer::setSecondaryColor(uint i, const CRGBA &color)
{
	kvassertAs(_Flags & SecondaryColorFlag, "_Flags & SecondaryColorFlag");
	kvassertAs(_Type[SecondaryColor] == UChar4, "_Type[SecondaryColor]==UChar4");
	const uint8 bytes[4] = {color.R, color.G, color.B, color.A};
	std::memcpy(_Verts.data() + _Offset[SecondaryColor] + size_t(i) * _VertexSize, bytes, 4);
}

void CVertexBuffer::setUV(uint i, uint8 stage, float u, float v)
{
	kvassertAs(stage < MaxStage, "stage<MaxStage");
	kvassertAs(_Flags & (TexCoord0Flag << stage), "_Flags & (TexCoord0Flag<<stage)");
	kvassertAs(_Type[TexCoord0 + stage] == Float2, "_Type[TexCoord0+stage]==Float2");
	const float values[2] = {u, v};
	std::memcpy(_Verts.data() + _Offset[TexCoord0 + stage] + size_t(i) * _VertexSize, values, sizeof(values));
}

void CVertexBuffer::setSkinWeight(uint i, uint8 wgt, float w)
{
	kvassertAs(wgt < MaxWeight, "wgt<MaxWeight");
	kvassertAs(_Flags & (WeightFlag), "_Flags & (WeightFlag)");
	// Weight number 2 lands 8 bytes after the start of the vertex's weights.
	std::memcpy(_Verts.data() + _Offset[Weight] + 4 * wgt + size_t(i) * _VertexSize, &w, sizeof(w));
}

void CVertexBuffer::setPaletteSkin(uint i, const uint8 palette[4])
{
	kvassertAs((_Flags & PaletteSkinFlag) == CVertexBuffer::PaletteSkinFlag,
	           "(_Flags & PaletteSkinFlag) == CVertexBuffer::PaletteSkinFlag");
	kvassertAs(_Type[PaletteSkin] == UChar4, "_Type[PaletteSkin]==UChar4");
	std::memcpy(_Verts.data() + _Offset[PaletteSkin] + size_t(i) * _VertexSize, palette, 4);
}

void CVertexBuffer::setValueFloat(uint8 valueId, uint i, float x, float y, float z)
{
	kvassertAs(valueId < NumValue, "valueId<NumValue");
	kvassertAs(_Flags & (1 << (uint)valueId), "_Flags & (1<<(uint)valueId)");
	kvassertAs((_Type[valueId] == Float4) || (_Type[valueId] == Float3),
	           "(_Type[valueId]==Float4)||(_Type[valueId]==Float3)");
	// On a Float4 value the fourth component keeps what it held.
	const float values[3] = {x, y, z};
	std::memcpy(_Verts.data() + _Offset[valueId] + size_t(i) * _VertexSize, values, sizeof(values));
}

void CVertexBuffer::setValueFloat2(uint8 valueId, uint i, float x, float y)
{
	kvassertAs(valueId < NumValue, "valueId<NumValue");
	kvassertAs(_Flags & (1 << (uint)valueId), "_Flags & (1<<(uint)valueId)");
	kvassertAs((_Type[valueId] == Float4) || (_Type[valueId] == Float3) || (_Type[valueId] == Float2),
	           "(_Type[valueId]==Float4)||(_Type[valueId]==Float3)||(_Type[valueId]==Float2)");
	// Components beyond the second keep what they held on wider types.
	const float values[2] = {x, y};
	std::memcpy(_Verts.data() + _Offset[valueId] + size_t(i) * _VertexSize, values, sizeof(values));
}

// ---------------------------------------------------------------------------------------------------------------------
// Streams

void CVertexBuffer::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(2);
	if (version < 2)
	{
		serializeOldFormat(f, sint32(version));
		return;
	}
	serializeHeader(f);
	// Must come after the header: when reading, _NbVerts is the count the header has just set.
	serializeVertexRange(f, 0, _NbVerts);
}

void CVertexBuffer::serializeHeader(IStream &f)
{
	const uint32 version = f.serializeVersion(1);
	// Flags, types and count go through locals. Writing sends the buffer's own values; reading
	// checks them first, so a refused header throws before the buffer has changed.
	uint16 flags = _Flags;
	uint8 types[NumValue];
	std::memcpy(types, _Type, sizeof(types));
	if (version >= 1)
	{
		f.serialize(flags);
		for (uint8 &type : types)
			f.serialize(type);
	}
	else
	{
		kvassert(f.isReading());
		uint32 oldFlags = 0;
		f.serialize(oldFlags);
		uint32 weightCount = 0;
		flags = convertOldVertexFormat(oldFlags, weightCount);
		std::memcpy(types, DefaultValueType, sizeof(types));
		types[Weight] = weightTypeOf(weightCount);
	}
	uint32 count = _NbVerts;
	f.serialize(count);
	if (!f.isReading())
		return;

	// Absent values may hold any code; only those in use must be types.
	uint32 vertexSize = 0;
	for (uint id = 0; id < NumValue; ++id)
	{
		if (flags & (1u << id))
		{
			if (types[id] >= NumType)
				throw EInvalidDataStream(f);
			vertexSize += SizeType[types[id]];
		}
	}
	// The product is taken in 64 bits, because the range code passes byte lengths as uint32. With
	// a stride of 20, at most 214748364 vertices pass.
	if (uint64(count) * vertexSize > std::numeric_limits<uint32>::max())
		throw EInvalidDataStream(f);
	// Vertices without values cannot be counted against the bytes left either.
	if (vertexSize == 0 && count > MaxBytelessVertices)
		throw EInvalidDataStream(f);

	// The old bytes must go before the layout is finished; otherwise finishValueLayout would
	// derive a capacity from them and the gradual growth would not start from 0.
	reserve(0);
	clearValues();
	std::memcpy(_Type, types, sizeof(_Type));
	for (uint id = 0; id < NumValue; ++id)
		if (flags & (1u << id))
			addValue(uint8(id), types[id]);
	finishValueLayout();
	// The count is taken now; the bytes follow the vertices as the range reads them.
	if (_NbVerts != count)
	{
		// From here until the range is read, _NbVerts may exceed _Capacity, so vertices must not
		// be accessed in between.
		_NbVerts = count;
		_InternalFlags |= TouchedNumVertices;
	}
}

// Streams the vertices from vertexStart up to but not including vertexEnd. The header must have
// set the layout and count already.
void CVertexBuffer::serializeVertexRange(IStream &f, uint32 vertexStart, uint32 vertexEnd)
{
	f.serializeVersion(1);
	kvassertAs(vertexStart < _NbVerts || _NbVerts == 0, "vertexStart<_NbVerts || _NbVerts==0");
	kvassertAs(vertexEnd <= _NbVerts, "vertexEnd<=_NbVerts");
	if (vertexEnd <= vertexStart)
	{
		if (f.isReading())
			_InternalFlags = TouchedAll;
		return;
	}

	if (!f.isReading())
	{
		if (!f.isXML() && isPacked())
		{
			f.serializeBuffer(_Verts.data() + size_t(vertexStart) * _VertexSize,
			                  (vertexEnd - vertexStart) * uint32(_VertexSize));
			return;
		}
		// Values are written in ascending id, the order in which finishValueLayout places them. A
		// buffer with spare room in its stride therefore writes the same sequence that a packed
		// reader takes in as one block.
		for (uint32 v = vertexStart; v < vertexEnd; ++v)
			for (uint id = 0; id < NumValue; ++id)
				if (_Flags & (1u << id))
					f.serializeBuffer(static_cast<uint8 *>(getValuePointer(uint8(id), v)), SizeType[_Type[id]]);
		return;
	}

	try
	{
		const bool packed = !f.isXML() && isPacked();
		uint32 v = vertexStart;
		while (v < vertexEnd)
		{
			// Each pass enlarges the storage once and fills it before the next enlargement.
			// Reading 10000 vertices from an empty buffer ends its passes at 4096, 8192 and 10000.
			growForRead(vertexEnd);
			const uint32 end = std::min(vertexEnd, _Capacity);
			// The range may start beyond the first growth step. For a start of 5000, the first
			// pass reaches only 4096, so the loop grows again before reading.
			if (end <= v)
				continue;
			if (packed)
			{
				// Vertices without values stream nothing.
				if (_VertexSize > 0)
					f.serializeBuffer(_Verts.data() + size_t(v) * _VertexSize, (end - v) * uint32(_VertexSize));
				v = end;
				continue;
			}
			for (; v < end; ++v)
				for (uint id = 0; id < NumValue; ++id)
					if (_Flags & (1u << id))
						f.serializeBuffer(static_cast<uint8 *>(getValuePointer(uint8(id), v)), SizeType[_Type[id]]);
		}
	}
	catch (...)
	{
		// A cut stream leaves what was read; the count never names vertices that have no bytes.
		_NbVerts = std::min(_NbVerts, _Capacity);
		// If 10000 vertices were announced and the stream fails in the second pass, _Capacity is
		// 8192 and so is the count.
		_InternalFlags = TouchedAll;
		throw;
	}
	_InternalFlags = TouchedAll;
}

void CVertexBuffer::serializeOldFormat(IStream &f, sint32 version)
{
	kvassert(f.isReading());
	uint32 oldFlags = 0;
	f.serialize(oldFlags);
	uint32 weightCount = 0;
	const uint16 flags = convertOldVertexFormat(oldFlags, weightCount);
	std::memcpy(_Type, DefaultValueType, sizeof(_Type));
	uint32 count = 0;
	f.serialize(count);

	// Dropping the bytes first makes setVertexFormat compute a capacity of 0, so storage grows
	// only as vertices are read.
	reserve(0);
	setVertexFormat(flags);
	if (uint64(count) * _VertexSize > std::numeric_limits<uint32>::max())
		throw EInvalidDataStream(f);
	_NbVerts = 0;
	// The weight type follows the count, but each vertex keeps room for four weights.
	_Type[Weight] = weightTypeOf(weightCount);
	_InternalFlags = 0;

	// Vertices that carry no bytes in the stream (only four-weight room and no weights) need no loop. Their count
	// cannot be checked against the bytes left, so it is bounded instead: a damaged count would allocate gigabytes.
	const bool empty = !(flags & ~(PaletteSkinFlag | WeightFlag)) && (weightCount == 0) &&
	                   (version == 0 || (flags & PaletteSkinFlag) != PaletteSkinFlag);
	if (empty)
	{
		if (count > MaxBytelessVertices)
			throw EInvalidDataStream(f);
		// The storage was emptied above, so the new bytes are all zero, and so are the weights of
		// these vertices.
		reserve(count);
		_NbVerts = count;
		_InternalFlags = TouchedAll;
		return;
	}
	for (uint32 v = 0; v < count; ++v)
	{
		if (v >= _Capacity)
			growForRead(count);
		// Taken after the growth above, which may have moved the bytes.
		uint8 *vertex = _Verts.data() + size_t(v) * _VertexSize;
		if (flags & PositionFlag)
			f.serializeBuffer(vertex + _Offset[Position], 12);
		if (flags & NormalFlag)
			f.serializeBuffer(vertex + _Offset[Normal], 12);
		for (uint stage = 0; stage < MaxStage; ++stage)
			if (flags & (TexCoord0Flag << stage))
				f.serializeBuffer(vertex + _Offset[TexCoord0 + stage], 8);
		if (flags & PrimaryColorFlag)
			f.serializeBuffer(vertex + _Offset[PrimaryColor], 4);
		if (flags & SecondaryColorFlag)
			f.serializeBuffer(vertex + _Offset[SecondaryColor], 4);
		// Only the weights present are in the stream: two weights fill 8 of the 16 bytes, and the
		// other 8 stay zero.
		if ((flags & WeightFlag) && weightCount > 0)
			f.serializeBuffer(vertex + _Offset[Weight], 4 * weightCount);
		// Version 0 streams carry no palette bytes, so the palette indices stay zero there even
		// though the layout has them.
		if (version >= 1 && (flags & PaletteSkinFlag) == PaletteSkinFlag)
			f.serializeBuffer(vertex + _Offset[PaletteSkin], 4);
		// Raised only once the vertex is complete, so an exception leaves the count at the whole
		// vertices read so far.
		_NbVerts = v + 1;
	}
	_InternalFlags = TouchedAll;
}

uint16 CVertexBuffer::convertOldVertexFormat(uint32 oldFlags, uint32 &weightCount)
{
	uint16 flags = 0;
	if (oldFlags & 0x0001)
		flags |= PositionFlag;
	if (oldFlags & 0x0020)
		flags |= NormalFlag;
	if (oldFlags & 0x0040)
		flags |= PrimaryColorFlag;
	if (oldFlags & 0x0080)
		flags |= SecondaryColorFlag;
	for (uint stage = 0; stage < MaxStage; ++stage)
		if (oldFlags & (0x0100u << stage))
			flags |= uint16(TexCoord0Flag << stage);
	// The highest weight bit decides the count, and lower bits need not be set: 0x0006 gives 2,
	// and 0x0010 alone gives 4.
	weightCount = 0;
	for (uint32 w = 0; w < MaxWeight; ++w)
	{
		if (oldFlags & (0x0002u << w))
		{
			flags |= WeightFlag;
			weightCount = w + 1;
		}
	}
	// A single matching bit is enough. The mask covers the weight bits 0x0002 to 0x0010 as well as
	// 0x10000, so old vertices with weights also get the palette value.
	if (oldFlags & 0x1001E)
		flags |= PaletteSkinFlag;
	return flags;
}

} // namespace KV3D
