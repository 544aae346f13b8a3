/// Text configuration files: named variables of integers, reals or strings, plain or in arrays, computed from
/// expressions (the syntax is described in config_file_parser.h). A file may name a root file whose variables it
/// inherits: the file's own definitions win. Variables keep the order in which they were first defined.
#pragma once

#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/types.h"

#include <string>
#include <vector>

namespace KVMISC
{

class CConfigVar
{
public:
	enum TVarType
	{
		UnknownVar = 0,
		IntVar = 1,
		StringVar = 2,
		RealVar = 3,
	};

	/// The element as an integer: a string is read as decimal text (0 when it starts with none), a real is
	/// truncated toward zero. Throws EBadSize for an index outside the elements.
	[[nodiscard]] sint32 asInt(sint32 index = 0) const;
	/// The element as a real: a string is read as a decimal number.
	[[nodiscard]] double asDouble(sint32 index = 0) const;
	[[nodiscard]] float asFloat(sint32 index = 0) const { return float(asDouble(index)); }
	/// String variables only: others throw EBadType.
	[[nodiscard]] const std::string &asString(sint32 index = 0) const;

	/// The number of elements of the variable's type; 0 when it has no type.
	[[nodiscard]] sint32 size() const;

	/// Same type and the same elements of that type; variables without a type are never equal.
	bool operator==(const CConfigVar &other) const;

	std::string Name;
	TVarType Type = UnknownVar;
	/// The value was written in braces.
	bool isArray = false;
	/// Only the vector of Type is meaningful: a mixed array leaves its other elements in the others.
	std::vector<sint32> IntValues;
	std::vector<double> RealValues;
	std::vector<std::string> StrValues;
	/// Called when a later parse changes the variable.
	void (*changeCallback)(CConfigVar &var) = nullptr;

private:
	void checkIndex(sint32 index, size_t count) const;
};

class CConfigFile
{
public:
	CConfigFile() = default;
	virtual ~CConfigFile();

	/// Reads the file, then the root file that its "RootConfigFilename" variable names, relative to the file's
	/// folder. Throws EFileNotFound or EParseError; a missing root file is only logged. An empty name only logs.
	void load(const std::string &fileName);
	/// Parses the file (root null: the loaded file itself, whose definitions replace the ones held) or a root
	/// file (whose definitions add only new names).
	void reparse(const char *root = nullptr);

	/// The first variable of that name that has a type or is an array; throws EUnknownVar when there is none.
	[[nodiscard]] CConfigVar &getVar(const std::string &name);
	[[nodiscard]] CConfigVar *getVarPtr(const std::string &name);

	[[nodiscard]] const std::string &getFilename() const { return _FileName; }
	[[nodiscard]] const std::vector<CConfigVar> &getVars() const { return _Vars; }

private:
	void parseFile(const std::string &path, bool overwrite);

	std::vector<CConfigVar> _Vars;
	std::string _FileName;
};

class EConfigFile : public Exception
{
public:
	/// "Unknown Config File Exception"; nothing is logged.
	EConfigFile();

protected:
	/// Logs the reason as a warning whose source position is this header.
	explicit EConfigFile(const std::string &reason) : EConfigFile(reason, Quiet)
	{
		kvwarning("Exception will be launched: %s", reason.c_str());
	}
	enum TQuiet
	{
		Quiet
	};
	EConfigFile(const std::string &reason, TQuiet);
};

class EBadType : public EConfigFile
{
public:
	EBadType(const std::string &varName, sint32 varType, sint32 wantedType);
};

class EBadSize : public EConfigFile
{
public:
	EBadSize(const std::string &varName, sint32 varSize, sint32 index);
};

class EUnknownVar : public EConfigFile
{
public:
	EUnknownVar(const std::string &fileName, const std::string &varName);
};

class EParseError : public EConfigFile
{
public:
	EParseError(const std::string &fileName, sint32 currentLine);
};

class EFileNotFound : public EConfigFile
{
public:
	explicit EFileNotFound(const std::string &fileName);
};

} // namespace KVMISC
