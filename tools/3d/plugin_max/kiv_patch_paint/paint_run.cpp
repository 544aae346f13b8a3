// The paint run: the host side that gathers, holds and writes back, and the engine side that shows the window.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_run.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/driver_loader.h"
#include "kiv/3d/kivu.h"
#include "kiv/3d/landscape/landscape_model.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/zone_corner_smoother.h"
#include "kiv/3d/light/driver_light.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/event_3d_mouse_listener.h"
#include "kiv/3d/scene/shape_store.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/events.h"
#include "kiv/misc/file_stream.h"
#include "platform/max/command_mode.h"
#include "platform/max/hold.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/patch_mesh.h"
#include "platform/windows/message_box.h"
#include "platform/windows/module.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_brush.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_colour.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_data.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_modifier.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_mouse.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_preview.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_settings.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_undo.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_utilities.h"
#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <memory>

namespace KV3D
{

// `EPM_PaintCMode::paint` fills the bank and the tile-set list before it calls the painter.
// `paintInWindow` then assigns the bank to the terrain, and `preloadPaintTiles` uses the set list
// as indices into it, so the two must be loaded as a pair.
CTerrainTileBank PaintBank;
std::vector<sint> PaintTileSets;
CPaintLevelDesign PaintLevelDesign;

namespace
{

constexpr const char *ModuleName = "kivpaintpatch.dlm";
constexpr uint16 WindowWidth = 800;
constexpr uint16 WindowHeight = 600;
constexpr float TileNearDistance = 1000.f;
// In radians: 5 * pi / 12 is about 1.309, which is 75 degrees.
constexpr float FieldOfView = 5.f * 3.14159265358979f / 12.f;
// Matches the window's shape, 800 / 600 being about 1.33. Changing the window size means changing
// this too, or the picture is stretched.
constexpr float AspectRatio = 1.33f;
constexpr float NearPlane = 0.1f;
constexpr float FarPlane = 1000.f;
constexpr uint32 EscapeKey = 27;
/// Every part of an object, as the change message at the end of a run announces them.
constexpr PartID AllParts = 0x800037FF;
/// The host's normal redraw.
constexpr DWORD NormalRedraw = 8;

// The same table drives both the registration in `paintInWindow` and the removal in
// `COpenWindow::close`, so an event kind added here is also taken back.
const KVMISC::CClassId PaintingEvents[] = {EventMouseMoveId,   EventMouseDownId,     EventMouseUpId,
                                           EventMouseDblClkId, EventDestroyWindowId, EventKeyDownId};

/// The C run-time's numbers are written and read with a point for the whole entry; the default comes back on
/// every way out.
class CEnglishNumbers
{
public:
	CEnglishNumbers()
	{
		// `setlocale` returns null and changes nothing when it does not know the name, so the
		// standard "C" locale, which also uses a point, takes over. The setting belongs to the
		// whole process, not just to this code.
		if (!std::setlocale(LC_NUMERIC, "English"))
			std::setlocale(LC_NUMERIC, "C");
	}
	~CEnglishNumbers() { std::setlocale(LC_NUMERIC, ""); }
	// A copy would reset the locale when it is destroyed, while the entry is still running.
	CEnglishNumbers(const CEnglishNumbers &) = delete;
	CEnglishNumbers &operator=(const CEnglishNumbers &) = delete;
};

PaintPatchData *dataOf(ModContext *mc)
{
	return mc ? static_cast<PaintPatchData *>(mc->localData) : nullptr;
}

bool paintable(const PaintedObject &object)
{
	// Objects that fail this test keep their place in the list, so indices and zone ids do not
	// shift; each loop over the objects has to skip them itself.
	return object.paintData && object.mesh && object.tpatch;
}

/// A patch one tile wide or high makes a zone the live landscape cannot tessellate.
bool hasThinPatch(CTiledPatchMesh &tpatch)
{
	for (uint p = 0; p < tpatch.getUIPatchSize(); p++)
	{
		const CUIPatch &patch = tpatch.getUIPatch(sint(p));
		// The fields are exponents of two: 0 means one tile along that side, 1 means two, 2 means
		// four.
		if (patch.NbTilesUExp == 0 || patch.NbTilesVExp == 0)
			return true;
	}
	return false;
}

/// The engine camera matrix of the host viewport: the viewport looks down its -z with y up, the engine's camera
/// looks along its y with z up.
CMatrix cameraMatrix(const Matrix3 &affine)
{
	// The host's affine matrix goes from world to view, so its inverse places the viewport's
	// camera in the world.
	const Matrix3 viewToWorld = Inverse(affine);
	// Points are row vectors here, so each row tells where an axis goes. After the inversion, row
	// 1 is (0, 0, -1), sending the engine's y to the view's -z, and row 2 is (0, 1, 0), sending
	// the engine's z to the view's y.
	const Matrix3 engineToView =
	    Inverse(Matrix3(Point3(1.f, 0.f, 0.f), Point3(0.f, 0.f, 1.f), Point3(0.f, -1.f, 0.f), Point3(0.f, 0.f, 0.f)));
	// With row vectors the left matrix acts first: engine axes to view axes, then view to world.
	// Swapping the factors would give a wrong camera.
	const Matrix3 c = engineToView * viewToWorld;
	const auto v = [](const Point3 &p) { return CVector(p.x, p.y, p.z); };
	CMatrix m;
	// Rows 0 to 2 of the product are the camera's axes in world space, and row 3 is its position.
	m.setRotationAxes(v(c.GetRow(0)), v(c.GetRow(1)), v(c.GetRow(2)));
	m.setTranslation(v(c.GetRow(3)));
	return m;
}

void addSceneMeshes(Interface *ip, TimeValue t, CSceneExporter &exporter, CLandscapeModel &landscape)
{
	INode *root = ip->GetRootNode();
	// Only the direct children of the root are visited; a mesh linked under another node is not
	// added by this loop.
	for (int i = 0; i < root->NumberOfChildren(); i++)
	{
		INode *node = root->GetChildNode(i);
		if (isTpoNode(node, t) || !CSceneExporter::canExportAsMesh(node, t, true))
			continue;
		IShape *shape = exporter.makeShape(node, t, nullptr, false);
		if (!shape)
			continue;
		const std::string name = node->GetName();
		// The shape must be in the store under the node's name before `createInstance` is called,
		// since the instance is asked for by that name.
		CKIVU::ShapeStore->add(name, shape);
		// Linking the instance to the landscape in the clip traversal makes its visibility pass go
		// through the landscape model.
		if (CTransform *instance = CKIVU::Scene.createInstance(name))
			CKIVU::Scene.getClipTrav()->link(&landscape, instance);
	}
	IDriver *driver = CKIVU::Driver;
	driver->setGlobalAmbient(exporter.sceneAmbientColor(t));
	std::vector<CDriverLight> lights;
	exporter.collectDriverLights(lights, t, root);
	for (uint i = 0; i < lights.size(); i++)
		driver->setDriverLight(i, lights[i]);
}

void buildZones(EPM_PaintParams &params, Interface *ip, CLandscapeModel &landscape)
{
	std::vector<PaintedObject> &objects = *params.meshes;
	for (size_t i = 0; i < objects.size(); i++)
	{
		PaintedObject &object = objects[i];
		if (!paintable(object))
			continue;
		// The file is read again for each paintable object. A failed read falls back to the
		// defaults, a cell size of 100 and a snap of 1, rather than to what an earlier read left.
		if (!loadZorovividaConfig(PaintLevelDesign, ip))
			PaintLevelDesign = CPaintLevelDesign();
		CTerrainZone zone;
		// The object's index becomes the zone id, which is how `ModifiedPatchSet` and the painter
		// get from an object to its zone. Skipped objects leave gaps: if object 1 is not
		// paintable, the zones are 0 and 2.
		bool built = object.tpatch->makeZone(object.node, *object.mesh, zone, object.symmetrisation, sint(i),
		                                     PaintLevelDesign.cellSize, PaintLevelDesign.snap);
		// A zone with a patch one tile across is not shown: the object can still be painted, without preview.
		built = built && !hasThinPatch(*object.tpatch);
		if (built)
		{
			// Corners are smoothed before the insertion, so the landscape receives the finished
			// zone.
			CZoneCornerSmoother smoother;
			smoother.smoothZoneCorners(&zone, {});
			built = landscape.Landscape.insertZone(zone);
		}
		// One message covers all three failures: building, a thin patch, or insertion. The loop
		// then goes on, so one bad object does not cost the others their preview.
		if (!built)
		{
			char text[512];
			std::snprintf(text, sizeof(text), "Can't bulid the zone named %s", object.node->GetName());
			MessageBox(ip->GetMAXHWnd(), text, "Kiv Painter", MB_OK | MB_ICONEXCLAMATION);
		}
	}
}

/// Takes back, whichever way the painter leaves, what it registered and opened.
struct COpenWindow
{
	CEvent3dMouseListener *mouse3d = nullptr;
	MouseListener *painting = nullptr;
	bool opened = false;

