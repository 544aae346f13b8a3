#include "kiv/collision/exterior_mesh.h"

#include "kiv/collision/chain.h"

namespace KVCOLL
{

void CExteriorEdgeMesh::assignEdges(const std::vector<CExteriorEdge> &edges)
{
	_OutlineEdges = edges;
	_EdgeRuns.clear();
	const size_t n = edges.size();
	size_t i = 0;
	while (i + 1 < n)
	{
		COrderedExteriorEdge run;
		run.Start = static_cast<uint32>(i);
		// Two equal start points go neither way: they make a forward run of one edge, so the walk always advances.
		const bool repeated = edges[i + 1].Start == edges[i].Start;
		run.Forward = !isAscending(edges[i + 1].Start, edges[i].Start);
		size_t k = i + 1;
		while (!repeated && k + 1 < n &&
		       (run.Forward ? isAscending(edges[k].Start, edges[k + 1].Start)
		                    : isAscending(edges[k + 1].Start, edges[k].Start)))
			++k;
		run.End = static_cast<uint32>(k);
		_EdgeRuns.push_back(run);
		i = k;
	}
}

} // namespace KVCOLL
