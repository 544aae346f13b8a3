/// The tile bank utility: a utility panel that loads a tile bank, chooses one of its lands and builds a
/// multi-material with one sub-material per bank tile for the selected terrain patch objects. It leaves the bank's
/// path ("Bank Path") and the land ("Tileset Set") in the registry, where the converter, the exporter and the painter
/// read them.
///
/// One static object, `theTessary`, lives as long as the module; it owns the bank it loaded.
#pragma once

#include "kiv/3d/landscape/tile_bank.h"

#include "platform/max/utility.h"
#include "platform/windows/types.h"

#include <string>

class Tessary : public UtilityObj
{
public:
	Tessary();

	void BeginEditParams(Interface *ip, IUtil *iu) override;
	void EndEditParams(Interface *ip, IUtil *iu) override;
	/// The object is static.
	void DeleteThis() override {}

	/// Reads the bank of path into `Bank`; a failure is shown in a message box. The path is kept either way.
	void loadBank(const std::string &path);
	/// Chooses land index, 0 when the bank has no such land, and stores it as "Tileset Set".
	void selectLand(int index);
	/// Shows the bank and the land on the panel, when it is open.
	void refresh();
	/// Gives the selected patch objects a new multi-material of the bank's tiles; false, with nothing made that
	/// survives, when no selected node is one.
	bool createMaterial();

	/// The page while the panel is open, else null.
	HWND hPanel = nullptr;
	IUtil *iu = nullptr;
	Interface *ip = nullptr;
	int Land = 0;
	KV3D::CTerrainTileBank Bank;
	std::string BankPath;
};

extern Tessary theTessary;

/// Stores the chosen land for the other tile tools; registry failures are silent.
void writeTilesetSet(int index);
