#include "platform/max/node_names.h"

#include "platform/max/inode.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{

std::string lower(std::string text)
{
	for (char &c : text)
		c = char(std::tolower(static_cast<unsigned char>(c)));
	return text;
}

bool refusedInFileName(unsigned char c)
{
	return c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c);
}

} // namespace

NodeNames::NodeNames(INode *root, INode *except)
{
	collect(root, except);
}

std::string NodeNames::take(std::string wanted)
{
	if (wanted.empty())
		wanted = "Node";
	std::string name = wanted;
	for (int n = 1; _Used.count(lower(name)); ++n)
	{
		char suffix[16];
		std::snprintf(suffix, sizeof(suffix), "%02d", n);
		name = wanted + suffix;
	}
	_Used.insert(lower(name));
	return name;
}

void NodeNames::collect(INode *node, INode *except)
{
	if (!node->IsRootNode() && node != except)
		_Used.insert(lower(node->GetName()));
	for (int i = 0; i < node->NumberOfChildren(); ++i)
		collect(node->GetChildNode(i), except);
}

std::string fileNameForm(std::string text)
{
	const bool onlyDots = !text.empty() && text.find_first_not_of('.') == std::string::npos;
	for (char &c : text)
		if (onlyDots || refusedInFileName(static_cast<unsigned char>(c)))
			c = '_';
	return text;
}
