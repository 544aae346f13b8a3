// The converter's 32 script functions, registered in this order when the module loads. Those over the patch mesh
// and the record are in patch_functions.cpp, those over tiles, the tile bank and zone files in zone_functions.cpp.
// Several of them name another function in their argument count errors, and the edge queries answer 0-based
// indices: scripts have always seen them so.

#include "platform/max/script_primitive.h"

def_visible_primitive(SetTrelkPatchSteps, "SetTrelkPatchSteps");
def_visible_primitive(SetTrelkTileSteps, "SetTrelkTileSteps");
def_visible_primitive(GetTrelkTileCount, "GetTrelkTileCount");
def_visible_primitive(GetTrelkPatchCount, "GetTrelkPatchCount");
def_visible_primitive(GetTrelkSelEdges, "GetTrelkSelEdges");
def_visible_primitive(GetTrelkEdgesVert1, "GetTrelkEdgesVert1");
def_visible_primitive(GetTrelkEdgesVert2, "GetTrelkEdgesVert2");
def_visible_primitive(GetTrelkEdgesVect1, "GetTrelkEdgesVect1");
def_visible_primitive(GetTrelkEdgesVect2, "GetTrelkEdgesVect2");
def_visible_primitive(GetTrelkVertexPos, "GetTrelkVertexPos");
def_visible_primitive(SetTrelkVertexPos, "SetTrelkVertexPos");
def_visible_primitive(GetTrelkVectorPos, "GetTrelkVectorPos");
def_visible_primitive(SetTrelkVectorPos, "SetTrelkVectorPos");
def_visible_primitive(GetTrelkVectorCount, "GetTrelkVectorCount");
def_visible_primitive(GetTrelkVertexCount, "GetTrelkVertexCount");
def_visible_primitive(SetTrelkInteriorMode, "SetTrelkInteriorMode");
def_visible_primitive(TrelkComputeInterior, "TrelkComputeInterior");
def_visible_primitive(SetTrelkTileMode, "SetTrelkTileMode");
def_visible_primitive(GetTrelkSelVertex, "GetTrelkSelVertex");
def_visible_primitive(GetTrelkSelPatch, "GetTrelkSelPatch");
def_visible_primitive(GetTrelkSelTile, "GetTrelkSelTile");
def_visible_primitive(KivGetPatchVertex, "KivGetPatchVertex");
def_visible_primitive(KivAttachPatchMesh, "KivAttachPatchMesh");
def_visible_primitive(KivWeldPatchMesh, "KivWeldPatchMesh");
def_visible_primitive(KivGetTileTileNumber, "KivGetTileTileNumber");
def_visible_primitive(KivGetTileNoiseNumber, "KivGetTileNoiseNumber");
def_visible_primitive(KivSetTileNoiseNumber, "KivSetTileNoiseNumber");
def_visible_primitive(KivLoadBank, "KivLoadBank");
def_visible_primitive(KivGetTileSet, "KivGetTileSet");
def_visible_primitive(KivSetTileBank, "KivSetTileBank");
def_visible_primitive(ExportTrelkZone, "ExportTrelkZone");
def_visible_primitive(KivImportZone, "KivImportZone");
