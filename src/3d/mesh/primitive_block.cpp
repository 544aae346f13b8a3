/*
 * Stores and reloads blocks of lines, triangles and quads, and finds one past the highest vertex
 * index in use, 0 for an empty block.
 */
#include "kiv/3d/mesh/primitive_block.h"

#include "kiv/misc/stream.h"

#include <algorithm>

namespace KV3D
{

template <uint32 N>
void CPrimitiveList<N>::serialize(IStream &f)
{
	f.serialize(_Count);
	f.serialize(_Capacity);
	f.serializeVector(_Indices);
	// Multiplied in 64 bits: in 32, a capacity of 0x40000000 with N = 4 would wrap to 0 and match
	// an empty vector.
	if (f.isReading() && (uint64(_Capacity) * N != _Indices.size() || _Count > _Capacity))
		throw EInvalidDataStream(f);
}

template class CPrimitiveList<2>;
template class CPrimitiveList<3>;
template class CPrimitiveList<4>;

namespace
{

template <uint32 N>
uint64 indexBound(const CPrimitiveList<N> &list)
{
	const uint32 *data = list.data();
	const size_t used = size_t(list.getNum()) * N;
	if (used == 0)
		return 0;
	return uint64(*std::max_element(data, data + used)) + 1;
}

} // namespace

uint64 CRenderPrimitiveBlock::getIndexBound() const
{
	return std::max({indexBound(_Lines), indexBound(_Triangles), indexBound(_Quads)});
}

void CRenderPrimitiveBlock::serialize(IStream &f)
{
	f.serializeVersion(0);
	_Lines.serialize(f);
	_Triangles.serialize(f);
	_Quads.serialize(f);
}

} // namespace KV3D
