/// An IStream over a growable byte buffer in memory. A writing stream doubles its buffer as values arrive; its data
/// is the bytes from the start to the position. A reading stream is filled with a copy of some bytes first.
///
/// In string mode every value is written as a text token followed by a blank (numbers always with the point);
/// strings keep their characters raw between a length token and a blank.
#pragma once

#include "kiv/misc/pod_array.h"
#include "kiv/misc/stream.h"

namespace KVMISC
{

class CMemStream : public IStream
{
public:
	/// The buffer starts with max(defaultCapacity, 16) bytes.
	explicit CMemStream(bool inputStream = false, bool stringMode = false, uint32 defaultCapacity = 0);
	CMemStream(const CMemStream &other);
	CMemStream &operator=(const CMemStream &other);
	~CMemStream() override;

	/// Replaces the buffer by a copy of size bytes; the position goes to the start when reading, to the end when
	/// writing. A size of 0 changes nothing.
	void fill(const uint8 *data, uint32 size);
	/// The bytes of the stream: all of them when reading, those written so far when writing.
	const uint8 *getBuffer() const { return _Buffer.getPtr(); }
	/// The buffer size when reading; the bytes written so far when writing.
	uint32 getLength() const;
	bool isStringMode() const { return _StringMode; }

	/// Forgets the objects met and frees the buffer; a writing stream gets one of the default capacity again.
	void resetBuffer();
	/// A reading stream becomes a writing one that appends; a writing stream becomes a reading one over the bytes
	/// written so far, from their start.
	void reverseDirection();
	/// Four raw bytes, or in string mode a hexadecimal token.
	void serializeHex(uint32 &value);

	void serialize(ucstring &value) override;
	void serialize(std::string &value) override;
	void serialize(char &value) override;
	void serialize(bool &value) override;
	void serialize(double &value) override;
	void serialize(float &value) override;
	void serialize(sint64 &value) override;
	void serialize(uint64 &value) override;
	void serialize(sint32 &value) override;
	void serialize(uint32 &value) override;
	void serialize(sint16 &value) override;
	void serialize(uint16 &value) override;
	void serialize(sint8 &value) override;
	void serialize(uint8 &value) override;
	void serialize(std::vector<bool> &value) override { IStream::serialize(value); }
	void serialize(std::vector<uint8> &value) override { IStream::serialize(value); }
	void serialize(std::vector<sint8> &value) override { IStream::serialize(value); }
	using IStream::serialize;

	/// Origins as in IStream; seeking from the start to exactly the end is refused, from the end with 0 accepted.
	bool seek(sint32 offset, TSeekOrigin origin) override;
	sint32 getPosition() override { return static_cast<sint32>(_Position); }
	void serializeBuffer(uint8 *data, uint32 length) override;
	void serializeBit(bool &bit) override;

protected:
	uint64 remainingBytes() const override;
	bool storesRawBytes() const override { return !_StringMode; }

private:
	/// Makes room for n more bytes at the position: the capacity grows to capacity x 2 + n.
	void reserveForWrite(uint32 n);
	void serializeFixed(void *value, uint32 n);
	void writeToken(const char *text, uint32 n);
	/// Copies one token of at most maxLength characters into buffer (which holds maxLength + 1) and ends it.
	uint32 readToken(char *buffer, uint32 maxLength);
	template <class TInt>
	void serializeIntegerToken(TInt &value, uint32 maxLength);
	template <class TFloat>
	void serializeFloatToken(TFloat &value);
	void readLengthToken(sint32 &length);

	CPodArray<uint8> _Buffer;
	uint32 _Position = 0;
	bool _StringMode = false;
	uint32 _DefaultCapacity = 16;
};

} // namespace KVMISC
