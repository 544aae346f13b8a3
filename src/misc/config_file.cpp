/*
 * Loads typed variables from configuration text and gives them out by name, converting numbers on
 * request. A load clears the old variables, parses the main file, then parses the file named by
 * RootConfigFilename, if that variable is present, to fill in what the main file left undefined.
 * Values sit in one vector per type, and the variable's type decides which one the accessors read.
 * Failed lookups, wrong indexes and parse errors come out as exceptions derived from EConfigFile.
 */
#include "kiv/misc/config_file.h"

#include "kiv/misc/config_file_parser.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace KVMISC
{
namespace
{

const char *typeName(sint32 type)
{
	switch (type)
	{
	case CConfigVar::IntVar: return "Integer";
	case CConfigVar::StringVar: return "String";
	case CConfigVar::RealVar: return "Float";
	default: return "Untyped";
	}
}

std::string currentDirectory()
{
	char buffer[4096];
	return getcwd(buffer, sizeof(buffer)) ? buffer : "";
}

/// The whole file, or false when it cannot be opened.
bool readFile(const std::string &path, std::string &text)
{
	// Closes the file on each way out, even if append throws; a null pointer is never passed to
	// fclose.
	std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(CFile::openFile(path, "rb"), std::fclose);
	if (!file)
		return false;
	char chunk[8192];
	size_t read = 0;
	while ((read = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0)
		text.append(chunk, read);
	return true;
}

} // namespace

// ---- Variables ------------------------------------------------------------------------------------------------

void CConfigVar::checkIndex(sint32 index, size_t count) const
{
	if (index < 0 || size_t(index) >= count)
		throw EBadSize(Name, sint32(count), index);
}

sint32 CConfigVar::asInt(sint32 index) const
{
	switch (Type)
	{
	case StringVar: checkIndex(index, StrValues.size()); return std::atoi(StrValues[size_t(index)].c_str());
	case RealVar:
	{
		checkIndex(index, RealValues.size());
		// The negated test below also catches NaN, which compares false with everything and gives
		// 0. A value of 1e10 gives 2147483647.
		const double value = RealValues[size_t(index)];
		// Clamped, so that a real past the integers gives the nearest one.
		if (!(value > -2147483648.0))
			return value != value ? 0 : -2147483647 - 1;
		if (value >= 2147483647.0)
			return 2147483647;
		return sint32(value);
	}
	default: checkIndex(index, IntValues.size()); return IntValues[size_t(index)];
	}
}

double CConfigVar::asDouble(sint32 index) const
{
	switch (Type)
	{
	case IntVar: checkIndex(index, IntValues.size()); return IntValues[size_t(index)];
	case StringVar: checkIndex(index, StrValues.size()); return std::strtod(StrValues[size_t(index)].c_str(), nullptr);
	default: checkIndex(index, RealValues.size()); return RealValues[size_t(index)];
	}
}

// Unlike the numeric accessors this converts nothing: an integer variable throws EBadType. The
// reference points into the variable, so it lasts no longer than the stored text.
const std::string &CConfigVar::asString(sint32 index) const
{
	if (Type != StringVar)
		throw EBadType(Name, Type, StringVar);
	checkIndex(index, StrValues.size());
	return StrValues[size_t(index)];
}

sint32 CConfigVar::size() const
{
	switch (Type)
	{
	case IntVar: return sint32(IntValues.size());
	case StringVar: return sint32(StrValues.size());
	case RealVar: return sint32(RealValues.size());
	default: return 0;
	}
}

// Names are not compared. Two untyped variables are never equal, so the parser's store treats
// replacing one as a change and runs its callback.
bool CConfigVar::operator==(const CConfigVar &other) const
{
	if (Type != other.Type)
		return false;
	switch (Type)
	{
	case IntVar: return IntValues == other.IntValues;
	case StringVar: return StrValues == other.StrValues;
	case RealVar: return RealValues == other.RealValues;
	default: return false;
	}
}

// ---- Files ----------------------------------------------------------------------------------------------------

CConfigFile::~CConfigFile() = default;

void CConfigFile::load(const std::string &fileName)
{
	if (fileName.empty())
	{
		kvwarning("Can't load a empty file name configfile");
		return;
	}
	// Another file's variables would answer for names that this file does not define.
	_Vars.clear();
	// Must be set before reparse(nullptr), which takes the file to read from here.
	_FileName = fileName;
	reparse(nullptr);

	if (const CConfigVar *rootVar = getVarPtr("RootConfigFilename"))
	{
		const std::string root = rootVar->asString(0);
		kvinfo("RootConfigFilename variable found in the '%s' config file, parse it (%s)", _FileName.c_str(),
		       root.c_str());
		const std::string::size_type separator = CFile::findLastSeparator(_FileName);
		// The root file is sought beside the main one: with "data/a.cfg" and "b.cfg" the path
		// becomes "data//b.cfg".
		std::string path = separator == std::string::npos ? std::string() : _FileName.substr(0, separator + 1);
		if (!path.empty())
			path += "/";
		path += root;
		reparse(path.c_str());
	}
}

// Null reads the main file again, whose values replace those held, and throws if it cannot be
// opened. A path reads a root file, whose absence only gives a warning.
void CConfigFile::reparse(const char *root)
{
	if (!root)
	{
		kvassert(!_FileName.empty());
		std::string text;
		if (!readFile(_FileName, text))
		{
			kvwarning("ConfigFile '%s' not found in the path '%s'", _FileName.c_str(), currentDirectory().c_str());
			throw EFileNotFound(_FileName);
		}
		// The variables are not cleared first: those the text no longer defines stay, as do
		// statements completed before a parse error.
		const CConfigParseResult result = parseConfigText(text, _Vars, true);
		if (!result.Succeeded)
			throw EParseError(_FileName, result.Line);
		return;
	}
	const char *filename = root;
	kvassertAs(strlen(filename) > 0, "strlen(filename)>0");
	std::string text;
	if (!readFile(filename, text))
	{
		kvwarning("RootConfigFilename '%s' not found", _FileName.c_str());
		return;
	}
	// Without overwriting, "=" leaves an existing variable alone but "+=" still adds, new elements
	// first: 1 in the main file and "+= 2" here give 2, 1.
	const CConfigParseResult result = parseConfigText(text, _Vars, false);
	if (!result.Succeeded)
		throw EParseError(filename, result.Line);
}

// An untyped entry is found only if it is an array. The pointer leads into the vector, so a later
// load or reparse may invalidate it.
CConfigVar *CConfigFile::getVarPtr(const std::string &name)
{
	for (CConfigVar &var : _Vars)
		if (var.Name == name && (var.Type != CConfigVar::UnknownVar || var.isArray))
			return &var;
	return nullptr;
}

CConfigVar &CConfigFile::getVar(const std::string &name)
{
	if (CConfigVar *var = getVarPtr(name))
		return *var;
	throw EUnknownVar(_FileName, name);
}

// ---- Exceptions -----------------------------------------------------------------------------------------------

EConfigFile::EConfigFile()
{
	_Reason = "Unknown Config File Exception";
}

EConfigFile::EConfigFile(const std::string &reason, TQuiet)
{
	_Reason = reason;
}

EBadType::EBadType(const std::string &varName, sint32 varType, sint32 wantedType)
    : EConfigFile(formatToString("Bad variable type, variable \"%s\" is a %s and not a %s", varName.c_str(),
                                 typeName(varType), typeName(wantedType)))
{
}

EBadSize::EBadSize(const std::string &varName, sint32 varSize, sint32 index)
    : EConfigFile(formatToString("Trying to access to the index %d but the variable \"%s\" size is %d", index,
                                 varName.c_str(), varSize))
{
}

EUnknownVar::EUnknownVar(const std::string &fileName, const std::string &varName)
    : EConfigFile(formatToString("variable \"%s\" not found in file \"%s\"", varName.c_str(), fileName.c_str()))
{
}

EParseError::EParseError(const std::string &fileName, sint32 currentLine)
    : EConfigFile(formatToString("Parse error on the \"%s\" file, line %d", fileName.c_str(), currentLine))
{
}

EFileNotFound::EFileNotFound(const std::string &fileName)
    : EConfigFile(formatToString("File \"%s\" not found", fileName.c_str()), Quiet)
{
}

} // namespace KVMISC
