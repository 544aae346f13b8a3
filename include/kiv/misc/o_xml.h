/// A writing IStream that turns the ordinary serialisers into an XML document: the helper forms of IStream push
/// nodes ("VERSION", "VECTOR", "ELM" ...), values become text, and the document is built in memory with libxml2.
/// The finished document is written, formatted, into an output stream that the caller owns and closes afterwards.
///
/// Use: open a COFile, attachOutput(file, "1.0"), serialise the root object, then writeDocument() to learn whether
/// the save succeeded. A document still unwritten is written by the destructor, which never throws.
#pragma once

#include "kiv/misc/stream.h"

#include <string>

struct _xmlDoc;
struct _xmlNode;

namespace KVMISC
{

class COXml : public IStream
{
public:
	COXml();
	~COXml() override;

	/// False when output reads; otherwise keeps output (not owned) and the XML version of the declaration.
	bool attachOutput(IStream &output, const char *xmlVersion);
	/// Saves the document into the output and frees it; nothing when no node was ever pushed. A failed save throws
	/// EWriteError (the document is freed all the same).
	void writeDocument();

	void serialize(ucstring &value) override;
	void serialize(std::string &value) override;
	void serialize(char &value) override;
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
	using IStream::serialize;

	bool xmlPushBegin(const char *nodeName) override;
	bool xmlPushEnd() override;
	bool xmlPop() override;
	bool xmlSetAttrib(const char *attribName) override;
	bool xmlNBreakLine() override;
	/// A comment as the current node's last child.
	bool xmlCommentInternal(const char *comment);

	/// Each byte as an "ELM" node inside a "BUFFER" node.
	void serializeBuffer(uint8 *data, uint32 length) override;
	void serializeBit(bool &bit) override;

private:
	bool checkOutput() const;
	void flushPendingText();
	void appendValueText(const std::string &text);
	static int xmlOutputWrite(void *context, const char *buffer, int length);
	static int xmlOutputClose(void *context);

	bool _PushBegin = false;
	bool _AttribPresent = false;
	std::string _AttribName;
	IStream *_Output = nullptr;
	_xmlDoc *_Document = nullptr;
	std::string _XmlVersion = "1.0";
	_xmlNode *_CurrentNode = nullptr;
	std::string _PendingText;
	bool _WriteFailed = false;
};

} // namespace KVMISC
