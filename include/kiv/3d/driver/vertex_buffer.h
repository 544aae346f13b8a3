/// The vertices of one piece of geometry, interleaved in one byte array whose layout a 16-bit flag word describes:
/// which of 16 values a vertex holds, and the type of each. Meshes write theirs into `.shape` files, so the stream
/// form below is part of that format.
///
/// Present values are packed in value order with no gaps, so the position, when present, is at offset 0. The buffer
/// owns its bytes; a rendering driver may hang a record of its own on it, which dies with the buffer. The touch word
/// tells that driver what changed since it last looked; only the driver clears it.
///
/// Raw pointer access costs one addition and checks nothing: the vertex index is the caller's to keep below the
/// capacity. The checked setters assert their preconditions and are meant for building.
#pragma once

#include "kiv/3d/driver/driver_record.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/types.h"

#include <vector>

namespace KVMISC
{
class IStream;
class CVector;
class CRGBA;
} // namespace KVMISC

namespace KV3D
{
using namespace KVMISC;

class CVertexBuffer : public CRefCount
{
public:
	/// Value ids; the flag bit of value i is 1 << i.
	enum TValue : uint8
	{
		Position = 0,
		Normal,
		TexCoord0,
		TexCoord1,
		TexCoord2,
		TexCoord3,
		TexCoord4,
		TexCoord5,
		TexCoord6,
		TexCoord7,
		PrimaryColor,
		SecondaryColor,
		Weight,
		PaletteSkin,
		Fog,
		Empty,
		NumValue
	};

	enum : uint16
	{
		PositionFlag = 1 << Position,
		NormalFlag = 1 << Normal,
		TexCoord0Flag = 1 << TexCoord0,
		TexCoord1Flag = 1 << TexCoord1,
		TexCoord2Flag = 1 << TexCoord2,
		TexCoord3Flag = 1 << TexCoord3,
		TexCoord4Flag = 1 << TexCoord4,
		TexCoord5Flag = 1 << TexCoord5,
		TexCoord6Flag = 1 << TexCoord6,
		TexCoord7Flag = 1 << TexCoord7,
		PrimaryColorFlag = 1 << PrimaryColor,
		SecondaryColorFlag = 1 << SecondaryColor,
		WeightFlag = 1 << Weight,
		/// The weight bit and the palette bit: palette data is present only with both.
		PaletteSkinFlag = (1 << Weight) | (1 << PaletteSkin),
		FogFlag = 1 << Fog,
		EmptyFlag = 1 << Empty,
	};

	/// Value types; the codes are stored in files.
	enum TType : uint8
	{
		Double1 = 0,
		Float1,
		Short1,
		Double2,
		Float2,
		Short2,
		Double3,
		Float3,
		Short3,
		Double4,
		Float4,
		Short4,
		UChar4,
		NumType
	};

	static constexpr uint MaxStage = 8;
	static constexpr uint MaxWeight = 4;
	/// Bits of the touch word; the others are the driver's to interpret.
	static constexpr uint16 TouchedNumVertices = 2;
	static constexpr uint16 TouchedAll = 0xFFFF;

	/// Bytes taken by one value of each type.
	static constexpr uint8 SizeType[NumType] = {8, 4, 2, 16, 8, 4, 24, 12, 6, 32, 16, 8, 4};
	/// The types that streams without types imply.
	static constexpr uint8 DefaultValueType[NumValue] = {Float3, Float3, Float2, Float2, Float2, Float2,
	                                                     Float2, Float2, Float2, Float2, UChar4, UChar4,
	                                                     Float4, UChar4, Float1, Float1};

	CVertexBuffer();
	/// Copies layout, count and bytes; neither the reference count nor the driver record. Everything is touched.
	CVertexBuffer(const CVertexBuffer &other);
	CVertexBuffer &operator=(const CVertexBuffer &other);
	~CVertexBuffer();

	// Layout.
	/// Declares the values of a flag word with their fixed types (palette data only when both of its bits are set).
	bool setVertexFormat(uint32 flags);
	void clearValues() { _Flags = 0; }
	void addValue(uint8 valueId, uint8 type);
	/// Offsets and vertex size from the declared values; the bytes stay and the count becomes 0.
	void finishValueLayout();

	[[nodiscard]] uint16 getVertexFormat() const { return _Flags; }
	[[nodiscard]] uint16 getVertexSize() const { return _VertexSize; }
	[[nodiscard]] uint32 getNumVertices() const { return _NbVerts; }
	[[nodiscard]] uint32 getCapacity() const { return _Capacity; }
	[[nodiscard]] uint8 getValueType(uint value) const;
	/// The 16 type codes, present values or not.
	[[nodiscard]] const uint8 *getValueTypePointer() const { return _Type; }
	/// 1 + the highest texture-coordinate stage present; 0 when none is.
	[[nodiscard]] uint8 getNumTexCoordUsed() const;

