// The tile bank utility: its descriptor, its page and what the page's controls do.

#include "tessary.h"
#include "resource.h"
#include "rgb_add.h"
#include "tile_material.h"

#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"
#include "tools/3d/plugin_max/shared/module_version.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/file.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/stream.h"
#include "platform/max/class_desc.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"
#include "platform/windows/common_dialogs.h"
#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/message_box.h"
#include "platform/windows/registry.h"
#include "platform/windows/resources.h"

// Constructed while the module loads, before a panel exists. The panel procedure is a plain
// function that gets no object, so it reaches the bank and the land through this global.
Tessary theTessary;

namespace
{

using namespace KV3D;

constexpr const char *TileEditorKey = "Software\\Sorvik\\Obrim\\Mosaiq";
constexpr int FileNameLength = 256;
// Pairs of description and pattern, each ended by a null. The list needs one more null at its end,
// which the string literal adds after the last written one.
const char BankFilter[] = "Trelk bank files (*.bank)\0*.bank\0All Files (*.*)\0*.*\0";

// The name the open-file dialog last gave: empty before the first choice, the last one after.
char BankFileName[FileNameLength];
bool BankFileNameUsed = false;

using KVWIN::CDialogItem;
// The list and the setup button start disabled; refresh() enables them once the bank has a land.
// The combo box's height of 75 includes its dropped list, so it may reach 25 + 75 = 100 although
// the setup button starts at 80. Without CBS_SORT the lands keep the order in which they are
// added.
const CDialogItem PanelItems[] = {
    {IDC_BANK, WC_BUTTON, "Button1", BS_PUSHBUTTON, 5, 5, 95, 14},
    {IDC_LAND, WC_COMBOBOX, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_DISABLED, 5, 25, 95, 75},
    {IDC_SETUP, WC_BUTTON, "Setup material", BS_PUSHBUTTON | WS_DISABLED, 20, 80, 70, 15},
    {IDC_STATIC1, WC_STATIC, "Static", SS_LEFT, 10, 45, 85, 8},
    {IDC_STATIC2, WC_STATIC, "Static", SS_LEFT, 10, 55, 85, 8},
    {IDC_STATIC3, WC_STATIC, "Static", SS_LEFT, 10, 65, 85, 8},
    {IDC_VERSION, WC_STATIC, "Can't load version", SS_CENTER, 10, 100, 85, 8},
};
const KVWIN::CDialogResource
    PanelDialog(IDD_PANEL, {.caption = "", .style = WS_CHILD | WS_VISIBLE, .cx = 108, .cy = 116, .items = PanelItems});

class TessaryClassDesc : public ClassDesc2
{
public:
	int IsPublic() override { return TRUE; }
	// Hands out the one static object instead of a new one, which is why Tessary::DeleteThis does
	// nothing.
	void *Create(BOOL) override { return &theTessary; }
	const TCHAR *ClassName() override { return "Kiv Tile Bank"; }
	SClass_ID SuperClassID() override { return UTILITY_CLASS_ID; }
	// The host tells plug-in classes apart by this pair together with the superclass, so it has to
	// stay unique.
	Class_ID ClassID() override { return Class_ID(0x002301c0, 0x4c156b46); }
	const TCHAR *Category() override { return "Kiv Tools"; }
	const TCHAR *InternalName() override { return "Kiv tile bank utility"; }
	HINSTANCE HInstance() override { return hInstance; }
};

TessaryClassDesc TessaryCD;

void warn(const std::string &text, const char *caption)
{
	MessageBox(nullptr, text.c_str(), caption, MB_OK | MB_ICONEXCLAMATION);
}

/// The bank file's name without folder and extension, as a title: "MYBANK.bank" shows "Mybank".
std::string bankTitle(const std::string &path)
{
	std::string title = KVMISC::CFile::getFilenameWithoutExtension(path);
	for (size_t i = 0; i < title.size(); ++i)
	{
		const char c = title[i];
		// Only ASCII letters change, whatever the locale: a leading 'm' becomes 109 - 97 + 65 =
		// 77, 'M'. Digits, signs and other bytes pass through.
		if (i == 0)
			title[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
		else
			title[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
	}
	return title;
}

/// Asks for a bank file; true with BankFileName filled when the user chose one.
bool chooseBankFile()
{
	if (!BankFileNameUsed)
	{
		// The dialog takes the buffer's content as its starting name, so it is emptied only before
		// the first use; later calls offer the last choice again.
		BankFileName[0] = 0;
		BankFileNameUsed = true;
	}
	OPENFILENAME ofn;
	ofn.hwndOwner = nullptr;
	ofn.lpstrFilter = BankFilter;
	ofn.lpstrFile = BankFileName;
	ofn.nMaxFile = FileNameLength;
	ofn.lpstrTitle = "Choose a bank file";
	ofn.Flags = OFN_FILEMUSTEXIST | OFN_ENABLESIZING;
	return GetOpenFileName(&ofn);
}

/// A bitmap map of one of the tile's images, showing its colours as they are and opaque.
BitmapTex *newTileBitmap(const std::string &path)
{
	BitmapTex *bitmap = NewDefaultBitmapTex();
	bitmap->SetAlphaSource(ALPHA_NONE);
	bitmap->SetAlphaAsMono(FALSE);
	bitmap->SetAlphaAsRGB(FALSE);
	bitmap->SetMapName(path.c_str());
	return bitmap;
}

StdMat2 *newTileMaterial(const char *name, const Color &diffuse, TimeValue t)
{
	StdMat2 *material = NewDefaultStdMat();
	material->SetDiffuse(diffuse, t);
	material->SetAmbient(Color(0.0f, 0.0f, 0.0f), t);
	material->SetName(name);
	material->SetShininess(0.0f, t);
	material->SetSpecular(Color(0.0f, 0.0f, 0.0f), t);
	return material;
}

/// The material of a tile in use: its diffuse image plus its additive image; null when it names neither.
Mtl *makeTileMaterial(const CBankTile &tile, const std::string &folder, TimeValue t)
{
	StdMat2 *material = newTileMaterial("Trelk Tile", Color(1.0f, 1.0f, 1.0f), t);
	const std::string &diffuse = tile._BitmapName[CBankTile::Diffuse];
	const std::string &additive = tile._BitmapName[CBankTile::Additive];
	if (diffuse.empty() && additive.empty())
	{
		// The material is made before the names are checked, so this early return has to delete
		// it; nothing refers to it yet.
		material->DeleteThis();
		return nullptr;
	}
	// Create gives a void pointer, so the cast is unchecked and relies on the descriptor making a
	// texture map.
	auto *sum = static_cast<Texmap *>(GetRGBAddDesc()->Create(FALSE));
	material->SetSubTexmap(ID_DI, sum);
	if (!diffuse.empty())
	{
		// Folder and name are joined as they are, so the folder has to end with a separator:
		// "D:/bank/" + "rock.tga".
		BitmapTex *bitmap = newTileBitmap(folder + diffuse);
		sum->SetSubTexmap(0, bitmap);
		// The viewports show the diffuse image.
		material->SetActiveTexmap(bitmap);
		material->SetMtlFlag(MTL_TEX_DISPLAY_ENABLED);
		bitmap->ActivateTexDisplay(TRUE);
		material->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
	}
	// For a tile with only an additive image slot 0 stays empty, and no viewport display is set
	// up, since that belongs to the diffuse bitmap.
	if (!additive.empty())
		sum->SetSubTexmap(1, newTileBitmap(folder + additive));
	return material;
}

INT_PTR tessaryPanelProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
	switch (msg)
	{
	case WM_INITDIALOG:
		SetDlgItemText(hWnd, IDC_VERSION, KV3D::moduleVersionText("kivtileutility.dlu").c_str());
		return TRUE;
	case WM_DESTROY: return TRUE;
	case WM_COMMAND:
		switch (LOWORD(wParam))
		{
		case IDC_BANK:
			if (chooseBankFile())
			{
				// The order matters: the load changes the bank, selectLand brings Land into its
				// range and refresh shows both. All three run even when the load fails, since
				// loadBank reports failure only to the user.
				theTessary.loadBank(BankFileName);
				// The land chosen before may not exist in this bank.
				theTessary.selectLand(theTessary.Land);
				theTessary.refresh();
			}
			break;
		case IDC_LAND:
			if (HIWORD(wParam) == CBN_SELCHANGE)
			{
				// The list is filled in the order of _LandVector and not sorted, so its position
				// is the land index. CB_GETCURSEL gives -1 when nothing is selected.
				const int nCur = int(SendDlgItemMessage(hWnd, IDC_LAND, CB_GETCURSEL, 0, 0));
				kvassertAs(nCur >= 0, "nCur>=0");
				kvassertAs(nCur < theTessary.Bank.getLandCount(), "nCur<theTessary.Bank.getLandCount()");
				theTessary.selectLand(nCur);
				theTessary.refresh();
			}
			break;
		case IDC_SETUP:
			if (!theTessary.createMaterial())
				warn("Select some kiv patch object..", "Trelk tile");
			break;
		default: break;
		}
		return TRUE;
	case WM_MOUSEMOVE:
	case WM_LBUTTONDOWN:
	case WM_LBUTTONUP:
		// Passing the mouse on lets the user scroll the panel by dragging the page. The interface
		// is null once EndEditParams has begun.
		if (theTessary.ip)
			theTessary.ip->RollupMouseMessage(hWnd, msg, wParam, lParam);
		return TRUE;
	default: return FALSE;
	}
}

} // namespace

ClassDesc *GetTessaryDesc()
{
	return &TessaryCD;
}

Tessary::Tessary()
{
	Bank.clear();
	// hPanel is still null here, so this returns without touching a window.
	refresh();
}

void Tessary::BeginEditParams(Interface *ip, IUtil *iu)
{
	this->ip = ip;
	this->iu = iu;
	hPanel = ip->AddRollupPage(hInstance, MAKEINTRESOURCE(IDD_PANEL), tessaryPanelProc, loadResourceString(IDS_PARAMS),
	                           0, 0, ROLLUP_CAT_STANDARD);
	// WM_INITDIALOG arrives inside AddRollupPage, before hPanel is set, so the page can be filled
	// only now.
	refresh();
}

void Tessary::EndEditParams(Interface *ip, IUtil *)
{
	this->ip = nullptr;
	iu = nullptr;
	// This is the parameter, not the member of the same name, which is already null. hPanel is
	// cleared after the page is gone, so a later refresh() skips the window work.
	ip->DeleteRollupPage(hPanel);
	hPanel = nullptr;
}

void Tessary::loadBank(const std::string &path)
{
	BankPath = path;
	try
	{
		KVMISC::CIFile file;
		// A file that can't be opened leaves the bank in memory as it was, since the clear comes
		// later.
		if (!file.open(path))
		{
			warn(KVMISC::formatToString("File not found: %s", path.c_str()), "Error..");
			return;
		}
		Bank.clear();
		Bank.serialize(file);
		// An EStream thrown by serialize jumps past this line, so the path of a bank that failed
		// to read is not stored.
		KV3D::writeTileBankPath(path);
	}
	catch (const KVMISC::EStream &e)
	{
		// The bank stays as the failed read left it.
		warn(KVMISC::formatToString("Error while loading %s:\n\n%s", path.c_str(), e.what()), "Error..");
	}
}

void Tessary::selectLand(int index)
{
	// An empty bank turns each index into 0, so Land alone doesn't prove that a land exists;
	// refresh() asks for the count.
	if (index < 0 || index >= Bank.getLandCount())
		index = 0;
	Land = index;
	writeTilesetSet(index);
}

void Tessary::refresh()
{
	const bool hasLands = Bank.getLandCount() > 0;
	if (hPanel)
	{
		HWND hCombo = GetDlgItem(hPanel, IDC_LAND);
		kvassert(hCombo);
		// Without the reset the lands of the former bank would stay in the list above the new
		// ones.
		SendMessage(hCombo, CB_RESETCONTENT, 0, 0);
		EnableWindow(hCombo, hasLands);
		// Nothing to build a material from without a land.
		EnableWindow(GetDlgItem(hPanel, IDC_SETUP), hasLands);
		for (const CBankLand &land : Bank._LandVector)
			SendMessage(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(land._Name.c_str()));
		// Selecting by message sends no CBN_SELCHANGE, so this doesn't lead back into selectLand.
		SendMessage(hCombo, CB_SETCURSEL, WPARAM(Land), 0);
	}
	if (!hPanel)
		return;
	HWND hwnd = GetDlgItem(hPanel, IDC_BANK);
	HWND hwndStatic1 = GetDlgItem(hPanel, IDC_STATIC1);
	HWND hwndStatic2 = GetDlgItem(hPanel, IDC_STATIC2);
	HWND hwndStatic3 = GetDlgItem(hPanel, IDC_STATIC3);
	kvassert(hwnd);
	kvassert(hwndStatic1);
	kvassert(hwndStatic2);
	kvassert(hwndStatic3);
	if (hasLands)
	{
		SetWindowText(hwnd, bankTitle(BankPath).c_str());
		const int diffuse = int(Bank.countBitmapNames(CBankTile::Diffuse));
		const int additive = int(Bank.countBitmapNames(CBankTile::Additive));
		SetWindowText(hwndStatic1, KVMISC::formatToString("%d diffuse tiles.", diffuse).c_str());
		SetWindowText(hwndStatic2, KVMISC::formatToString("%d additive tiles.", additive).c_str());
	}
	else
	{
		SetWindowText(hwnd, "Click to choose a bank..");
		SetWindowText(hwndStatic1, "");
		SetWindowText(hwndStatic2, "");
		SetWindowText(hwndStatic3, "");
	}
}

bool Tessary::createMaterial()
{
	// Falls back to the global interface, so the method doesn't depend on an open panel.
	Interface *host = ip ? ip : GetCOREInterface();
	const TimeValue t = host->GetTime();
	const int selected = host->GetSelNodeCount();

	MultiMtl *multi = NewDefaultMultiMtl();
	// Slot 0 holds the grey default and tile i goes to slot i + 1: 162 tiles give 163 slots, with
	// tile 161 in the last. A free tile keeps its slot as null, so the numbers after it don't
	// shift.
	multi->SetNumSubMtls(Bank.getTileCount() + 1);
	multi->SetName("Trelk Bank");
	multi->SetSubMtl(0, newTileMaterial("Trelk Tile Default", Color(0.5f, 0.5f, 0.5f), t));
	for (sint i = 0; i < Bank.getTileCount(); ++i)
	{
		const CBankTile &tile = Bank._TileVector[size_t(i)];
		multi->SetSubMtl(i + 1, tile.isFree() ? nullptr : makeTileMaterial(tile, Bank._AbsPath, t));
	}

	bool assigned = false;
	for (int i = 0; i < selected; ++i)
	{
		INode *pNode = host->GetSelNode(i);
		kvassert(pNode);
		if (!pNode)
			continue;
		const ObjectState os = pNode->EvalWorldState(t);
		// Asks the evaluated object at the end of the modifier stack, which may be null, so a node
		// counts as long as its result still converts to a patch object.
		if (os.obj && os.obj->CanConvertToType(TPO_CLASS_ID))
		{
			// The selected patch nodes share this one material; a later edit of it shows on each
			// of them.
			pNode->SetMtl(multi);
			assigned = true;
		}
	}
	host->ForceCompleteRedraw();
	if (!assigned)
	{
		// No node took the material, so it has to be deleted here. After even one assignment a
		// node refers to it, and deleting it would be wrong.
		multi->DeleteThis();
		return false;
	}
	return true;
}

void writeTilesetSet(int index)
{
	HKEY key = nullptr;
	// Opens the key, or creates it when missing, under the current user.
	if (RegCreateKeyEx(HKEY_CURRENT_USER, TileEditorKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
	                   nullptr) != ERROR_SUCCESS)
		return;
	const DWORD value = DWORD(index);
	RegSetValueEx(key, "Tileset Set", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value));
	RegCloseKey(key);
}
