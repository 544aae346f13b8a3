/// The height quad tree of a surface: over the surface's square, the lowest and highest ground height per cell,
/// refined until a cell's spread is within the thickness limit. The tree owns its nodes; copying a CSurfaceQuad clones
/// the whole tree. Adding a point costs one node per level; a lookup walks one path from the root.
#pragma once

#include "kiv/misc/aabbox.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <limits>
#include <memory>

namespace KVMISC
{
class IStream;
}

namespace KVCOLL
{

using namespace KVMISC;

class IQuadNode
{
public:
	virtual ~IQuadNode() = default;

	virtual bool isLeafNode() const = 0;
	virtual float lowestHeight() const { return _LowHeight; }
	virtual float highestHeight() const { return _HighHeight; }
	virtual uint8 depthLevel() const { return _Depth; }
	/// A leaf has no child; a branch has four quarters. Both report an index they do not hold and answer null.
	virtual const IQuadNode *childAt(uint index) const = 0;
	virtual void addPoint(const CVector &point);
	/// The node's square, 20 km deep.
	virtual CAxisBox getBBox() const;
	virtual void shift(const CVector &v);
	virtual bool isConsistent() const;
	virtual void serialize(IStream &stream);
	/// A deep copy of the node and its subtree.
	virtual std::unique_ptr<IQuadNode> clone() const = 0;

	float spread() const { return _HighHeight - _LowHeight; }

	float _LowHeight = std::numeric_limits<float>::max();
	float _HighHeight = -std::numeric_limits<float>::max();
	float _ThicknessLimit = std::numeric_limits<float>::max();
	/// Levels from this node down to the leaves, itself included.
	uint8 _Depth = 1;
	float _CentreX = 0.f;
	float _CentreY = 0.f;
	float _HalfWidth = 0.f;
};

class CQuadLeaf : public IQuadNode
{
public:
	bool isLeafNode() const override { return true; }
	const IQuadNode *childAt(uint index) const override;
	bool isConsistent() const override;
	std::unique_ptr<IQuadNode> clone() const override { return std::make_unique<CQuadLeaf>(*this); }
};

class CQuadBranch : public IQuadNode
{
public:
	CQuadBranch() = default;
	CQuadBranch(const CQuadBranch &other);

	bool isLeafNode() const override { return false; }
	const IQuadNode *childAt(uint index) const override;
	void addPoint(const CVector &point) override;
	void shift(const CVector &v) override;
	bool isConsistent() const override;
	void serialize(IStream &stream) override;
	std::unique_ptr<IQuadNode> clone() const override { return std::make_unique<CQuadBranch>(*this); }

	/// Replaces every quarter whose spread is within the limit by a leaf, and reduces the quarters that stay branches.
	void reduceChildren();
	/// 0: x and y at most the centre; 1: x above; 2: both above; 3: y above.
	uint quarterOf(float x, float y) const { return x > _CentreX ? (y > _CentreY ? 2 : 1) : (y > _CentreY ? 3 : 0); }

	/// Quarters 0 to 3, null when nothing was added there.
	std::unique_ptr<IQuadNode> _Quarters[4];
};

class CSurfaceQuad
{
public:
	CSurfaceQuad() = default;
	CSurfaceQuad(const CSurfaceQuad &other);
	CSurfaceQuad &operator=(const CSurfaceQuad &other);
	CSurfaceQuad(CSurfaceQuad &&) = default;
	CSurfaceQuad &operator=(CSurfaceQuad &&) = default;

	/// Empties the tree and sets the square that points may fall in (maxLevel above 0).
	void setup(float thicknessLimit, uint8 maxLevel, const CVector &centre, float halfWidth);
	/// Points outside the square are ignored.
	void addPoint(const CVector &point);
	/// Collapses every branch whose height spread is within the thickness limit into a leaf.
	void reduce();
	void reset() { _RootNode.reset(); }
	/// The leaf under the point (its height ignored), or null where no point was added.
	const CQuadLeaf *findLeaf(const CVector &point) const;

	const IQuadNode *getRoot() const { return _RootNode.get(); }
	const CAxisBox &getBBox() const { return _Box; }
	float getThicknessLimit() const { return _ThicknessLimit; }
	uint8 getMaxLevel() const { return maxLevel; }

private:
	std::unique_ptr<IQuadNode> _RootNode;
	float _ThicknessLimit = std::numeric_limits<float>::max();
	uint8 maxLevel = 1;
	CAxisBox _Box;
};

} // namespace KVCOLL
