/// Creates objects from their class names, so that a stream can store a polymorphic object as its class name
/// followed by its body and rebuild it when reading.
/// The registry is one process-wide set, filled once at start-up by the registration routines and only read
/// afterwards; it takes no lock.
#pragma once

#include "kiv/misc/exception.h"

#include <string>

namespace KVMISC
{

/// Any class that the registry can create by name.
class IClassable
{
public:
	virtual ~IClassable() = default;
	/// The name under which the class is registered, "CMesh" for example.
	virtual std::string getClassName() = 0;
};

/// The base of the registry's exceptions.
struct ERegistry : public Exception
{
	ERegistry() : Exception("Registry error") {}

protected:
	explicit ERegistry(const std::string &reason) : Exception(reason) {}
};

/// A reader met a class name that nobody registered.
struct EUnregisteredClass : public ERegistry
{
	EUnregisteredClass() : ERegistry("Class not registered") {}
};

/// A name was registered twice.
struct ERegisteredClass : public ERegistry
{
	ERegisteredClass() : ERegistry("Class already registered") {}
};

class CClassRegistry
{
public:
	/// Makes a new object of one class with its default constructor; the caller owns it.
	using TCreator = IClassable *(*)();

	CClassRegistry() = delete;

	/// Adds the class. A name already registered is a programming error: it asserts, keeps the first entry and
	/// throws ERegisteredClass. The type name is stored with the entry only.
	static void registerClass(const std::string &className, TCreator creator, const std::string &typeName);

	/// A new object of the class registered under exactly that name (case matters), or null.
	[[nodiscard]] static IClassable *createObject(const std::string &className);

	/// Creates the empty set on first use; both operations above call it.
	static void ensureRegistry();
};

} // namespace KVMISC
