/*
 * Checks the order in which CMeshBlockManager drives a geometry's block operations. A geometry
 * that notes its calls as text is queued with three instances, and one draw must give the exact
 * sequence listed for sorted and unsorted geometries with two passes or none. The sorted flag
 * decides whether the passes or the instances form the outer loop. A second draw on the same
 * manager then shows that nothing stays queued.
 */
#include "kiv/3d/mesh/mesh_block_manager.h"
#include "kiv/misc/aabbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KV3D;

namespace
{

/// Notes every block operation as text: "b", "a<instance>", "p<instance>.<pass>", "e".
class CNotingGeom : public IMeshGeom
{
public:
	CNotingGeom(bool sorted, uint32 passes) : _Sorted(sorted), _Passes(passes) {}

	void prepareInstance(CMeshBaseInstance *) override {}
	void render(IDriver *, CTransformShape *, float, uint32, float) override {}
	void renderSkinned(CTransformShape *, float) override {}
	float getNumTriangles(float) override { return 0; }
	[[nodiscard]] const CAxisBoxExt &getBoundingBox() const override { return _Box; }
	[[nodiscard]] bool canRenderInMeshBlock() const override { return true; }
	[[nodiscard]] bool isSortedPerMaterial() const override { return _Sorted; }
	[[nodiscard]] uint32 getBlockPassCount() const override { return _Passes; }
	void beginBlock(CMeshBlockRenderContext &) override { Calls.push_back("b"); }
	void activateBlockInstance(CMeshBlockRenderContext &, CMeshBaseInstance *, float polygons) override
	{
		// The polygon count stands for the instance, whose pointer cannot be dereferenced here.
		// Whole counts survive the cast to int, so 3.f is noted as "a3".
		Calls.push_back("a" + std::to_string(int(polygons)));
	}
	void renderBlockPass(CMeshBlockRenderContext &, CMeshBaseInstance *, float polygons, uint32 pass) override
	{
		Calls.push_back("p" + std::to_string(int(polygons)) + "." + std::to_string(pass));
	}
	void endBlock(CMeshBlockRenderContext &) override { Calls.push_back("e"); }
	void serialize(IStream &) override {}
	std::string getClassName() override { return "CNotingGeom"; }

	std::vector<std::string> Calls;

private:
	bool _Sorted;
	uint32 _Passes;
	CAxisBoxExt _Box;
};

} // namespace

TEST(MeshBlockManager, DrawsInstancesPassByPassOrPassesInstanceByInstance)
{
	using V = std::vector<std::string>;
	const struct
	{
		bool sorted;
		uint32 passes;
		V calls;
	} cases[] = {
	    // The instances come from the last queued to the first; the polygon count names them here.
	    {false, 2, V{"b", "a3", "p3.0", "p3.1", "a2", "p2.0", "p2.1", "a1", "p1.0", "p1.1", "e"}},
	    {true, 2, V{"b", "a3", "p3.0", "a2", "p2.0", "a1", "p1.0", "a3", "p3.1", "a2", "p2.1", "a1", "p1.1", "e"}},
	    {true, 0, V{"b", "e"}},
	    {false, 0, V{"b", "a3", "a2", "a1", "e"}},
	};
	// Stand-ins for the scene, the traversal and the instances: the manager only hands their addresses on.
	alignas(8) static char stand[4][8];
	for (const auto &[sorted, passes, calls] : cases)
	{
		CMeshBlockManager manager;
		CNotingGeom geom(sorted, passes);
		// Counting from 1 gives instance i both the address stand[i] and the polygon count i, and
		// leaves stand[0] for the driver, the scene and the traversal.
		for (int i = 1; i <= 3; ++i)
			manager.queueInstance(&geom, reinterpret_cast<CMeshBaseInstance *>(stand[i]), float(i));
		manager.drawQueues(reinterpret_cast<IDriver *>(stand[0]), reinterpret_cast<CScene *>(stand[0]),
		                   reinterpret_cast<CRenderTrav *>(stand[0]));
		EXPECT_EQ(geom.Calls, calls) << sorted << passes;
		// The queues are empty afterwards, and a flush of nothing draws nothing.
		EXPECT_TRUE(manager.getHeapBlock(0).QueuedInstances.empty());
		// The notes of the first draw must go, or the emptiness check below would see them instead
		// of what the second draw adds.
		geom.Calls.clear();
		manager.drawQueues(reinterpret_cast<IDriver *>(stand[0]), reinterpret_cast<CScene *>(stand[0]),
		                   reinterpret_cast<CRenderTrav *>(stand[0]));
		EXPECT_TRUE(geom.Calls.empty());
	}
}