	[[nodiscard]] uint16 getValueOffset(uint8 valueId) const;
	[[nodiscard]] uint16 getNormalOffset() const;
	[[nodiscard]] uint16 getUVOffset(uint8 stage) const;
	[[nodiscard]] uint16 getPrimaryColorOffset() const;
	[[nodiscard]] uint16 getSecondaryColorOffset() const;

	// Vertex count and memory.
	/// Room for n vertices; new bytes are zero. The count is left as it is.
	void reserve(uint32 n);
	void setNumVertices(uint32 n);
	void releaseVertices();

	// Raw access: null when the value is absent.
	[[nodiscard]] void *getPositionPointer(uint i = 0) { return _Verts.data() + size_t(i) * _VertexSize; }
	[[nodiscard]] const void *getPositionPointer(uint i = 0) const { return _Verts.data() + size_t(i) * _VertexSize; }
	[[nodiscard]] void *getNormalPointer(uint i = 0) { return valuePointer(Normal, i); }
	[[nodiscard]] void *getPrimaryColorPointer(uint i = 0) { return valuePointer(PrimaryColor, i); }
	[[nodiscard]] void *getSecondaryColorPointer(uint i = 0) { return valuePointer(SecondaryColor, i); }
	[[nodiscard]] void *getUVPointer(uint i = 0, uint8 stage = 0);
	[[nodiscard]] void *getSkinWeightPointer(uint i = 0, uint8 wgt = 0);
	[[nodiscard]] void *getPaletteSkinDataPointer(uint i = 0);
	[[nodiscard]] void *getValuePointer(uint8 valueId, uint i = 0);
	/// All the bytes, capacity x vertex size of them.
	[[nodiscard]] const uint8 *getVertexData() const { return _Verts.data(); }

	// Checked setters: the conditions they assert are the caller's to keep.
	void setPosition(uint i, const CVector &v);
	void setPosition(uint i, float x, float y, float z);
	void setNormal(uint i, const CVector &n);
	void setPrimaryColor(uint i, const CRGBA &color);
	void setSecondaryColor(uint i, const CRGBA &color);
	void setUV(uint i, uint8 stage, float u, float v);
	void setSkinWeight(uint i, uint8 wgt, float w);
	void setPaletteSkin(uint i, const uint8 palette[4]);
	/// Three floats; a Float4 value keeps its fourth.
	void setValueFloat(uint8 valueId, uint i, float x, float y, float z);
	void setValueFloat2(uint8 valueId, uint i, float x, float y);

	// What changed since the driver last looked.
	[[nodiscard]] uint16 getTouchFlags() const { return _InternalFlags; }
	void resetTouchFlags(uint16 keep = 0) { _InternalFlags &= keep; }

	/// The driver's record of this buffer, null when it has none.
	[[nodiscard]] IDriverRecord *getDriverInfo() const { return _DriverInfo.get(); }
	void setDriverInfo(IDriverRecord *record) { _DriverInfo = record; }

	// Streams.
	void serialize(IStream &f);
	/// The layout and the vertex count. Reading declares the layout and sets the count; the room for the vertices
	/// grows as serializeVertexRange reads them, so that a count that the data cannot back costs nothing. Refuses
	/// a present value of an unknown type, and a count whose bytes would pass 4 GB, with EInvalidDataStream.
	void serializeHeader(IStream &f);
	/// Vertices [vertexStart, vertexEnd) in the existing layout. After a failed read the count is cut to the
	/// vertices that have bytes.
	void serializeVertexRange(IStream &f, uint32 vertexStart, uint32 vertexEnd);
	/// Reads the untyped forms of versions 0 and 1.
	void serializeOldFormat(IStream &f, sint32 version);
	/// The flags of the untyped forms; weightCount gets the number of weights they imply.
	static uint16 convertOldVertexFormat(uint32 oldFlags, uint32 &weightCount);

private:
	[[nodiscard]] void *valuePointer(uint8 valueId, uint i)
	{
		return (_Flags & (1u << valueId)) ? _Verts.data() + _Offset[valueId] + size_t(i) * _VertexSize : nullptr;
	}
	/// True when every present value takes exactly the size of its type, so a vertex streams as one block.
	[[nodiscard]] bool isPacked() const;
	/// Grows the capacity towards n in steps bounded by what a stream has delivered so far.
	void growForRead(uint32 n);
	void copyLayoutFrom(const CVertexBuffer &other);

	uint8 _Type[NumValue];
	uint16 _VertexSize = 0;
	uint16 _Flags = 0;
	uint16 _InternalFlags = 0;
	uint32 _NbVerts = 0;
	uint32 _Capacity = 0;
	std::vector<uint8> _Verts;
	uint16 _Offset[NumValue] = {};
	CWeakRefPtr<IDriverRecord> _DriverInfo;
};

} // namespace KV3D
