/// A skeleton weight template (".swt" file): animation channel names of a skeleton's bones, each with the weight
/// that a blend of animations gives that channel. The exporter writes it from the bones the artist marked.
#pragma once

#include "kiv/misc/types.h"

#include <string>
#include <vector>

namespace KVMISC
{
class IStream;
}

class CSkeletonWeightTemplate
{
public:
	struct CElement
	{
		/// A channel: the node name, a point and a value name ("Hip.rotquat").
		std::string Name;
		float Weight = 0.f;

		/// Version 0, the name, the weight.
		void serialize(KVMISC::IStream &f);
	};

	void build(const std::vector<CElement> &elements) { _Elements = elements; }
	[[nodiscard]] const std::vector<CElement> &getElements() const { return _Elements; }

	/// "SKWT", version 0, the elements. Reading replaces the elements; another check word throws
	/// EInvalidDataStream.
	void serialize(KVMISC::IStream &f);

private:
	std::vector<CElement> _Elements;
};
