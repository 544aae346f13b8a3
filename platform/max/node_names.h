/// Node names that the scene keeps apart: the importer's unique names, and the names under which a script writes a
/// node's files.
#pragma once

#include <set>
#include <string>

class INode;

/// The longest file-name form of a node name, in bytes: with an extension of up to 15 bytes a file's name stays
/// within the 255 bytes that a name may have.
constexpr size_t FileNameFormMaxLength = 240;

/// Hands out node names that no other node of the scene bears, without regard to case (Windows, where the files
/// are used, tells "Box" and "box" apart no better). A taken name gets "01", "02", ... added; an empty one becomes
/// "Node". The names are those of the scene when it was made, plus those it has handed out since.
class NodeNames
{
public:
	/// The names of every node below root, but that of except.
	explicit NodeNames(INode *root, INode *except = nullptr);

	/// The added digits take the place of the name's last characters where it would grow past maxLength bytes.
	std::string take(std::string wanted, size_t maxLength = std::string::npos);

private:
	void collect(INode *node, INode *except);

	std::set<std::string> _Used;
};

/// Whether a node below root other than except bears name, without regard to case; it looks at every node once and
/// allocates nothing, where NodeNames gathers every name.
bool anotherNodeBears(INode *root, INode *except, const std::string &name);

/// The text as it can stand as a file name on Linux and on Windows: a control character, a folder separator ('/',
/// '\') and each of : * ? " < > | becomes '_', and so does each dot that starts the name ("..", ".hidden"); a text
/// longer than FileNameFormMaxLength bytes keeps as many of its first whole characters as fit.
std::string fileNameForm(std::string text);
