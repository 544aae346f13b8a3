/*
 * Builds a quadtree of height ranges over a square in x and y, and finds the leaf under a
 * position. setup() fixes the square and the depth, addPoint() then grows nodes only where points
 * fall, and reduce() can afterwards fold subtrees that are flat enough into single leaves. Each
 * branch widens its own range as a point passes down through it, so reduce() can judge it without
 * visiting its children. findLeaf() descends quarter by quarter and returns null where the tree
 * has no node.
 */
#include "kiv/collision/surface_quad.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/stream.h"

namespace KVCOLL
{

namespace
{

constexpr float HugeHeight = std::numeric_limits<float>::max();
/// Boxes of the tree span every height a surface can have.
constexpr float BoxHalfDepth = 10000.f;

enum TChildType : uint8
{
	// These values go into the stream as child tags, so renumbering them would make saved trees
	// unreadable.
	EmptyChild = 0,
	LeafChild = 1,
	BranchChild = 2,
};

/// A node of the given kind that covers quarter q of parent, with no height yet.
std::unique_ptr<IQuadNode> makeQuarter(const IQuadNode &parent, uint q, bool leaf)
{
	std::unique_ptr<IQuadNode> child;
	if (leaf)
		child = std::make_unique<CQuadLeaf>();
	else
		child = std::make_unique<CQuadBranch>();
	child->_Depth = static_cast<uint8>(parent._Depth - 1);
	child->_ThicknessLimit = parent._ThicknessLimit;
	child->_HalfWidth = parent._HalfWidth * 0.5f;
	// Quarters run round the centre from the low corner: 0 is low x and low y, 1 high x, 2 both
	// high, 3 high y. A parent at (0, 0) with half width 8 gives quarter 1 the centre (4, -4) and
	// half width 4.
	const bool upperX = q == 1 || q == 2;
	const bool upperY = q == 2 || q == 3;
	child->_CentreX = parent._CentreX + (upperX ? child->_HalfWidth : -child->_HalfWidth);
	child->_CentreY = parent._CentreY + (upperY ? child->_HalfWidth : -child->_HalfWidth);
	// The inverted range lets the first point set both limits; until then isConsistent() fails.
	child->_LowHeight = HugeHeight;
	child->_HighHeight = -HugeHeight;
	return child;
}

/// A leaf that holds the same seven values as the node.
std::unique_ptr<IQuadNode> leafCopyOf(const IQuadNode &node)
{
	auto leaf = std::make_unique<CQuadLeaf>();
	// Assigns the base part alone, so the children are left behind and _Depth stays that of the
	// folded node.
	static_cast<IQuadNode &>(*leaf) = node;
	return leaf;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------

void IQuadNode::addPoint(const CVector &point)
{
	_LowHeight = std::min(_LowHeight, point.z);
	_HighHeight = std::max(_HighHeight, point.z);
}

CAxisBox IQuadNode::getBBox() const
{
	return CAxisBox(CVector(_CentreX, _CentreY, 0.f), CVector(_HalfWidth, _HalfWidth, BoxHalfDepth));
}

void IQuadNode::shift(const CVector &v)
{
	_CentreX += v.x;
	_CentreY += v.y;
	_LowHeight += v.z;
	_HighHeight += v.z;
}

bool IQuadNode::isConsistent() const
{
	return _HighHeight >= _LowHeight;
}

void IQuadNode::serialize(IStream &stream)
{
	stream.serialize(_LowHeight, _HighHeight, _Depth, _ThicknessLimit);
	stream.serialize(_CentreX, _CentreY, _HalfWidth);
}

const IQuadNode *CQuadLeaf::childAt(uint index) const
{
	reportError("Can't access child %d on the leaf!", index);
	return nullptr;
}

bool CQuadLeaf::isConsistent() const
{
	// A leaf at depth 1 cannot be split further and may have any spread. One higher up comes from
	// folding, so it must respect the limit.
	return IQuadNode::isConsistent() && (_Depth == 1 || spread() <= _ThicknessLimit);
}

// ---------------------------------------------------------------------------------------------------------------------

CQuadBranch::CQuadBranch(const CQuadBranch &other) : IQuadNode(other)
{
	for (uint q = 0; q < 4; ++q)
		if (other._Quarters[q])
			_Quarters[q] = other._Quarters[q]->clone();
}

const IQuadNode *CQuadBranch::childAt(uint index) const
{
	if (index > 3)
	{
		reportError("Can't access child %d on the branch", index);
		return nullptr;
	}
	return _Quarters[index].get();
}

void CQuadBranch::addPoint(const CVector &point)
{
	IQuadNode::addPoint(point);
	const uint q = quarterOf(point.x, point.y);
	// Depth counts down to 1 at the leaves: with maxLevel 3 and half width 8, the root has depth
	// 3, its child branches depth 2 and half width 4, and their leaves depth 1 and half width 2.
	if (!_Quarters[q])
		_Quarters[q] = makeQuarter(*this, q, _Depth <= 2);
	_Quarters[q]->addPoint(point);
}

void CQuadBranch::shift(const CVector &v)
{
	IQuadNode::shift(v);
	// Children store absolute centres and heights, so they have to move along with their parent.
	for (auto &quarter : _Quarters)
		if (quarter)
			quarter->shift(v);
}

bool CQuadBranch::isConsistent() const
{
	if (!IQuadNode::isConsistent())
		return false;
	for (const auto &quarter : _Quarters)
		if (quarter && !quarter->isConsistent())
			return false;
	return true;
}

void CQuadBranch::serialize(IStream &stream)
{
	IQuadNode::serialize(stream);
	for (auto &quarter : _Quarters)
	{
		// An empty quarter is written as its tag alone. On reading, the tag must come first,
		// because it decides which class is created to read the data that follows.
		uint8 type = EmptyChild;
		if (!stream.isReading() && quarter)
			type = quarter->isLeafNode() ? LeafChild : BranchChild;
		stream.serialize(type);
		if (stream.isReading())
		{
			quarter.reset();
			if (type == LeafChild)
				quarter = std::make_unique<CQuadLeaf>();
			else if (type == BranchChild)
				quarter = std::make_unique<CQuadBranch>();
			else if (type != EmptyChild)
				reportError("While serializing (read) CQuadBranch: unknown child type");
		}
		if (quarter)
			quarter->serialize(stream);
	}
}

void CQuadBranch::reduceChildren()
{
	for (auto &quarter : _Quarters)
	{
		if (!quarter || quarter->isLeafNode())
			continue;
		// The copy is complete before the assignment destroys the old subtree. A quarter that is
		// too thick stays a branch and is searched for smaller parts to fold.
		if (quarter->spread() <= _ThicknessLimit)
			quarter = leafCopyOf(*quarter);
		else
			static_cast<CQuadBranch &>(*quarter).reduceChildren();
	}
}

// ---------------------------------------------------------------------------------------------------------------------

CSurfaceQuad::CSurfaceQuad(const CSurfaceQuad &other)
    : _RootNode(other._RootNode ? other._RootNode->clone() : nullptr), _ThicknessLimit(other._ThicknessLimit),
      maxLevel(other.maxLevel), _Box(other._Box)
{
}

CSurfaceQuad &CSurfaceQuad::operator=(const CSurfaceQuad &other)
{
	if (this != &other)
	{
		_RootNode = other._RootNode ? other._RootNode->clone() : nullptr;
		_ThicknessLimit = other._ThicknessLimit;
		maxLevel = other.maxLevel;
		_Box = other._Box;
	}
	return *this;
}

void CSurfaceQuad::setup(float thicknessLimit, uint8 maxLevel, const CVector &centre, float halfWidth)
{
	kvassertAs(maxLevel > 0, "maxLevel > 0");
	_RootNode.reset();
	_ThicknessLimit = thicknessLimit;
	this->maxLevel = maxLevel;
	_Box = CAxisBox(centre, CVector(halfWidth, halfWidth, BoxHalfDepth));
}

void CSurfaceQuad::addPoint(const CVector &point)
{
	if (!_Box.include(point))
		return;
	// The root waits for the first accepted point, so a surface without points has none.
	if (!_RootNode)
	{
		if (maxLevel <= 1)
			_RootNode = std::make_unique<CQuadLeaf>();
		else
			_RootNode = std::make_unique<CQuadBranch>();
		_RootNode->_Depth = maxLevel;
		_RootNode->_ThicknessLimit = _ThicknessLimit;
		_RootNode->_CentreX = _Box.Center.x;
		_RootNode->_CentreY = _Box.Center.y;
		_RootNode->_HalfWidth = _Box.HalfSize.x;
		_RootNode->_LowHeight = HugeHeight;
		_RootNode->_HighHeight = -HugeHeight;
	}
	_RootNode->addPoint(point);
}

void CSurfaceQuad::reduce()
{
	if (!_RootNode || _RootNode->isLeafNode())
		return;
	if (_RootNode->spread() <= _ThicknessLimit)
		_RootNode = leafCopyOf(*_RootNode);
	else
		static_cast<CQuadBranch &>(*_RootNode).reduceChildren();
}

const CQuadLeaf *CSurfaceQuad::findLeaf(const CVector &point) const
{
	// Dropping z makes the search depend on x and y only.
	const CVector pos(point.x, point.y, 0.f);
	if (!_RootNode || !_Box.include(pos))
		return nullptr;
	const IQuadNode *node = _RootNode.get();
	while (node && !node->isLeafNode())
	{
		kvassertAs(node->getBBox().include(pos), "node->getBBox().include(pos)");
		const auto &branch = static_cast<const CQuadBranch &>(*node);
		node = branch._Quarters[branch.quarterOf(pos.x, pos.y)].get();
	}
	return static_cast<const CQuadLeaf *>(node);
}

} // namespace KVCOLL
