#include "kiv/misc/aabbox.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/mem_stream.h"
#include "kiv/misc/polygon.h"
#include "kiv/misc/quat.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace KVMISC;

namespace
{

// A binary stream over a byte vector, so that the stream forms are judged byte by byte.
class CBytes : public IStream
{
public:
	std::vector<uint8> Data;

	/// Raw runs: vectors of plain records move as one block, as the file and memory streams do.
	bool Raw = false;

	CBytes() : IStream(false) {}
	explicit CBytes(std::vector<uint8> data) : IStream(true), Data(std::move(data)) {}

	void serializeBuffer(uint8 *data, uint32 length) override
	{
		if (isReading())
		{
			if (_Pos + length > Data.size())
				throw EStream("end of data");
			std::memcpy(data, Data.data() + _Pos, length);
			_Pos += length;
		}
		else
			Data.insert(Data.end(), data, data + length);
	}
	void serializeBit(bool &bit) override
	{
		uint8 b = bit;
		serializeBuffer(&b, 1);
		bit = b != 0;
	}
	size_t left() const { return Data.size() - _Pos; }

protected:
	bool storesRawBytes() const override { return Raw; }
	uint64 remainingBytes() const override { return left(); }

private:
	size_t _Pos = 0;
};

std::vector<uint8> written(const std::function<void(IStream &)> &write)
{
	CBytes out;
	write(out);
	return out.Data;
}

// The little-endian bytes of floats, one after the other.
std::vector<uint8> floats(std::initializer_list<float> values)
{
	std::vector<uint8> bytes;
	for (float v : values)
	{
		uint8 b[4];
		std::memcpy(b, &v, 4);
		bytes.insert(bytes.end(), b, b + 4);
	}
	return bytes;
}

std::vector<uint8> operator+(std::vector<uint8> a, const std::vector<uint8> &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

} // namespace

TEST(MathsStream, PlainRecords)
{
	CVector v(1.f, 2.f, 3.f);
	EXPECT_EQ(written([&](IStream &s) { s.serialize(v); }), floats({1.f, 2.f, 3.f}));
	CQuat q(0.5f, -1.f, 0.f, 2.f);
	EXPECT_EQ(written([&](IStream &s) { s.serialize(q); }), floats({0.5f, -1.f, 0.f, 2.f}));
	CRGBA c(1, 2, 3, 4);
	EXPECT_EQ(written([&](IStream &s) { s.serialize(c); }), (std::vector<uint8>{1, 2, 3, 4}));
	CBGRA bgra(3, 2, 1, 4);
	EXPECT_EQ(bgra.B, 1);
	EXPECT_EQ(written([&](IStream &s) { s.serialize(bgra); }), (std::vector<uint8>{3, 2, 1, 4}));
	CRGBAFloat cf(0.25f, 0.5f, 0.75f, 1.f);
	EXPECT_EQ(written([&](IStream &s) { s.serialize(cf); }), floats({0.25f, 0.5f, 0.75f, 1.f}));

	CAxisBox box({1.f, 2.f, 3.f}, {4.f, 5.f, 6.f});
	const std::vector<uint8> boxBytes = std::vector<uint8>{0} + floats({1.f, 2.f, 3.f, 4.f, 5.f, 6.f});
	EXPECT_EQ(written([&](IStream &s) { s.serialize(box); }), boxBytes);
	CAxisBoxExt ext;
	CBytes in(boxBytes);
	in.serialize(ext);
	EXPECT_EQ(ext.HalfSize, CVector(4.f, 5.f, 6.f));
	EXPECT_EQ(ext.RadiusMin, 4.f);
	EXPECT_EQ(ext.RadiusMax, CVector(4.f, 5.f, 6.f).norm());
	EXPECT_EQ(written([&](IStream &s) { s.serialize(ext); }), boxBytes);
}

TEST(MathsStream, MatrixWritesOnlyThePartsItHas)
{
	CMatrix translation;
	translation.setTranslation({1.f, 2.f, 3.f});
	const std::vector<uint8> t = written([&](IStream &s) { s.serialize(translation); });
	// Version, state, scale factor, translation: 1 + 4 + 4 + 12 bytes.
	EXPECT_EQ(t, std::vector<uint8>({0, 1, 0, 0, 0}) + floats({1.f, 1.f, 2.f, 3.f}));
	EXPECT_EQ(t.size(), 21u);
	// The memory stream of the system agrees, and reads it back.
	CMemStream mem;
	mem.serialize(translation);
	ASSERT_EQ(mem.getLength(), 21u);
	EXPECT_EQ(std::vector<uint8>(mem.getBuffer(), mem.getBuffer() + 21), t);
	mem.reverseDirection();
	CMatrix read;
	read.scaleUniform(4.f);
	mem.serialize(read);
	EXPECT_EQ(read.getStateFlags(), CMatrix::TranslationBit);
	EXPECT_EQ(read.transformPoint({1.f, 1.f, 1.f}), CVector(2.f, 3.f, 4.f));

	CMatrix rotation;
	rotation.setRotationAxes({1.f, 2.f, 3.f}, {4.f, 5.f, 6.f}, {7.f, 8.f, 9.f});
	// Row by row; the state is written as held.
	EXPECT_EQ(written([&](IStream &s) { s.serialize(rotation); }),
	          std::vector<uint8>({0, 0x0a, 0, 0, 0}) + floats({1.f, 1.f, 4.f, 7.f, 2.f, 5.f, 8.f, 3.f, 6.f, 9.f}));

	float raw[16];
	for (int i = 0; i < 16; ++i)
		raw[i] = float(i + 1);
	CMatrix full;
	full.setCoefficients(raw);
	CBytes out;
	out.serialize(full);
	EXPECT_EQ(out.Data.size(), 1u + 4 + 4 + 36 + 12 + 16);
	CBytes in(out.Data);
	CMatrix back;
	back.rotateAroundZ(1.f);
	in.serialize(back);
	EXPECT_EQ(in.left(), 0u);
	const float *c = back.getCoefficients();
	for (int i = 0; i < 16; ++i)
		EXPECT_EQ(c[i], raw[i]) << i;
}

TEST(MathsStream, MatrixReadingDropsTheExpansionBits)
{
	CMatrix expanded;
	expanded.getCoefficients();
	const std::vector<uint8> bytes = written([&](IStream &s) { s.serialize(expanded); });
	EXPECT_EQ(bytes, std::vector<uint8>({0, 0xc0, 0, 0, 0}) + floats({1.f}));

	// Stored over a matrix whose array holds a rotation: the 3x3 stays implicit, so the reader is the identity and
	// expands it on demand.
	CMatrix reader;
	reader.rotateAroundX(1.f);
	reader.setTranslation({5.f, 5.f, 5.f});
	CBytes in(bytes);
	in.serialize(reader);
	EXPECT_EQ(reader.getStateFlags(), 0u);
	EXPECT_EQ(reader.transformPoint({1.f, 2.f, 3.f}), CVector(1.f, 2.f, 3.f));
	const float *c = reader.getCoefficients();
	EXPECT_EQ(c[5], 1.f);
	EXPECT_EQ(c[6], 0.f);
	EXPECT_EQ(c[13], 0.f);
}

TEST(MathsStream, PolygonXYIsAVersionAndACountedVector)
{
	CPolygonXY p({{1.f, 2.f}, {3.f, 4.f}});
	const std::vector<uint8> bytes = written([&](IStream &s) { s.serialize(p); });
	EXPECT_EQ(bytes, std::vector<uint8>({0, 2, 0, 0, 0}) + floats({1.f, 2.f, 3.f, 4.f}));
	CPolygonXY back;
	CBytes in(bytes);
	in.serialize(back);
	EXPECT_EQ(back.Vertices, p.Vertices);
}

// Runs of records move as one block on streams that store raw bytes: the bytes are those of the records one by one.
TEST(MathsStream, RunsOfRecordsAreTheRecordsBytes)
{
	for (bool raw : {false, true})
	{
		std::vector<CVector> vectors = {{1.f, 2.f, 3.f}, {4.f, 5.f, 6.f}};
		std::vector<CQuat> quats = {{0.f, 0.5f, 0.f, 1.f}};
		std::vector<CRGBA> colors = {{1, 2, 3, 4}, {5, 6, 7, 8}};
		std::vector<CVectorXY> points = {{9.f, 8.f}};
		CBytes out;
		out.Raw = raw;
		out.serialize(vectors, quats, colors, points);
		const std::vector<uint8> expected = std::vector<uint8>{2, 0, 0, 0} + floats({1.f, 2.f, 3.f, 4.f, 5.f, 6.f}) +
		                                    std::vector<uint8>{1, 0, 0, 0} + floats({0.f, 0.5f, 0.f, 1.f}) +
		                                    std::vector<uint8>{2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8} +
		                                    std::vector<uint8>{1, 0, 0, 0} + floats({9.f, 8.f});
		EXPECT_EQ(out.Data, expected) << raw;

		CBytes in(expected);
		in.Raw = raw;
		std::vector<CVector> v2;
		std::vector<CQuat> q2;
		std::vector<CRGBA> c2;
		std::vector<CVectorXY> p2;
		in.serialize(v2, q2, c2, p2);
		EXPECT_EQ(v2, vectors);
		EXPECT_EQ(q2, quats);
		EXPECT_EQ(c2, colors);
		EXPECT_EQ(p2, points);
	}
	// A count that the data left cannot hold at 12 bytes a vector is refused before anything is allocated.
	CBytes damaged(std::vector<uint8>{3, 0, 0, 0} + floats({1.f, 2.f, 3.f, 4.f, 5.f, 6.f}));
	damaged.Raw = true;
	std::vector<CVector> v;
	EXPECT_THROW(damaged.serialize(v), EInvalidDataStream);
}