	/// A run that ends by itself closes the window at once, before the rest of the engine goes; one cut short
	/// leaves the driver to the layer's release, which frees whatever of the engine it had opened.
	void close(bool ended)
	{
		// The listeners come off the event server before `CKIVU::release`. Each member is reset
		// once handled, so when the destructor calls this again after a normal end, it finds
		// nothing to do.
		if (mouse3d)
			mouse3d->detachFrom(CKIVU::EventServer);
		mouse3d = nullptr;
		if (ended && opened && CKIVU::Driver)
			CKIVU::Driver->release();
		if (painting)
			for (const KVMISC::CClassId &kind : PaintingEvents)
				CKIVU::EventServer.removeListener(kind, painting);
		painting = nullptr;
		if (opened)
			CKIVU::release();
		opened = false;
	}
	// Reached on an early return or an exception, where the run did not end by itself; hence
	// false.
	~COpenWindow() { close(false); }
};

void paintInWindow(EPM_PaintParams &params)
{
	Interface *ip = params.eproc->ip;
	const TimeValue t = params.time;

	// The viewport is only borrowed: its matrix is copied and it is released at once, before the
	// engine window opens.
	ViewExp *viewport = ip->GetActiveViewport();
	Matrix3 affine;
	viewport->GetAffineTM(affine);
	ip->ReleaseViewport(viewport);

	// A missing or broken "keys.cfg" stops the run here, before the window opens.
	loadKeyConfig();
	loadViewConfig();

	// The listeners outlive the open window, which takes them off the event server as it closes.
	std::unique_ptr<CEvent3dMouseListener> mouse3d;
	std::unique_ptr<MouseListener> painting;
	std::unique_ptr<VertexColorPainter> colorBrush;
	COpenWindow window;
	const CViewportRect viewRect(0.f, 0.f, 1.f, 1.f);
	// Set before `init`, so that a window that fails halfway through opening is still released by
	// the destructor.
	window.opened = true;
	if (!CKIVU::init(WindowWidth, WindowHeight, viewRect, 32, true, nullptr, false))
		return;

	auto *landscape = static_cast<CLandscapeModel *>(CKIVU::Scene.createModel(LandscapeModelId));
	CTerrain &terrain = landscape->Landscape;
	terrain.setTileNearDistance(TileNearDistance);
	// The terrain gets its bank before any zone is built or any tile uploaded, as both steps come
	// later in this function.
	terrain.getTileBank() = PaintBank;
	terrain.enableAutomaticLighting(false);
	terrain.setAutomaticLightDir(LightDirection);
	terrain.buildStaticLightTable(LightDiffuse, LightAmbiant, LightMultiply);

	CSceneExporter exporter(true, true, true, ip, "Kiv Patch Painter", nullptr);
	// The scene's other meshes are shown only when the modifier asks for them; painting does not
	// depend on them.
	if (params.mod->meshes)
		addSceneMeshes(ip, t, exporter, *landscape);

	CCamera *camera = CKIVU::Scene.getCam();
	camera->setTransformMode(ITransformable::DirectMatrix);
	camera->setMatrix(cameraMatrix(affine));
	camera->setFieldOfView(FieldOfView, AspectRatio, NearPlane, FarPlane);

	buildZones(params, ip, *landscape);
	terrain._RefineNeeded = true;

	// The undo stack is optional: without painter resources the brush gets null. The tile tables
	// belong to `eproc` and outlive the brush.
	colorBrush = std::make_unique<VertexColorPainter>(
	    &terrain, PainterResources ? PainterResources->undoStack.get() : nullptr, &params.eproc->tiles);
	// Built before the painting listener, whose constructor takes its pointer.
	mouse3d = std::make_unique<CEvent3dMouseListener>();
	painting =
	    std::make_unique<MouseListener>(ip, camera, viewRect, params.mod, params.eproc, &terrain, &CKIVU::AsyncListener,
	                                    mouse3d.get(), params.meshes, t, colorBrush.get());
	for (const KVMISC::CClassId &kind : PaintingEvents)
		CKIVU::EventServer.addListener(kind, painting.get());
	window.painting = painting.get();
	// The 3D mouse needs the camera's matrix and frustum, so this has to follow the camera set-up
	// above. It is attached to the event server only once fully configured.
	mouse3d->setViewMatrix(camera->getMatrix());
	mouse3d->setFrustum(camera->getFrustum());
	mouse3d->setViewport(viewRect);
	mouse3d->setPivot(params.pivot);
	mouse3d->setMode(1);
	mouse3d->attachTo(CKIVU::EventServer);
	window.mouse3d = mouse3d.get();

	if (params.mod->preloadTiles)
		preloadPaintTiles(terrain, CKIVU::Driver);

	std::vector<CLightInfo> lights;
	collectLights(lights, *ip, t);
	addPreviewLights(lights, terrain, CKIVU::Scene);

	// Events are pumped before each frame, so a frame shows the input that came before it. The
	// test is at the end, so at least one frame is drawn.
	do
	{
		CKIVU::EventServer.pump();
		paintFrame(CKIVU::Scene, CKIVU::AsyncListener, *mouse3d, *landscape, *CKIVU::Driver, params, *colorBrush);
	} while (!CKIVU::AsyncListener.isKeyPushed(EscapeKey) && painting->running);

	// Closing here with true also releases the driver; left to the destructor, the run would count
	// as cut short.
	window.close(true);
}

} // namespace

void preloadPaintTiles(CTerrain &landscape, IDriver *driver)
{
	CTerrainTileBank &bank = landscape.getTileBank();
	// The range is checked before the cast to `uint16`: -1 would otherwise turn into tile 65535.
	const auto upload = [&](sint32 tile)
	{
		if (tile >= 0 && tile < bank.getTileCount())
			landscape.uploadTileRange(driver, uint16(tile), 1);
	};
	for (const sint set : PaintTileSets)
	{
		// A set index can be out of range for the bank, for example when the bank is empty; such a
		// set is reported by the assertion and skipped.
		const CTileSet *tileSet =
		    set >= 0 && set < bank.getTileSetCount() ? &bank._TileSetVector[size_t(set)] : nullptr;
		kvassertAs(tileSet, "tileSet");
		if (!tileSet)
			continue;
		for (const sint32 tile : tileSet->_Tile128)
			upload(tile);
		for (const sint32 tile : tileSet->_Tile256)
			upload(tile);
		// A transition slot holding -1 has no tile yet.
		for (const CTileTransitionSlot &slot : tileSet->_TileTransition)
			if (slot._Tile != -1)
				upload(slot._Tile);
	}
}

std::string painterFolder()
{
	// Finds the module only if it is already loaded, and takes no reference on it, so there is
	// nothing to free.
	const HMODULE module = GetModuleHandle(ModuleName);
	if (!module)
		return {};
	char path[256];
	const DWORD length = GetModuleFileName(module, path, sizeof(path));
	// A path too long for the buffer is cut and the returned length equals the buffer size, so 256
	// is refused just like 0.
	if (length == 0 || length >= sizeof(path))
		return {};
	const std::string file(path, length);
	const size_t slash = file.find_last_of("/\\");
	// The separator is kept so that callers can append a file name directly:
	// "C:\plugins\kivpaintpatch.dlm" gives "C:\plugins\".
	return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

bool loadZorovividaConfig(CPaintLevelDesign &values, Interface *)
{
	const std::string folder = painterFolder();
	if (folder.empty())
		return false;
	try
	{
		// The reader starts from the caller's values, and they are copied back only after `load`
		// returns. If it throws, the caller's values are unchanged.
		CZorovividaConfig config;
		config.CellSize = values.cellSize;
		config.Snap = values.snap;
		config.ZoneSnapshotRes = values.zoneSnapshotRes;
		config.load(folder + "zorovivida.cfg");
		values.cellSize = config.CellSize;
		values.snap = config.Snap;
		values.zoneSnapshotRes = config.ZoneSnapshotRes;
		return true;
	}
	catch (const KVMISC::Exception &e)
	{
		kverror("Error loading the config file zorovivida.cfg: %s", e.what());
		return false;
	}
}

void loadPaintBank(CTerrainTileBank &bank, const std::string &path)
{
	if (path.empty())
		return;
	KVMISC::CIFile file;
	if (!file.open(path))
	{
		// A named bank that is not there must not pass for an empty one: say so, and keep the bank as it was.
		const std::string text = KVMISC::formatToString("Can't open bank file %s", path.c_str());
		MessageBox(nullptr, text.c_str(), "Error", MB_OK | MB_ICONEXCLAMATION);
		return;
	}
	try
	{
		// The bank is emptied only once the file is open, which is what lets a failed opening
		// leave the old bank in place.
		bank.clear();
		bank.serialize(file);
		bank.rebuildTileXRef();
	}
	catch (const KVMISC::Exception &e)
	{
		MessageBox(nullptr, e.what(), "Error", MB_OK | MB_ICONEXCLAMATION);
		// Half a bank would index past its own tiles: start from an empty one.
		bank = CTerrainTileBank();
		bank.rebuildTileXRef();
	}
	file.close();
}

sint runPainter(EPM_PaintParams *params)
{
	// Ownership is taken before anything can fail, so the parameters are deleted on each way out,
	// exceptions included.
	std::unique_ptr<EPM_PaintParams> owned(params);
	kvassertAs(params->eproc->ip, "pData->eproc->ip");
	try
	{
		// By the time a handler below shows its message, unwinding has already run `COpenWindow`'s
		// destructor, so the engine has been released.
		paintInWindow(*params);
	}
	catch (const EDru &e)
	{
		MessageBox(nullptr, e.what(), "Kiv driver utility", MB_OK | MB_ICONEXCLAMATION);
	}
	catch (const KVMISC::Exception &e)
	{
		MessageBox(nullptr, e.what(), "Kiv Painter", MB_OK | MB_ICONEXCLAMATION);
	}
	// The result is 0 after an error too; callers cannot tell from it whether the run succeeded.
	return 0;
}

void EPM_PaintCMode::paint()
{
	// Declared first so that it covers the bank, the settings and the early return just below.
	const CEnglishNumbers numbers;
	if (!PainterModule.hParams)
		return;
	resetIncompatibleBank();
	kvassertAs(eproc.ip, "eproc.ip");
	IObjParam *ip = eproc.ip;
	PaintPatchMod *mod = pobj;

	const TimeValue t = ip->GetTime();
	ModContextList contexts;
	INodeTab nodes;
	ip->GetModContexts(contexts, nodes);
	// Flags left from before would make the gathering loop skip those objects, so they are cleared
	// first.
	for (int i = 0; i < contexts.Count(); i++)
		if (PaintPatchData *data = dataOf(contexts[i]))
			data->flags &= ~PaintDataDone;

	theHold.Begin();

	// The painted objects: every node of each context's object, with the context's evaluated copy.
	std::vector<PaintContext> painted;
	for (int i = 0; i < contexts.Count(); i++)
	{
		PaintPatchData *data = dataOf(contexts[i]);
		if (!data || (data->flags & PaintDataDone))
			continue;
		PatchMesh *mesh = nullptr;
		CTiledPatchMesh *tpatch = nullptr;
		// The cache gives the evaluated copies for time t. A context lacking either of them is
		// left out of the run.
		data->cache(mod)->get(t, mesh, tpatch);
		if (mesh && tpatch)
			painted.push_back({contexts[i], nodes[i], data, mesh, tpatch});
	}
	auto objects = std::make_unique<std::vector<PaintedObject>>(collectPaintedObjects(painted, ip->GetRootNode()));
	// Clearing before resizing gives each object a fresh entry; resizing alone would keep the last
	// run's contents. Both tables share the object's index.
	eproc.tiles.clear();
	eproc.tiles.resize(objects->size());
	eproc.savedSelections.clear();
	eproc.savedSelections.resize(objects->size());

	for (PaintedObject &object : *objects)
	{
		if (!paintable(object))
			continue;
		PatchMesh &mesh = *object.mesh;
		// The auxiliary fields of vertices, vectors and patches are set to -1 before the tile
		// graph is built, so no values from an earlier use remain in them.
		for (int v = 0; v < mesh.numVerts; v++)
			mesh.verts[v].aux1 = mesh.verts[v].aux2 = -1;
		for (int v = 0; v < mesh.numVecs; v++)
			mesh.vecs[v].aux1 = mesh.vecs[v].aux2 = -1;
		for (int p = 0; p < mesh.numPatches; p++)
			mesh.patches[p].aux1 = mesh.patches[p].aux2 = -1;
		object.paintData->setHasData(t);
		// The restore record goes into the hold before the painter changes anything, so undo
		// returns to the state before the run.
		if (theHold.Holding())
			theHold.Put(new PatchRestore(object.paintData, mod, object.mesh, object.tpatch, ""));
	}

	// Fills the tile tables, the quad tree and the saved selections in one pass, and returns the
	// pivot that the 3D mouse turns about.
	const CVector pivot = buildPaintTiles(*objects, t, eproc.tiles, eproc.quadTree, eproc.savedSelections);

	// The bank comes first because the settings and the list of tile sets are both worked out
	// against it.
	loadPaintBank(PaintBank, readTileBankPath());
	loadPainterSettings(PaintBank);
	PaintTileSets = listTileSets(readTilesetSet(), PaintBank);

	// `runPainter` deletes this block, so `params` must not be used after the call. The object
	// list it points to stays owned here and is still needed for the write-back.
	auto *params = new EPM_PaintParams;
	params->eproc = &eproc;
	params->mod = mod;
	params->pivot = pivot;
	params->time = t;
	params->meshes = objects.get();
	runPainter(params);

	// Runs whether the painter ended normally or after a reported error, so whatever was painted
	// up to then is kept.
	for (size_t i = 0; i < objects->size(); i++)
	{
		PaintedObject &object = (*objects)[i];
		if (!paintable(object))
			continue;
		object.tpatch->_BeingPainted = 0;
		object.paintData->setFinal(*object.mesh, object.tpatch);
		object.paintData->invalidate(0xFF, true);
		// Puts back the patch selection that was set aside when the tile tables were built.
		if (i < eproc.savedSelections.size())
			object.mesh->patchSel = eproc.savedSelections[i];
		object.paintData->flags |= PaintDataDone;
	}

	// Closes the hold opened above, so the whole visit to the window becomes a single undo step.
	theHold.Accept("Patch change");
	for (int i = 0; i < contexts.Count(); i++)
		if (PaintPatchData *data = dataOf(contexts[i]))
			data->flags &= ~PaintDataDone;

	// Sent after the write-back, so that dependents evaluating the modifier find the painted data;
	// the redraw follows for the same reason.
	mod->NotifyDependents(FOREVER, AllParts, REFMSG_CHANGE);
	ip->RedrawViews(t, NormalRedraw);

	savePainterSettings();
	// The tables point into the objects' meshes: they go with them.
	eproc.quadTree.clear();
	eproc.tiles.clear();
}

} // namespace KV3D
