/*
 * Keeps node names distinct without regard to case and turns names into file names. A NodeNames
 * walks the scene once on construction and stores lowercased names; take then checks and extends
 * that set, so later scene changes go unseen. anotherNodeBears walks the live tree instead. Both
 * take and fileNameForm shorten through cut, which counts bytes.
 */
#include "platform/max/node_names.h"

#include "platform/max/inode.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace
{

std::string lower(std::string text)
{
	// tolower is undefined for negative values other than EOF, hence the unsigned cast for bytes
	// above 0x7F.
	for (char &c : text)
		c = char(std::tolower(static_cast<unsigned char>(c)));
	return text;
}

bool refusedInFileName(unsigned char c)
{
	return c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c);
}

/// The first bytes of text, at most length, ending before a whole character of UTF-8.
std::string cut(const std::string &text, size_t length)
{
	if (text.size() <= length)
		return text;
	// text[length] is the first byte dropped; while it is a continuation byte, the cut would split
	// a character. "aé" (61 C3 A9) cut to 2 steps back to 1 and gives "a".
	while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
		--length;
	return text.substr(0, length);
}

} // namespace

NodeNames::NodeNames(INode *root, INode *except)
{
	collect(root, except);
}

std::string NodeNames::take(std::string wanted, size_t maxLength)
{
	if (wanted.empty())
		wanted = "Node";
	std::string name = wanted;
	for (int n = 1; _Used.count(lower(name)); ++n)
	{
		char suffix[16];
		std::snprintf(suffix, sizeof(suffix), "%02d", n);
		const size_t digits = std::strlen(suffix);
		// Built from wanted each time, so suffixes don't pile up: with maxLength 4, a taken
		// "Boxes" tries "Bo01", then "Bo02". A wanted name that is free is returned uncut, even
		// past maxLength.
		name = cut(wanted, maxLength > digits ? maxLength - digits : 0) + suffix;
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

bool anotherNodeBears(INode *root, INode *except, const std::string &name)
{
	for (int i = 0; i < root->NumberOfChildren(); ++i)
	{
		INode *child = root->GetChildNode(i);
		// An excepted node is skipped by name only; its children are still searched.
		if ((child != except && strcasecmp(child->GetName(), name.c_str()) == 0) ||
		    anotherNodeBears(child, except, name))
			return true;
	}
	return false;
}

std::string fileNameForm(std::string text)
{
	// Leading dots would make ".." a folder, or hide the file from a plain listing.
	const size_t leadingDots = std::min(text.find_first_not_of('.'), text.size());
	std::fill_n(text.begin(), leadingDots, '_');
	for (char &c : text)
		if (refusedInFileName(static_cast<unsigned char>(c)))
			c = '_';
	return cut(text, FileNameFormMaxLength);
}
