#include "kiv/misc/stream.h"

#include <cstring>
#include <limits>

namespace KVMISC
{

static_assert(std::endian::native == std::endian::little, "the binary forms are the little-endian bytes in memory");

namespace
{

// Longer strings only come from damaged data.
constexpr sint32 MaxStringLength = 1000000;

template <class T>
void serializeBytesOf(IStream &stream, T &value)
{
	stream.serializeBuffer(reinterpret_cast<uint8 *>(&value), sizeof(T));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Exceptions

EStream::EStream() : Exception(std::string("Stream Error")) {}

EStream::EStream(const std::string &text) : Exception(text) {}

EStream::EStream(const IStream &stream, const std::string &text)
    : Exception("In Stream: " + stream.getName() + ": " + text), StreamName(stream.getName())
{
}

EStream::EStream(TRawReason, const std::string &streamName, const std::string &reason)
    : Exception(reason), StreamName(streamName)
{
}

#define KV_STREAM_EXCEPTION(Name, Text)                                                                                \
	Name::Name() : EStream(std::string(Text)) {}                                                                       \
	Name::Name(const IStream &stream) : EStream(stream, Text) {}

KV_STREAM_EXCEPTION(EOlderStream, "The version in stream is older than the class")
KV_STREAM_EXCEPTION(ENewerStream, "The version in stream is newer than the class")
KV_STREAM_EXCEPTION(EInvalidDataStream, "Invalid data format")
KV_STREAM_EXCEPTION(ESeekNotSupported, "Seek fonctionnality is not supported")

#undef KV_STREAM_EXCEPTION

EFile::EFile(const std::string &fileName) : EFile(fileName, "Unknown file error in '" + fileName + "'") {}

EFile::EFile(const std::string &fileName, const std::string &reason) : EStream(TRawReason{}, fileName, reason) {}

EFileNotOpened::EFileNotOpened(const std::string &fileName) : EFile(fileName, "File '" + fileName + "' not opened") {}

EReadError::EReadError(const std::string &fileName)
    : EFile(fileName, "Read error in file '" + fileName + "' (End of file?)")
{
}

EWriteError::EWriteError(const std::string &fileName) : EFile(fileName, "Write Error in file '" + fileName + "'") {}

EStreamOverflow::EStreamOverflow() : EMemStream("Stream Overflow Error") {}

// ---------------------------------------------------------------------------------------------------------------------
// IStream

bool IStream::ThrowOnOlder = false;
bool IStream::ThrowOnNewer = true;

IStream::~IStream() = default;

void IStream::serialize(ucstring &value)
{
	sint32 length = _Reading ? 0 : static_cast<sint32>(value.size());
	serialize(length);
	if (_Reading)
	{
		checkReadCount(length, rawRuns() ? sizeof(uint16) : 1);
		value.resize(static_cast<size_t>(length));
	}
	if (rawRuns())
	{
		if (length > 0)
			serializeBuffer(reinterpret_cast<uint8 *>(value.data()), static_cast<uint32>(length) * sizeof(uint16));
		return;
	}
	for (ucchar &unit : value)
	{
		uint16 code = unit;
		serialize(code);
		unit = code;
	}
}

void IStream::serialize(std::string &value)
{
	sint32 length = _Reading ? 0 : static_cast<sint32>(value.size());
	serialize(length);
	if (_Reading)
	{
		if (length >= MaxStringLength)
			throw EInvalidDataStream(*this);
		checkReadCount(length, 1);
		value.resize(static_cast<size_t>(length));
	}
	if (rawRuns())
	{
		if (length > 0)
			serializeBuffer(reinterpret_cast<uint8 *>(value.data()), static_cast<uint32>(length));
		return;
	}
	for (char &c : value)
		serialize(c);
}

void IStream::serialize(char &value)
{
	serializeBytesOf(*this, value);
}

void IStream::serialize(bool &value)
{
	serializeBit(value);
}

void IStream::serialize(double &value)
{
	serializeBytesOf(*this, value);
}

void IStream::serialize(float &value)
{
	serializeBytesOf(*this, value);
}

void IStream::serialize(sint64 &value)
{
	serializeBytesOf(*this, value);
}

void IStream::serialize(uint64 &value)
{
	serializeBytesOf(*this, value);
}

void IStream::serialize(sint32 &value)
{
	serializeBytesOf(*this, value);
}

void IStream::serialize(uint32 &value)
{
	serializeBytesOf(*this, value);
}

void IStream::serialize(sint16 &value)
{
	serializeBytesOf(*this, value);
}

void IStream::serialize(uint16 &value)
{
	serializeBytesOf(*this, value);
}

void IStream::serialize(sint8 &value)
{
	serializeBytesOf(*this, value);
}

void IStream::serialize(uint8 &value)
{
	serializeBytesOf(*this, value);
}

void IStream::serialize(std::vector<bool> &value)
{
	sint32 count = _Reading ? 0 : static_cast<sint32>(value.size());
	serialize(count);
	if (_Reading)
		checkReadCount(count, 0);
	const uint32 byteCount = (static_cast<uint32>(count) + 7) / 8;
	if (_Reading)
		checkReadCount(static_cast<sint32>(byteCount), 1);
	if (count == 0)
	{
		if (_Reading)
			value.clear();
		return;
	}
	std::vector<uint8> bytes(byteCount, 0);
	if (!_Reading)
	{
		for (uint32 i = 0; i < static_cast<uint32>(count); ++i)
			if (value[i])
				bytes[i / 8] |= static_cast<uint8>(1u << (i % 8));
	}
	serializeBuffer(bytes.data(), byteCount);
	if (_Reading)
	{
		value.assign(static_cast<size_t>(count), false);
		for (uint32 i = 0; i < static_cast<uint32>(count); ++i)
			value[i] = (bytes[i / 8] >> (i % 8)) & 1;
	}
}

namespace
{

template <class TByte>
void serializeByteVector(IStream &stream, std::vector<TByte> &value, void (*check)(const IStream &, sint32))
{
	sint32 count = stream.isReading() ? 0 : static_cast<sint32>(value.size());
	stream.serialize(count);
	if (stream.isReading())
	{
		check(stream, count);
		value.resize(static_cast<size_t>(count));
	}
	if (count > 0)
		stream.serializeBuffer(reinterpret_cast<uint8 *>(value.data()), static_cast<uint32>(count));
}

} // namespace

void IStream::serialize(std::vector<uint8> &value)
{
	serializeByteVector(*this, value, [](const IStream &s, sint32 count) { s.checkReadCount(count, 1); });
}

void IStream::serialize(std::vector<sint8> &value)
{
	serializeByteVector(*this, value, [](const IStream &s, sint32 count) { s.checkReadCount(count, 1); });
}

bool IStream::seek(sint32, TSeekOrigin)
{
	throw ESeekNotSupported(*this);
}

sint32 IStream::getPosition()
{
	throw ESeekNotSupported(*this);
}

std::string IStream::getName() const
{
	return std::string();
}

bool IStream::xmlPushBegin(const char *)
{
	return true;
}

bool IStream::xmlPushEnd()
{
	return true;
}

bool IStream::xmlPop()
{
	return true;
}

bool IStream::xmlSetAttrib(const char *)
{
	return true;
}

bool IStream::xmlNBreakLine()
{
	return true;
}

void IStream::serializeSizedBuffer(uint8 *data, uint32 length)
{
	uint32 stored = length;
	serialize(stored);
	// The caller's buffer holds length bytes; a longer stored block would run past it.
	if (_Reading && stored > length)
		throw EInvalidDataStream(*this);
	if (stored > 0)
		serializeBuffer(data, stored);
}

void IStream::resetPointerTable()
{
	_WrittenIds.clear();
	_NextWrittenId = 1;
	_ReadObjects.clear();
}

uint32 IStream::serializeVersion(uint32 currentVersion)
{
	if (_XmlMode && xmlPushBegin("VERSION"))
		xmlPushEnd();
	uint32 version = currentVersion;
	if (!_Reading)
	{
		if (currentVersion < 255)
		{
			uint8 small = static_cast<uint8>(currentVersion);
			serialize(small);
		}
		else
		{
			uint8 escape = 255;
			serialize(escape);
			serialize(version);
		}
	}
	else
	{
		uint8 small = 0;
		serialize(small);
		version = small;
		if (small == 255)
			serialize(version);
		if (ThrowOnOlder && version < currentVersion)
			throw EOlderStream(*this);
		if (ThrowOnNewer && version > currentVersion)
			throw ENewerStream(*this);
	}
	if (_XmlMode)
		xmlPop();
	return version;
}

void IStream::serializeCheck(const uint32 &value)
{
	if (_XmlMode && xmlPushBegin("CHECK"))
		xmlPushEnd();
	uint32 stored = value;
	serialize(stored);
	if (_Reading && stored != value)
		throw EInvalidDataStream(*this);
	if (_XmlMode)
		xmlPop();
}

void IStream::serializeCheck(const std::string &value)
{
	if (_XmlMode && xmlPushBegin("CHECK"))
		xmlPushEnd();
	std::string stored = _Reading ? std::string() : value;
	serialize(stored);
	if (_Reading && stored != value)
		throw EInvalidDataStream(*this);
	if (_XmlMode)
		xmlPop();
}

bool IStream::xmlPushNode(const char *name)
{
	if (!_XmlMode)
		return true;
	bool answer = xmlPushBegin(name);
	if (answer)
		answer = xmlPushEnd();
	return answer;
}

uint64 IStream::remainingBytes() const
{
	return std::numeric_limits<uint64>::max();
}

void IStream::checkReadCount(sint32 count, uint64 minBytesPerElement) const
{
	if (count < 0 || static_cast<uint64>(count) * minBytesPerElement > remainingBytes())
		throw EInvalidDataStream(*this);
}

std::pair<uint64, bool> IStream::numberWrittenObject(const void *object)
{
	const auto [found, inserted] = _WrittenIds.try_emplace(object, _NextWrittenId);
	if (inserted)
		++_NextWrittenId;
	return {found->second, inserted};
}

const IStream::CReadObject *IStream::findReadObject(uint64 id) const
{
	const auto found = _ReadObjects.find(id);
	return found == _ReadObjects.end() ? nullptr : &found->second;
}

void IStream::recordReadObject(uint64 id, const CReadObject &entry)
{
	_ReadObjects[id] = entry;
}

void IStream::serializePolyPointerChecked(IStreamable *&object, bool (*isExpectedClass)(IStreamable *), bool mustBeNew)
{
	if (_XmlMode)
	{
		xmlPushBegin("POLYPTR");
		xmlSetAttrib("id");
	}
	if (!_Reading)
	{
		if (!object)
		{
			uint64 id = 0;
			serialize(id);
			if (_XmlMode)
				xmlPushEnd();
		}
		else
		{
			auto [id, first] = numberWrittenObject(dynamic_cast<const void *>(object));
			serialize(id);
			if (!first)
			{
				if (_XmlMode)
					xmlPushEnd();
			}
			else
			{
				std::string className = object->getClassName();
				if (_XmlMode)
					xmlSetAttrib("class");
				serialize(className);
				if (_XmlMode)
					xmlPushEnd();
				object->serialize(*this);
			}
		}
	}
	else
	{
		uint64 id = 0;
		serialize(id);
		if (id == 0)
		{
			object = nullptr;
			if (_XmlMode)
				xmlPushEnd();
		}
		else if (const CReadObject *known = findReadObject(id))
		{
			IStreamable *recorded =
			    known->Classable && !known->destroyed() ? dynamic_cast<IStreamable *>(known->Classable) : nullptr;
			if (mustBeNew || !recorded || (isExpectedClass && !isExpectedClass(recorded)))
			{
				object = nullptr;
				throw EInvalidDataStream(*this);
			}
			object = recorded;
			if (_XmlMode)
				xmlPushEnd();
		}
		else
		{
			std::string className;
			if (_XmlMode)
				xmlSetAttrib("class");
			serialize(className);
			if (_XmlMode)
				xmlPushEnd();
			IClassable *created = CClassRegistry::createObject(className);
			IStreamable *streamable = created ? dynamic_cast<IStreamable *>(created) : nullptr;
			if (!streamable)
			{
				delete created;
				object = nullptr;
				throw EUnregisteredClass();
			}
			if (isExpectedClass && !isExpectedClass(streamable))
			{
				delete streamable;
				object = nullptr;
				throw EInvalidDataStream(*this);
			}
			CReadObject entry;
			entry.Object = dynamic_cast<void *>(streamable);
			entry.Type = &typeid(*streamable);
			entry.Classable = streamable;
			if (auto *counted = dynamic_cast<CRefCount *>(streamable))
			{
				entry.Counted = counted;
				entry.IsCounted = true;
			}
			recordReadObject(id, entry);
			object = streamable;
			streamable->serialize(*this);
		}
	}
	if (_XmlMode)
		xmlPop();
}

} // namespace KVMISC
