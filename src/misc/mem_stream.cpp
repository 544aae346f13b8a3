/*
 * Moves values to and from a growable memory buffer, with the same serialize calls for both
 * directions. Binary mode copies a value's bytes as they lie in memory; string mode writes numbers
 * as text tokens, each closed by a blank that the reader insists on. _Position is the next byte to
 * read or write: a writing stream takes it as its length and treats the rest of _Buffer as spare
 * room, while a reading stream takes the whole of _Buffer as its data. Reads beyond the end throw
 * EStreamOverflow.
 */
#include "kiv/misc/mem_stream.h"

#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/fast_copy.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace KVMISC
{

namespace
{

constexpr uint32 MinCapacity = 16;
constexpr sint32 MaxStringLength = 1000000;
// "%f" of the largest double takes 316 characters.
constexpr uint32 NumberTextSize = 400;
constexpr uint32 LongestFloatToken = 128;
constexpr char Blank = ' ';

/// The C reading of a decimal number (a leading sign of either kind, infinity or zero for a value beyond the
/// double's range, 0 for no number), with the point whatever the locale, as the writer puts it.
double decimalTextToDouble(const char *text)
{
	const char *end = text + std::strlen(text);
	// std::from_chars takes no leading plus, so one is skipped here. A second sign blocks the
	// skip, so that "+-5" yields 0 and not -5.
	const bool plus = *text == '+' && text[1] != '-' && text[1] != '+';
	double parsed = 0.0;
	const auto [last, error] = std::from_chars(text + (plus ? 1 : 0), end, parsed);
	if (error != std::errc::result_out_of_range)
		return parsed;
	const bool negative = *text == '-';
	// from_chars leaves parsed unchanged when out of range, so the exponent's sign decides:
	// "1e-400" becomes 0 and "1e999" infinity.
	const char *exponent = std::find_if(text, last, [](char c) { return c == 'e' || c == 'E'; });
	if (exponent != last && exponent[1] == '-')
		return negative ? -0.0 : 0.0;
	return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
}

} // namespace

CMemStream::CMemStream(bool inputStream, bool stringMode, uint32 defaultCapacity)
    : IStream(inputStream), _StringMode(stringMode), _DefaultCapacity(std::max(defaultCapacity, MinCapacity))
{
	_Buffer.resize(_DefaultCapacity);
	// A reading stream reads these before it is filled: give them a value.
	std::memset(_Buffer.getPtr(), 0, _DefaultCapacity);
}

CMemStream::CMemStream(const CMemStream &other) : IStream(other.isReading())
{
	*this = other;
}

CMemStream &CMemStream::operator=(const CMemStream &other)
{
	if (this != &other)
	{
		// The pointer table is not copied: the target starts with an empty one of its own.
		resetPointerTable();
		setReading(other.isReading());
		_Buffer = other._Buffer;
		_Position = other._Position;
		_StringMode = other._StringMode;
		_DefaultCapacity = other._DefaultCapacity;
	}
	return *this;
}

CMemStream::~CMemStream() = default;

// Replaces the contents, but a size of 0 leaves contents and position as they were. On a writing
// stream the data counts as already written, so later writes append to it.
void CMemStream::fill(const uint8 *data, uint32 size)
{
	if (size == 0)
		return;
	_Buffer.resize(size);
	CFastCopy::Copy(_Buffer.getPtr(), data, size);
	_Position = isReading() ? 0 : size;
}

uint32 CMemStream::getLength() const
{
	return isReading() ? _Buffer.size() : _Position;
}

void CMemStream::resetBuffer()
{
	resetPointerTable();
	// A reading stream ends up empty; a writing one gets its starting room back.
	_Buffer.resize(0);
	if (!isReading())
		_Buffer.resize(_DefaultCapacity);
	_Position = 0;
}

void CMemStream::reverseDirection()
{
	resetPointerTable();
	if (isReading())
	{
		setReading(false);
		// Writing goes on behind all the data, however far it had been read.
		_Position = _Buffer.size();
	}
	else
	{
		setReading(true);
		// Cuts off the unwritten room, since a reader takes the buffer's size as its length: 10
		// bytes written into 16 leave a buffer of 10. This must happen before _Position is reset.
		_Buffer.resize(_Position);
		_Position = 0;
	}
}

uint64 CMemStream::remainingBytes() const
{
	if (!isReading())
		return std::numeric_limits<uint64>::max();
	// The min keeps the unsigned difference from wrapping if the position lies beyond the end.
	return _Buffer.size() - std::min(_Position, _Buffer.size());
}

void CMemStream::reserveForWrite(uint32 n)
{
	// Computed in 64 bits, because the 32-bit sum could wrap and make the room seem sufficient.
	// With size 16, position 14 and n 4, 18 bytes are needed and the buffer grows to 36.
	const uint64 needed = uint64(_Position) + n;
	if (_Buffer.size() < needed)
	{
		const uint64 grown = uint64(_Buffer.size()) * 2 + n;
		if (grown > std::numeric_limits<uint32>::max())
			throw EStreamOverflow();
		_Buffer.resize(static_cast<uint32>(grown));
	}
}

void CMemStream::serializeFixed(void *value, uint32 n)
{
	if (isReading())
	{
		// Tested before anything moves, so a refused read leaves both value and _Position
		// unchanged.
		if (_Buffer.size() - std::min(_Position, _Buffer.size()) < n)
			throw EStreamOverflow();
		std::memcpy(value, _Buffer.getPtr() + _Position, n);
	}
	else
	{
		reserveForWrite(n);
		std::memcpy(_Buffer.getPtr() + _Position, value, n);
	}
	_Position += n;
}

// Moves raw bytes in both modes and adds no blank, so in string mode the caller has to write any
// separator itself.
void CMemStream::serializeBuffer(uint8 *buf, uint32 len)
{
	kvassertAs(len > 0, "len > 0");
	kvassertAs(buf != NULL, "buf != NULL");
	if (len == 0 || buf == nullptr)
		return;
	if (isReading())
	{
		if (uint64(_Position) + len > _Buffer.size())
			throw EStreamOverflow();
		CFastCopy::Copy(buf, _Buffer.getPtr() + _Position, len);
	}
	else
	{
		reserveForWrite(len);
		CFastCopy::Copy(_Buffer.getPtr() + _Position, buf, len);
	}
	_Position += len;
}

void CMemStream::serializeBit(bool &bit)
{
	// Goes through the uint8 overload, so string mode writes a token of 1 or 0.
	uint8 byte = bit ? 1 : 0;
	serialize(byte);
	if (isReading())
		bit = byte != 0;
}

bool CMemStream::seek(sint32 offset, TSeekOrigin origin)
{
	const sint64 length = getLength();
	sint64 target = 0;
	switch (origin)
	{
	case begin:
		// The end itself is refused here: with length 10, offset 9 is accepted and 10 is not. Only
		// the end origin with offset 0 gets there. A refused seek leaves the position alone.
		if (offset >= length || offset < 0)
			return false;
		target = offset;
		break;
	case current:
		target = sint64(_Position) + offset;
		if (target >= length || target < 0)
			return false;
		break;
	case end:
		if (offset < -length || offset > 0)
			return false;
		// The end of the data: for a writing stream the bytes written, never the unwritten room behind them.
		target = length + offset;
		break;
	default: return true;
	}
	_Position = static_cast<uint32>(target);
	return true;
}

// ---------------------------------------------------------------------------------------------------------------------
// Tokens of the string mode

void CMemStream::writeToken(const char *text, uint32 n)
{
	kvassertAs(_StringMode && (!isReading()), "_StringMode && (!isReading())");
	// The extra byte is for the closing blank.
	if (uint64(_Buffer.size()) < uint64(_Position) + n + 1)
	{
		const uint64 grown = uint64(n) + uint64(_Buffer.size()) * 2 + 1;
		if (grown > std::numeric_limits<uint32>::max())
			throw EStreamOverflow();
		_Buffer.resize(static_cast<uint32>(grown));
	}
	std::memcpy(_Buffer.getPtr() + _Position, text, n);
	_Buffer.getPtr()[_Position + n] = Blank;
	_Position += n + 1;
}

// buffer must have room for maxLength + 1 characters because of the closing zero. A longer token
// is not cut short: the loop stops at the limit, finds no blank and throws. With limit 3, "255 "
// passes and "1234 " is refused.
uint32 CMemStream::readToken(char *buffer, uint32 maxLength)
{
	kvassertAs(_StringMode && isReading(), "_StringMode && isReading()");
	const uint32 size = _Buffer.size();
	const uint8 *data = _Buffer.getPtr();
	// Every character read is bounded by the buffer's end, so a buffer that ends in raw bytes (a byte vector
	// written last) stays readable: only a token without its blank is refused.
	if (_Position >= size)
		throw EStreamOverflow();
	uint32 count = 0;
	while (count < maxLength && _Position < size && data[_Position] != Blank)
		buffer[count++] = static_cast<char>(data[_Position++]);
	buffer[count] = '\0';
	if (_Position >= size || data[_Position] != Blank)
		throw EStreamOverflow();
	// Steps over the blank so that the next token starts right here.
	++_Position;
	return count;
}

template <class TInt>
void CMemStream::serializeIntegerToken(TInt &value, uint32 maxLength)
{
	// maxLength counts the sign as well as the digits and matters only for reading; it must cover
	// the longest text the writer makes for the type.
	char text[NumberTextSize];
	if (!isReading())
	{
		// The decimal text of "%u", "%d" and their short forms.
		const auto written = std::to_chars(text, text + sizeof(text), value);
		writeToken(text, static_cast<uint32>(written.ptr - text));
		return;
	}
	readToken(text, maxLength);
	if constexpr (sizeof(TInt) == 8)
		value = static_cast<TInt>(textToSint64(text, 10));
	else if constexpr (sizeof(TInt) == 4 && std::is_unsigned_v<TInt>)
		value = static_cast<TInt>(std::strtoul(text, nullptr, 10));
	else
		value = static_cast<TInt>(std::atoi(text));
}

template <class TFloat>
void CMemStream::serializeFloatToken(TFloat &value)
{
	char text[NumberTextSize];
	if (!isReading())
	{
		// The text of "%f", always with the point whatever the locale.
		const auto written = std::to_chars(text, text + sizeof(text), double(value), std::chars_format::fixed, 6);
		writeToken(text, static_cast<uint32>(written.ptr - text));
		return;
	}
	readToken(text, LongestFloatToken);
	value = static_cast<TFloat>(decimalTextToDouble(text));
}

void CMemStream::serializeHex(uint32 &value)
{
	if (!_StringMode)
	{
		serializeFixed(&value, 4);
		return;
	}
	char text[NumberTextSize];
	if (!isReading())
	{
		const int n = std::snprintf(text, sizeof(text), "%x", value);
		writeToken(text, static_cast<uint32>(n));
		return;
	}
	// Ten characters hold eight hex digits and an optional 0x prefix, which strtoul accepts in
	// base 16.
	readToken(text, 10);
	value = static_cast<uint32>(std::strtoul(text, nullptr, 16));
}

// Serves both directions despite its name: a writing stream emits the length here. When reading,
// the length is checked before the callers size their strings by it.
void CMemStream::readLengthToken(sint32 &length)
{
	serializeIntegerToken(length, 11);
	if (isReading() && (length < 0 || length >= MaxStringLength))
		throw EInvalidDataStream(*this);
	checkReadCount(length, 1);
}

// ---------------------------------------------------------------------------------------------------------------------
// Values

void CMemStream::serialize(uint8 &value)
{
	if (_StringMode)
	{
		// Three characters fit "255"; the signed overload below needs four for "-128".
		serializeIntegerToken(value, 3);
	}
	else
		serializeFixed(&value, 1);
}

void CMemStream::serialize(sint8 &value)
{
	if (_StringMode)
	{
		serializeIntegerToken(value, 4);
	}
	else
		serializeFixed(&value, 1);
}

void CMemStream::serialize(uint16 &value)
{
	if (_StringMode)
		serializeIntegerToken(value, 5);
	else
		serializeFixed(&value, 2);
}

void CMemStream::serialize(sint16 &value)
{
	if (_StringMode)
		serializeIntegerToken(value, 6);
	else
		serializeFixed(&value, 2);
}

void CMemStream::serialize(uint32 &value)
{
	if (_StringMode)
		serializeIntegerToken(value, 10);
	else
		serializeFixed(&value, 4);
}

void CMemStream::serialize(sint32 &value)
{
	if (_StringMode)
		serializeIntegerToken(value, 11);
	else
		serializeFixed(&value, 4);
}

void CMemStream::serialize(uint64 &value)
{
	if (_StringMode)
	{
		serializeIntegerToken(value, 20);
	}
	else
		serializeFixed(&value, 8);
}

void CMemStream::serialize(sint64 &value)
{
	if (_StringMode)
	{
		// The lowest value takes 20 characters with its sign, as many as the largest unsigned one
		// takes digits.
		serializeIntegerToken(value, 20);
	}
	else
		serializeFixed(&value, 8);
}

void CMemStream::serialize(float &value)
{
	if (_StringMode)
		serializeFloatToken(value);
	else
		serializeFixed(&value, 4);
}

void CMemStream::serialize(double &value)
{
	if (_StringMode)
		serializeFloatToken(value);
	else
		serializeFixed(&value, 8);
}

void CMemStream::serialize(bool &value)
{
	if (_StringMode)
	{
		serializeBit(value);
		return;
	}
	uint8 byte = value ? 1 : 0;
	serializeFixed(&byte, 1);
	// Only the byte 1 reads as true here; serializeBit takes any byte that is not 0.
	if (isReading())
		value = byte == 1;
}

void CMemStream::serialize(char &value)
{
	if (!_StringMode)
	{
		serializeFixed(&value, 1);
		return;
	}
	// The character goes out raw with a blank behind it, not as a number. Both bytes are read back
	// by count, so a blank character survives too.
	uint8 pair[2] = {static_cast<uint8>(value), static_cast<uint8>(Blank)};
	serializeBuffer(pair, 2);
	if (isReading())
		value = static_cast<char>(pair[0]);
}

void CMemStream::serialize(std::string &value)
{
	if (!_StringMode)
	{
		IStream::serialize(value);
		return;
	}
	// String mode stores the length, the raw bytes and a closing blank: "ab c" becomes "4 ab c ".
	// The length delimits the text, so blanks inside it do no harm.
	sint32 length = isReading() ? 0 : static_cast<sint32>(value.size());
	readLengthToken(length);
	if (isReading())
		value.resize(static_cast<size_t>(length));
	// An empty string skips the call, as serializeBuffer asserts a length above 0; the closing
	// blank still follows.
	if (length > 0)
		serializeBuffer(reinterpret_cast<uint8 *>(value.data()), static_cast<uint32>(length));
	uint8 separator = static_cast<uint8>(Blank);
	serializeBuffer(&separator, 1);
}

void CMemStream::serialize(ucstring &value)
{
	if (!_StringMode)
	{
		IStream::serialize(value);
		return;
	}
	// The stored length counts characters, while the buffer call below takes two bytes for each,
	// in the machine's byte order.
	sint32 length = isReading() ? 0 : static_cast<sint32>(value.size());
	readLengthToken(length);
	if (isReading())
		value.resize(static_cast<size_t>(length));
	if (length > 0)
		serializeBuffer(reinterpret_cast<uint8 *>(value.data()), static_cast<uint32>(length) * 2);
	uint8 separator = static_cast<uint8>(Blank);
	serializeBuffer(&separator, 1);
}

} // namespace KVMISC
