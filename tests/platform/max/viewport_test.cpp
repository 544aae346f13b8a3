#include "platform/max/class_desc.h"
#include "platform/max/command_mode.h"
#include "platform/max/graphics_window.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/mesh.h"
#include "platform/max/object.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace
{

void expectNear(const Point3 &a, const Point3 &b, float eps = 1e-4f)
{
	EXPECT_NEAR(a.x, b.x, eps);
	EXPECT_NEAR(a.y, b.y, eps);
	EXPECT_NEAR(a.z, b.z, eps);
}

} // namespace

TEST(Viewport, SnapPointMeetsTheConstructionPlaneUnderTheMouse)
{
	// A 400 by 300 window. Looking straight down: orthographic over 40 units (0.1 a pixel) from the origin, or in
	// perspective with a field of view of 90 degrees (a focal length of 200 pixels) from 10 units up.
	const Matrix3 raised = TransMatrix(Point3(0, 0, 2));
	const struct
	{
		BOOL perspective;
		BOOL snap;
		const Matrix3 *plane;
		IPoint2 in;
		Point3 point;
		IPoint2 out;
	} cases[] = {
	    // 33 and 32 pixels right of and above the centre.
	    {FALSE, FALSE, nullptr, {233, 118}, {3.3f, 3.2f, 0.f}, {233, 118}},
	    // On a grid of 2 the point goes to (4, 4), 40 pixels from the centre.
	    {FALSE, TRUE, nullptr, {233, 118}, {4.f, 4.f, 0.f}, {240, 110}},
	    // 100 pixels off the centre is half the depth to the side: (5, 5) at 10 below the eye.
	    {TRUE, FALSE, nullptr, {300, 50}, {5.f, 5.f, 0.f}, {300, 50}},
	    // A plane 2 higher is met at 8 below the eye, at (4, 4) of its own space.
	    {TRUE, FALSE, &raised, {300, 50}, {4.f, 4.f, 0.f}, {300, 50}},
	};
	for (const auto &c : cases)
	{
		ViewExp view;
		view.SetAffineTM(c.perspective ? TransMatrix(Point3(0, 0, -10)) : Matrix3());
		view.setProjection(400, 300, c.perspective, c.perspective ? std::numbers::pi_v<float> / 2 : 40.0f);
		view.setSnap(c.snap, 2.0f);
		IPoint2 in = c.in, out;
		Matrix3 plane = c.plane ? *c.plane : Matrix3();
		expectNear(view.SnapPoint(in, out, c.plane ? &plane : nullptr), c.point);
		EXPECT_EQ(out.x, c.out.x);
		EXPECT_EQ(out.y, c.out.y);
	}
}

TEST(GraphicsWindow, MeshRenderDrawsWhatTheSelectionLevelShows)
{
	// Two faces over four vertices; face 1 is hidden, face 0 hides its third edge; vertex 2 is left out of the
	// viewports. Vertices 1 and 2 and edges 0 and 3 (face 1's first) are selected.
	Mesh mesh;
	mesh.setNumVerts(4);
	mesh.setNumFaces(2);
	mesh.faces[0].setVerts(0, 1, 2);
	mesh.faces[0].setEdgeVisFlags(1, 1, 0);
	mesh.faces[1].setVerts(1, 3, 2);
	mesh.faces[1].Hide();
	mesh.vertHide.Set(2);
	mesh.vertSel.Set(1);
	mesh.vertSel.Set(2);
	mesh.edgeSel.Set(0);
	mesh.edgeSel.Set(3);
	const struct
	{
		DWORD level, flags;
		int components;
		std::vector<int> ticks, selectedVerts, selectedEdges;
	} cases[] = {
	    {MESH_OBJECT, DISP_VERTTICKS | DISP_SELVERTS | DISP_SELEDGES, COMP_ALL | COMP_OBJSELECTED, {}, {}, {}},
	    {MESH_VERTEX, DISP_VERTTICKS | DISP_SELVERTS, COMP_ALL | COMP_OBJSELECTED, {0, 1, 3}, {1}, {}},
	    {MESH_VERTEX, DISP_VERTTICKS | DISP_SELVERTS, COMP_ALL, {0, 1, 3}, {}, {}},
	    {MESH_VERTEX, DISP_SELVERTS, COMP_ALL | COMP_OBJSELECTED, {}, {1}, {}},
	    // Edge 3 belongs to the hidden face.
	    {MESH_EDGE, DISP_SELEDGES, COMP_ALL | COMP_OBJSELECTED, {}, {}, {0}},
	};
	for (const auto &c : cases)
	{
		GraphicsWindow gw;
		gw.setTransform(TransMatrix(Point3(1, 2, 3)));
		mesh.selLevel = c.level;
		mesh.dispFlags = c.flags;
		Material material;
		mesh.render(&gw, &material, nullptr, c.components, 1);
		ASSERT_EQ(gw.meshes.size(), 1u);
		const MeshDrawing &drawn = gw.meshes[0];
		EXPECT_EQ(drawn.faces, std::vector<int>{0});
		EXPECT_EQ(drawn.edges, (std::vector<int>{0, 1}));
		EXPECT_EQ(drawn.vertexTicks, c.ticks) << c.level;
		EXPECT_EQ(drawn.selectedVerts, c.selectedVerts) << c.level;
		EXPECT_EQ(drawn.selectedEdges, c.selectedEdges) << c.level;
		EXPECT_EQ(drawn.materials, &material);
		EXPECT_EQ(drawn.transform.GetTrans(), Point3(1, 2, 3));
	}
}

