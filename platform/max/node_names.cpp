#include "platform/max/node_names.h"

#include "platform/max/inode.h"

#include <algorithm>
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
	// Leading dots would make ".." a folder, or hide the file from a plain listing.
	const size_t leadingDots = std::min(text.find_first_not_of('.'), text.size());
	std::fill_n(text.begin(), leadingDots, '_');
	for (char &c : text)
		if (refusedInFileName(static_cast<unsigned char>(c)))
			c = '_';
	return text;
}
