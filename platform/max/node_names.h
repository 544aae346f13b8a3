/// Node names that the scene keeps apart: the importer's unique names, and the names under which a script writes a
/// node's files.
#pragma once

#include <set>
#include <string>

class INode;

/// Hands out node names that no other node of the scene bears, without regard to case (Windows, where the files
/// are used, tells "Box" and "box" apart no better). A taken name gets "01", "02", ... added; an empty one becomes
/// "Node". The names are those of the scene when it was made, plus those it has handed out since.
class NodeNames
{
public:
	/// The names of every node below root, but that of except.
	explicit NodeNames(INode *root, INode *except = nullptr);

	std::string take(std::string wanted);

private:
	void collect(INode *node, INode *except);

	std::set<std::string> _Used;
};

/// The text as it can stand as a file name on Linux and on Windows: a control character, a folder separator ('/',
/// '\') and each of : * ? " < > | becomes '_', and so does each dot that starts the name ("..", ".hidden").
std::string fileNameForm(std::string text);
