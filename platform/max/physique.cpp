/*
 * Shows the bone links stored in a `SkinBinding` context to exporters, and lets set-up tools write
 * those links and the bind transforms. An exporter asks `GetInterface` for the export interface,
 * takes a context view for a node, and asks that view for vertices. A vertex view copies its links
 * when it is made, so later binding edits don't reach it, while the context view refers to the
 * live modifier and its data and must not outlive them.
 */
#include "platform/max/physique.h"

#include "platform/max/host_class_desc.h"
#include "platform/max/inode.h"

#include <memory>
#include <vector>

namespace
{

HostClassDesc physiqueDesc("Physique", "Physique", OSM_CLASS_ID, PHYSIQUE_CLASS_ID,
                           []() -> void * { return new PhysiqueMod; });

/// A vertex as the export interface shows it: its links copied out of the context, with their offsets.
class VertexView : public IPhyBlendedRigidVertex, public IPhyRigidVertex
{
public:
	struct Link
	{
		INode *node = nullptr;
		float weight = 0.0f;
	};

	VertexView(std::vector<Link> links, bool blended) : _Links(std::move(links)), _Blended(blended) {}

	int GetVertexType() override { return _Blended ? RIGID_BLENDED_TYPE : RIGID_TYPE; }
	INode *GetNode() override { return _Links.empty() ? nullptr : _Links.front().node; }
	int GetNumberNodes() override { return int(_Links.size()); }
	INode *GetNode(int i) override { return valid(i) ? _Links[size_t(i)].node : nullptr; }
	float GetWeight(int i) override { return valid(i) ? _Links[size_t(i)].weight : 0.0f; }

	/// The interface of the vertex's type.
	IPhyVertexExport *exported()
	{
		// Both bases carry an `IPhyVertexExport` of their own, so a direct upcast would be
		// ambiguous. The cast goes through the base that matches `GetVertexType`, because a caller
		// casts back down by that type.
		return _Blended ? static_cast<IPhyVertexExport *>(static_cast<IPhyBlendedRigidVertex *>(this))
		                : static_cast<IPhyVertexExport *>(static_cast<IPhyRigidVertex *>(this));
	}

private:
	bool valid(int i) const { return i >= 0 && size_t(i) < _Links.size(); }

	std::vector<Link> _Links;
	bool _Blended;
};

class ContextView : public IPhyContextExport
{
public:
	ContextView(PhysiqueMod &mod, SkinBinding::Context &data) : _Mod(mod), _Data(data) {}
	~ContextView() override
	{
		// Vertices that the caller never released are freed here, so their interfaces die with the
		// context.
		for (auto &[exported, view] : _Vertices)
			delete view;
	}

	int GetNumberVertices() override { return int(_Data.points.size()); }

	IPhyVertexExport *GetVertexInterface(int i) override
	{
		// A vertex without links gives null, just as an index out of range does.
		if (i < 0 || size_t(i) >= _Data.points.size() || _Data.points[size_t(i)].empty())
			return nullptr;
		const std::vector<SkinBinding::Influence> &point = _Data.points[size_t(i)];
		std::vector<VertexView::Link> links;
		for (const SkinBinding::Influence &influence : point)
			links.push_back(VertexView::Link{_Mod.bone(influence.bone), influence.weight});
		// Collapses several links to one: weights 0.2, 0.5 and 0.3 leave the second bone with
		// weight 1. On a tie the earlier link stays.
		if (!_Blending && links.size() > 1)
		{
			size_t heaviest = 0;
			for (size_t l = 1; l < links.size(); ++l)
				if (links[l].weight > links[heaviest].weight)
					heaviest = l;
			links = {links[heaviest]};
			links.front().weight = 1.0f;
		}
		const bool blended = links.size() > 1;
		auto *view = new VertexView(std::move(links), blended);
		IPhyVertexExport *exported = view->exported();
		// The exported pointer is kept beside its view, since release gets the first and must
		// delete the second.
		_Vertices.emplace_back(exported, view);
		return exported;
	}

	void ReleaseVertexInterface(IPhyVertexExport *vertex) override
	{
		// A pointer that isn't in the list, such as one released before, is ignored.
		for (auto it = _Vertices.begin(); it != _Vertices.end(); ++it)
			if (it->first == vertex)
			{
				delete it->second;
				_Vertices.erase(it);
				return;
			}
	}

	void ConvertToRigid(BOOL) override {}
	// Affects vertices fetched from now on; views already handed out keep their type.
	void AllowBlending(BOOL flag) override { _Blending = flag != FALSE; }

private:
	PhysiqueMod &_Mod;
	SkinBinding::Context &_Data;
	bool _Blending = true;
	std::vector<std::pair<IPhyVertexExport *, VertexView *>> _Vertices;
};

} // namespace

void *PhysiqueMod::GetInterface(ULONG id)
{
	// The cast fixes which base the untyped pointer addresses; the caller must cast it back to
	// `IPhysiqueExport`.
	if (id == I_PHYINTERFACE)
		return static_cast<IPhysiqueExport *>(this);
	return SkinBinding::GetInterface(id);
}

RefTargetHandle PhysiqueMod::Clone(RemapDir &remap)
{
	auto *copy = new PhysiqueMod;
	cloneInto(copy, remap);
	return copy;
}

IPhyContextExport *PhysiqueMod::GetContextInterface(INode *node)
{
	Context *data = context(node, false);
	return data ? new ContextView(*this, *data) : nullptr;
}

void PhysiqueMod::ReleaseContextInterface(IPhyContextExport *context)
{
	delete context;
}

int PhysiqueMod::GetInitNodeTM(INode *node, Matrix3 &initNodeTM)
{
	// For a node that is no bone, `initNodeTM` is left as it was.
	const int index = findBone(node);
	if (index < 0)
		return NODE_NOT_FOUND;
	initNodeTM = boneInitTM(index, false);
	return MATRIX_RETURNED;
}

bool PhysiqueMod::linkVertex(INode *skinNode, int vertex, const std::vector<std::pair<INode *, float>> &links)
{
	Context *data = context(skinNode, true);
	if (!data || vertex < 0)
		return false;
	// Grows the list up to the vertex: linking vertex 5 when there are 2 points makes 6, and
	// points 2 to 4 stay without links.
	if (size_t(vertex) >= data->points.size())
		data->points.resize(size_t(vertex) + 1);
	std::vector<Influence> &point = data->points[size_t(vertex)];
	// New links replace the old ones. Null bones are skipped and weights are stored as given,
	// without being scaled to a sum of 1.
	point.clear();
	for (const auto &[bone, weight] : links)
		if (bone)
			point.push_back(Influence{addBone(bone), weight});
	return true;
}

void PhysiqueMod::setInitNodeTM(INode *bone, const Matrix3 &tm)
{
	setBoneInitTM(addBone(bone), tm, tm);
}

bool PhysiqueMod::setInitSkinTM(INode *skinNode, const Matrix3 &objectTM)
{
	Context *data = context(skinNode, true);
	if (!data)
		return false;
	data->initObjectTM = objectTM;
	data->initNodeTM = objectTM;
	return true;
}
