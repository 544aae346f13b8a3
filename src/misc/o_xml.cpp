/*
 * Turns serialised values into a libxml2 tree in memory and saves the tree to another stream at
 * the end. attachOutput comes first; then each element runs through xmlPushBegin, its attributes,
 * xmlPushEnd, its content and xmlPop. The serialize overloads reduce their value to text, and
 * appendValueText places it by the state flags: as an attribute while the start is open, otherwise
 * in a pending text that is flushed before a child element or on xmlPop. Nothing reaches the
 * output before writeDocument, which the destructor also calls.
 */
#include "kiv/misc/o_xml.h"

#include "kiv/misc/debug.h"

#include <charconv>
#include <cstdio>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

namespace KVMISC
{

namespace
{

const xmlChar *xmlText(const char *text)
{
	return reinterpret_cast<const xmlChar *>(text);
}

// to_chars ignores the locale and writes 8-bit types as numbers, so a uint8 of 65 gives "65". The
// longest 64-bit value takes 20 characters, well within the buffer.
template <class TInt>
std::string integerText(TInt value)
{
	char text[32];
	const auto written = std::to_chars(text, text + sizeof(text), value);
	return std::string(text, written.ptr);
}

/// The text of "%f", with the point whatever the locale.
std::string floatText(double value)
{
	// The largest double has 309 digits before the point; with sign, point and six decimals that
	// makes 317 characters.
	char text[400];
	const auto written = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
	return std::string(text, written.ptr);
}

// The lead byte gives the length of a sequence, and each byte after it must have the form
// 10xxxxxx. A lone 0xE9 at the end of a text announces three bytes and fails the length check.
// Plain ASCII and empty texts pass.
bool isUtf8(const std::string &text)
{
	for (size_t i = 0; i < text.size();)
	{
		const unsigned char lead = static_cast<unsigned char>(text[i]);
		const size_t length = lead < 0x80           ? 1
		                      : (lead >> 5) == 0x6  ? 2
		                      : (lead >> 4) == 0xE  ? 3
		                      : (lead >> 3) == 0x1E ? 4
		                                            : 0;
		if (length == 0 || i + length > text.size())
			return false;
		for (size_t k = 1; k < length; ++k)
			if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
				return false;
		i += length;
	}
	return true;
}

/// libxml2 takes UTF-8 and silently drops a text that is not. The tools' names are 8-bit Windows text: a text that is
/// not UTF-8 is taken as Latin-1, so that every character reaches the document.
std::string toDocumentText(const std::string &text)
{
	if (isUtf8(text))
		return text;
	std::string converted;
	converted.reserve(text.size() * 2);
	for (char c : text)
	{
		const unsigned char byte = static_cast<unsigned char>(c);
		if (byte < 0x80)
			converted += c;
		else
		{
			// Latin-1 codes equal the Unicode code points, so two bytes are enough: 0xE9 becomes
			// 0xC3 0xA9.
			converted += static_cast<char>(0xC0 | (byte >> 6));
			converted += static_cast<char>(0x80 | (byte & 0x3F));
		}
	}
	return converted;
}

} // namespace

COXml::COXml() : IStream(false)
{
	setXmlMode(true);
}

COXml::~COXml()
{
	// A document the caller did not write is written here; a failure can only be logged.
	try
	{
		// Does nothing if the document is already written or was never begun. Otherwise it uses
		// the attached stream, which must therefore outlive this object.
		writeDocument();
	}
	catch (const Exception &failure)
	{
		kvwarning("The XML document could not be written: %s", failure.what());
	}
}

bool COXml::attachOutput(IStream &output, const char *xmlVersion)
{
	if (output.isReading())
		return false;
	setXmlMode(true);
	_Output = &output;
	_XmlVersion = xmlVersion ? xmlVersion : "1.0";
	_Document = nullptr;
	_CurrentNode = nullptr;
	_PendingText.clear();
	_PushBegin = false;
	_AttribPresent = false;
	return true;
}

bool COXml::checkOutput() const
{
	kvassertAs(!isReading(), "! isReading()");
	if (_Output)
		return true;
	kvwarning("Output stream has not been setuped.");
	return false;
}

bool COXml::xmlPushBegin(const char *nodeName)
{
	if (!checkOutput())
		return false;
	if (_PushBegin)
	{
		kvwarning("You must close your xmlPushBegin - xmlPushEnd before calling a new xmlPushBegin.");
		return false;
	}
	if (_CurrentNode)
	{
		// The text gathered so far belongs before the new child, so it has to enter the tree
		// first.
		flushPendingText();
		_CurrentNode = xmlNewChild(_CurrentNode, nullptr, xmlText(nodeName), nullptr);
		kvassert(_CurrentNode);
	}
	else
	{
		if (!_Document)
		{
			_Document = xmlNewDoc(xmlText(_XmlVersion.c_str()));
			kvassert(_Document);
		}
		_CurrentNode = xmlNewDocNode(_Document, nullptr, xmlText(nodeName), nullptr);
		xmlDocSetRootElement(_Document, _CurrentNode);
		kvassert(_CurrentNode);
	}
	// From here until xmlPushEnd values can only become attributes, and no child, line break or
	// pop is accepted.
	_PushBegin = true;
	return true;
}

bool COXml::xmlPushEnd()
{
	if (!checkOutput())
		return false;
	if (!_PushBegin)
	{
		kvwarning("You must call xmlPushBegin before calling xmlPushEnd.");
		return false;
	}
	_PushBegin = false;
	return true;
}

bool COXml::xmlPop()
{
	if (!checkOutput())
		return false;
	if (_PushBegin)
	{
		kvwarning("You must call xmlPop after xmlPushEnd.");
		return false;
	}
	flushPendingText();
	_CurrentNode = _CurrentNode ? _CurrentNode->parent : nullptr;
	return true;
}

bool COXml::xmlSetAttrib(const char *attribName)
{
	if (!checkOutput())
		return false;
	if (!_PushBegin)
	{
		kvwarning("You must call xmlSetAttrib between xmlPushBegin and xmlPushEnd calls.");
		return false;
	}
	// The name waits here for the next value, which appendValueText stores under it.
	_AttribName = attribName;
	_AttribPresent = true;
	return true;
}

bool COXml::xmlNBreakLine()
{
	if (!checkOutput())
		return false;
	if (_PushBegin)
	{
		kvwarning("You must call xmlNBreakLine after xmlPushEnd.");
		return false;
	}
	_PendingText += '\n';
	return true;
}

bool COXml::xmlCommentInternal(const char *comment)
{
	if (!checkOutput())
		return false;
	if (!_CurrentNode)
	{
		kvwarning("You must call xmlCommentInternal between xmlPushBegin and xmlPushEnd.");
		return false;
	}
	xmlAddChild(_CurrentNode, xmlNewComment(xmlText(comment)));
	return true;
}

void COXml::flushPendingText()
{
	kvassert(_CurrentNode);
	if (!_CurrentNode || _PendingText.empty())
		return;
	xmlAddChild(_CurrentNode, xmlNewText(xmlText(_PendingText.c_str())));
	_PendingText.clear();
}

// Picks the place for a value by state: element content once the start is closed, an attribute if
// xmlSetAttrib has just named one, and an error if the start is open without a name.
void COXml::appendValueText(const std::string &value)
{
	const std::string text = toDocumentText(value);
	kvassertAs(!isReading(), "! isReading()");
	if (!_Output)
	{
		kverror("Output stream has not been setuped");
		return;
	}
	if (!_CurrentNode)
	{
		kverror("Error, the stream don't use XML streaming properly");
		return;
	}
	if (!_PushBegin)
	{
		// Neighbouring values need a separator to stay apart: 1, 2 and 3 give "1 2 3". After a
		// line break the newline already serves as one.
		if (!_PendingText.empty() && _PendingText.back() != '\n')
			_PendingText += ' ';
		_PendingText += text;
	}
	else if (_AttribPresent)
	{
		xmlSetProp(_CurrentNode, xmlText(_AttribName.c_str()), xmlText(text.c_str()));
		// A name serves one value; the next attribute needs its own xmlSetAttrib.
		_AttribPresent = false;
	}
	else
	{
		kverror("Error, the stream don't use XML streaming properly");
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Values

void COXml::serialize(uint8 &value)
{
	appendValueText(integerText(value));
}

void COXml::serialize(sint8 &value)
{
	appendValueText(integerText(value));
}

void COXml::serialize(uint16 &value)
{
	appendValueText(integerText(value));
}

void COXml::serialize(sint16 &value)
{
	appendValueText(integerText(value));
}

void COXml::serialize(uint32 &value)
{
	appendValueText(integerText(value));
}

void COXml::serialize(sint32 &value)
{
	appendValueText(integerText(value));
}

void COXml::serialize(uint64 &value)
{
	appendValueText(integerText(value));
}

void COXml::serialize(sint64 &value)
{
	appendValueText(integerText(value));
}

void COXml::serialize(float &value)
{
	appendValueText(floatText(value));
}

void COXml::serialize(double &value)
{
	appendValueText(floatText(value));
}

void COXml::serialize(char &value)
{
	// Written as the character itself, unlike the 8-bit integers: 'A' gives "A", not "65".
	appendValueText(std::string(1, value));
}

void COXml::serializeBit(bool &bit)
{
	uint8 byte = bit ? 1 : 0;
	serialize(byte);
}

void COXml::serialize(std::string &value)
{
	if (_PushBegin)
	{
		appendValueText(value);
		return;
	}
	// As content, a string gets its own S element, so that blanks inside it are not mistaken for
	// the separators between values.
	if (xmlPushBegin("S"))
		xmlPushEnd();
	appendValueText(value);
	xmlPop();
}

void COXml::serialize(ucstring &value)
{
	// The document has no wide text yet: each code unit keeps its low byte.
	std::string narrow(value.size(), '\0');
	for (size_t i = 0; i < value.size(); ++i)
	{
		if (value[i] > 126)
			kvwarning("handle ucstring to utf-8");
		narrow[i] = static_cast<char>(value[i] & 0xFF);
	}
	// The string overload then decides between an attribute and an S element.
	serialize(narrow);
}

// Each byte becomes a number in its own ELM element below one BUFFER element; a length of 0 leaves
// BUFFER empty.
void COXml::serializeBuffer(uint8 *data, uint32 length)
{
	if (xmlPushBegin("BUFFER"))
		xmlPushEnd();
	for (uint32 i = 0; i < length; ++i)
	{
		if (xmlPushBegin("ELM"))
			xmlPushEnd();
		serialize(data[i]);
		xmlPop();
	}
	xmlPop();
}

// ---------------------------------------------------------------------------------------------------------------------
// Saving

int COXml::xmlOutputWrite(void *context, const char *buffer, int length)
{
	// The context is the object that writeDocument passed when it created the buffer.
	COXml *self = static_cast<COXml *>(context);
	if (length <= 0)
		return 0;
	// The save runs inside libxml2: a failure is carried back as -1, never as an exception through C code.
	try
	{
		self->_Output->serializeBuffer(reinterpret_cast<uint8 *>(const_cast<char *>(buffer)),
		                               static_cast<uint32>(length));
	}
	catch (...)
	{
		// Tells writeDocument that the output stream failed, not libxml2 itself.
		self->_WriteFailed = true;
		return -1;
	}
	return length;
}

// The output stream belongs to the caller, so it is left open when libxml2 closes its buffer.
int COXml::xmlOutputClose(void *)
{
	return 1;
}

void COXml::writeDocument()
{
	if (!_Document)
		return;
	// libxml2 indents the saved document only with this setting off, together with the format
	// argument of 1 below.
	xmlKeepBlanksDefault(0);
	_WriteFailed = false;
	int result = -1;
	// The save call also closes and frees the buffer, so it must not be released here.
	if (xmlOutputBufferPtr buffer =
	        xmlOutputBufferCreateIO(&COXml::xmlOutputWrite, &COXml::xmlOutputClose, this, nullptr))
		result = xmlSaveFormatFileTo(buffer, _Document, nullptr, 1);
	// Released before the result is checked: even when the throw below is taken, the destructor
	// finds no document and does not write a second time.
	xmlFreeDoc(_Document);
	_Document = nullptr;
	_CurrentNode = nullptr;
	// A failed write of the output stream is its own error; the assertion is for a save that fails by itself.
	kvassertAs(result != -1 || _WriteFailed, "res!=-1");
	if (result == -1 || _WriteFailed)
		throw EWriteError(_Output ? _Output->getName() : std::string());
}

} // namespace KVMISC