namespace
{

/// A point made by mouse: the first click places it on the snapped construction plane, the second ends it.
class ClickedPoint : public Object
{
public:
	SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
	CreateMouseCallBack *GetCreateMouseCallBack() override { return &_Create; }

private:
	struct Create : CreateMouseCallBack
	{
		int proc(ViewExp *vpt, int msg, int point, int, IPoint2 m, Matrix3 &mat) override
		{
			if (msg == MOUSE_ABORT)
				return CREATE_ABORT;
			if (msg != MOUSE_POINT)
				return CREATE_CONTINUE;
			if (point == 0)
				mat.SetTrans(vpt->SnapPoint(m, m));
			return point == 0 ? CREATE_CONTINUE : CREATE_STOP;
		}
	} _Create;
};

class ClickedPointDesc : public ClassDesc
{
public:
	int IsPublic() override { return 1; }
	void *Create(BOOL) override { return new ClickedPoint; }
	const TCHAR *ClassName() override { return "ClickedPoint"; }
	SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
	Class_ID ClassID() override { return Class_ID(0x51C4, 0x0917); }
	const TCHAR *Category() override { return ""; }
};

} // namespace

TEST(CreationMode, AClickMakesAnObjectThatItsCallbackPlacesAndEnds)
{
	Interface *ip = GetCOREInterface();
	ip->ResetScene();
	ViewExp *view = ip->GetActiveViewport();
	view->SetAffineTM(Matrix3());
	view->setProjection(400, 300, FALSE, 40.0f);
	view->setSnap(FALSE, 1.0f);
	ClickedPointDesc desc;
	ip->beginCreation(&desc);
	ASSERT_EQ(ip->GetCommandMode()->Class(), CREATE_COMMAND);
	int points = 0;
	MouseCallBack *mouse = ip->GetCommandMode()->MouseProc(&points);
	ASSERT_NE(mouse, nullptr);
	INode *root = ip->GetRootNode();
	const HWND window = view->GetHWnd();

	// Moving before the first click makes nothing; the click makes a node at (3.3, 3.2, 0).
	mouse->proc(window, MOUSE_MOVE, 0, 0, IPoint2{233, 118});
	EXPECT_EQ(root->NumberOfChildren(), 0);
	mouse->proc(window, MOUSE_POINT, 0, 0, IPoint2{233, 118});
	ASSERT_EQ(root->NumberOfChildren(), 1);
	INode *first = root->GetChildNode(0);
	expectNear(first->GetNodeTM(0).GetTrans(), Point3(3.3f, 3.2f, 0.f));
	// The second click ends it; the next click starts another, which an abort takes away again.
	mouse->proc(window, MOUSE_POINT, 1, 0, IPoint2{10, 10});
	mouse->proc(window, MOUSE_POINT, 0, 0, IPoint2{200, 150});
	EXPECT_EQ(root->NumberOfChildren(), 2);
	mouse->proc(window, MOUSE_ABORT, 1, 0, IPoint2{200, 150});
	ASSERT_EQ(root->NumberOfChildren(), 1);
	EXPECT_EQ(root->GetChildNode(0), first);
	ip->SetStdCommandMode(CID_OBJMOVE);
	ip->ResetScene();
}
