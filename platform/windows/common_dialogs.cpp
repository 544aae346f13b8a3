/*
 * Runs the modal file, folder and colour dialogs: each call reports itself, gets an answer through
 * takeAnswer, checks it and writes the result for the caller. An answer is the scripted user's
 * front action when its kind fits, otherwise what the display returns, if there is a display. File
 * and folder answers that fail a check are refused and the loop asks for the next one; with no
 * answer left the dialog counts as cancelled. The folder browser hands out a CFolderItem as an
 * opaque item list, which SHGetPathFromIDList reads and CoTaskMemFree deletes.
 */
#include "platform/windows/common_dialogs.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "platform/windows/display.h"
#include "platform/windows/message_box.h"
#include "platform/windows/scripted_user.h"

namespace
{

// Cleared at the start of each file dialog, so CommDlgExtendedError tells of the latest one. The
// folder browser and the colour chooser leave it alone.
DWORD lastError = 0;

/// The ITEMIDLIST of the folder browser: the path it stands for.
struct CFolderItem
{
	// Marks the block as one made by SHBrowseForFolder; the readers compare these four bytes
	// before they touch path.
	char magic[4] = {'K', 'V', 'F', 'I'};
	std::string path;
};

bool isDirectory(const std::string &path)
{
	struct stat s;
	return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

bool isFile(const std::string &path)
{
	struct stat s;
	return stat(path.c_str(), &s) == 0 && !S_ISDIR(s.st_mode);
}

std::size_t lastSeparator(const std::string &path)
{
	return path.find_last_of("/\\");
}

/// The first pattern of a filter, for the printed event.
std::string firstPattern(const char *filter)
{
	if (!filter || !*filter)
		return "";
	// The pattern starts just past the zero that ends the description: "Targa\0*.tga\0" gives
	// "Targa *.tga".
	const char *pattern = filter + std::strlen(filter) + 1;
	return *pattern ? std::string(filter) + " " + pattern : std::string(filter);
}

/// "*.tga" and "tga" both give "tga"; a pattern such as "*" gives nothing.
std::string plainExtension(const char *ext)
{
	std::string e = ext ? ext : "";
	if (e.rfind("*.", 0) == 0)
		e.erase(0, 2);
	else if (!e.empty() && e[0] == '.')
		e.erase(0, 1);
	if (e.find_first_of("*?") != std::string::npos)
		return "";
	return e;
}

/// The extension that a name typed without one takes: none without a default extension, else that of the filter
/// in use when its first pattern names one ("*.shape"), else the default extension itself. A default such as "*"
/// thus adds the extension of the filter and nothing for "*.*".
std::string defaultExtension(const OPENFILENAME &ofn)
{
	if (!ofn.lpstrDefExt)
		return "";
	// Filter entries count from 1, and 0 is taken as the first.
	const DWORD index = ofn.nFilterIndex > 0 ? ofn.nFilterIndex : 1;
	const char *entry = ofn.lpstrFilter;
	// Each round steps over one pair of description and pattern. With index 2 in
	// "Shape\0*.shape\0All\0*.*\0" and the default "*", the pattern "*.*" names no extension, the
	// loop breaks, and "*" gives nothing either.
	for (DWORD n = 1; entry && *entry; ++n)
	{
		const char *pattern = entry + std::strlen(entry) + 1;
		if (!*pattern)
			break;
		if (n == index)
		{
			// Only the part before the first semicolon counts: "*.tga;*.bmp" gives "tga".
			const std::string first(pattern, std::strcspn(pattern, ";"));
			const std::string ext = first.rfind("*.", 0) == 0 ? plainExtension(first.c_str()) : "";
			if (!ext.empty())
				return ext;
			break;
		}
		entry = pattern + std::strlen(pattern) + 1;
	}
	return plainExtension(ofn.lpstrDefExt);
}

/// The next answer of the kind, or none (and the dialog is cancelled): the front action when it is one, else what
/// the person at the display chooses.
template <typename Ask>
bool takeAnswer(KVWIN::CUserAction::TKind kind, KVWIN::CUserAction &answer, Ask &&ask)
{
	auto &user = KVWIN::CScriptedUser::instance();
	const KVWIN::CUserAction *next = user.next();
	if (next && next->kind == kind)
	{
		answer = user.take();
		return true;
	}
	KVWIN::IDisplay *screen = KVWIN::display();
	if (!screen)
		return false;
	answer = {};
	answer.kind = kind;
	answer.origin = "the screen";
	// When ask returns false the person chose nothing. That is still an answer, so the result is
	// true with cancel set; false is kept for the case without a display.
	answer.cancel = !ask(*screen, answer);
	return true;
}

BOOL runFileDialog(LPOPENFILENAME ofn, bool save)
{
	auto &user = KVWIN::CScriptedUser::instance();
	lastError = 0;
	if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0)
		return FALSE;
	const std::string kind = save ? "save" : "open";
	// lpstrFile is input and output, so the proposal is copied before an answer overwrites it;
	// strnlen stops at the buffer's end if no zero is found.
	const std::string proposed(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
	user.report(kind + " file dialog \"" + (ofn->lpstrTitle ? ofn->lpstrTitle : "") + "\" (" +
	            firstPattern(ofn->lpstrFilter) + ", proposed \"" + proposed + "\")");
	KVWIN::CFileRequest request;
	request.owner = ofn->hwndOwner;
	request.save = save;
	request.title = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
	request.filter = ofn->lpstrFilter;
	request.proposed = proposed;
	request.initialFolder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
	request.mustExist = (ofn->Flags & OFN_FILEMUSTEXIST) != 0;
	const auto ask = [&](KVWIN::IDisplay &screen, KVWIN::CUserAction &answer)
	{ return screen.chooseFile(request, answer.text); };
	KVWIN::CUserAction answer;
	while (takeAnswer(KVWIN::CUserAction::File, answer, ask))
	{
		if (answer.cancel)
		{
			user.report(kind + " file dialog cancelled");
			return FALSE;
		}
		std::string path = answer.text;
		// Start of the bare name. A dot counts as an extension only from here on, so "v1.2/rock"
		// with the default "tga" becomes "v1.2/rock.tga".
		const std::size_t nameAt = lastSeparator(path) == std::string::npos ? 0 : lastSeparator(path) + 1;
		const std::string ext = defaultExtension(*ofn);
		if (!ext.empty() && path.find('.', nameAt) == std::string::npos)
			path += "." + ext;
		if ((ofn->Flags & OFN_FILEMUSTEXIST) && !isFile(path))
		{
			user.refuse(answer, "the file does not exist");
			continue;
		}
		if ((ofn->Flags & OFN_PATHMUSTEXIST) && nameAt > 0 && !isDirectory(path.substr(0, nameAt - 1)))
		{
			user.refuse(answer, "the folder does not exist");
			continue;
		}
		// The terminating zero needs room too: an nMaxFile of 10 takes at most 9 characters.
		// Unlike the other refusals this one ends the dialog, with the reason left for
		// CommDlgExtendedError.
		if (path.size() + 1 > ofn->nMaxFile)
		{
			user.refuse(answer, "the name is longer than the dialog's buffer");
			lastError = FNERR_BUFFERTOOSMALL;
			return FALSE;
		}
		if (save && (ofn->Flags & OFN_OVERWRITEPROMPT) && isFile(path))
		{
			const std::string question = path + " already exists.\nDo you want to replace it?";
			// Anything but Yes goes back for another file answer and leaves lpstrFile unchanged.
			if (MessageBox(ofn->hwndOwner, question.c_str(), ofn->lpstrTitle ? ofn->lpstrTitle : "Save As",
			               MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
				continue;
		}
		std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
		ofn->nFileOffset = (WORD)nameAt;
		const std::size_t dot = path.find_last_of('.');
		// Both offsets count characters from the start of the path: "maps/a.tga" gives 5 for the
		// name and 7 for the extension. Without a dot in the name the extension offset points at
		// the terminating zero.
		ofn->nFileExtension = (WORD)(dot != std::string::npos && dot >= nameAt ? dot + 1 : path.size());
		if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0)
		{
			const std::string title = path.substr(nameAt);
			const std::size_t n = std::min<std::size_t>(title.size(), ofn->nMaxFileTitle - 1);
			std::memcpy(ofn->lpstrFileTitle, title.data(), n);
			ofn->lpstrFileTitle[n] = 0;
		}
		user.report(kind + " file dialog answered \"" + path + "\"");
		return TRUE;
	}
	user.unanswered(kind + " file dialog: nobody at the screen, cancelled");
	return FALSE;
}

} // namespace

BOOL GetOpenFileName(LPOPENFILENAME ofn)
{
	return runFileDialog(ofn, false);
}

BOOL GetSaveFileName(LPOPENFILENAME ofn)
{
	return runFileDialog(ofn, true);
}

DWORD CommDlgExtendedError()
{
	return lastError;
}

LPITEMIDLIST SHBrowseForFolder(LPBROWSEINFO info)
{
	auto &user = KVWIN::CScriptedUser::instance();
	if (!info)
		return nullptr;
	user.report(std::string("folder browser \"") + (info->lpszTitle ? info->lpszTitle : "") + "\"");
	const std::string title = info->lpszTitle ? info->lpszTitle : "";
	const auto ask = [&](KVWIN::IDisplay &screen, KVWIN::CUserAction &answer)
	{ return screen.chooseFolder(info->hwndOwner, title, answer.text); };
	KVWIN::CUserAction answer;
	while (takeAnswer(KVWIN::CUserAction::Folder, answer, ask))
	{
		if (answer.cancel)
		{
			user.report("folder browser cancelled");
			return nullptr;
		}
		std::error_code error;
		std::string path = std::filesystem::absolute(answer.text, error).lexically_normal().string();
		if (error || !isDirectory(path))
		{
			user.refuse(answer, "the folder does not exist");
			continue;
		}
		// A trailing slash survives the normalisation and would leave the display name empty, so
		// it is removed; a lone "/" is kept.
		while (path.size() > 1 && path.back() == '/')
			path.pop_back();
		if (info->pszDisplayName)
		{
			// The display name is the folder's own name, in a buffer of at least 260 characters.
			const std::size_t at = path.find_last_of('/');
			std::string name = at == std::string::npos || path.size() == 1 ? path : path.substr(at + 1);
			name.resize(std::min<std::size_t>(name.size(), 259));
			std::memcpy(info->pszDisplayName, name.c_str(), name.size() + 1);
		}
		auto *item = new CFolderItem;
		item->path = path;
		user.report("folder browser answered \"" + path + "\"");
		return reinterpret_cast<LPITEMIDLIST>(item);
	}
	user.unanswered("folder browser: nobody at the screen, cancelled");
	return nullptr;
}

BOOL SHGetPathFromIDList(LPCITEMIDLIST list, LPSTR path)
{
	if (!list || !path)
		return FALSE;
	const auto *item = reinterpret_cast<const CFolderItem *>(list);
	// The caller's buffer holds 260 characters, so 259 is the longest path that fits with its
	// zero. On failure path becomes an empty string.
	if (std::memcmp(item->magic, "KVFI", 4) != 0 || item->path.size() >= 260)
	{
		path[0] = 0;
		return FALSE;
	}
	std::memcpy(path, item->path.c_str(), item->path.size() + 1);
	return TRUE;
}

void CoTaskMemFree(LPVOID block)
{
	auto *item = static_cast<CFolderItem *>(block);
	if (item && std::memcmp(item->magic, "KVFI", 4) == 0)
		delete item;
}

BOOL ChooseColor(LPCHOOSECOLOR cc)
{
	auto &user = KVWIN::CScriptedUser::instance();
	if (!cc)
		return FALSE;
	char initial[16];
	std::snprintf(initial, sizeof initial, "%d %d %d", GetRValue(cc->rgbResult), GetGValue(cc->rgbResult),
	              GetBValue(cc->rgbResult));
	user.report(std::string("colour chooser (") + ((cc->Flags & CC_RGBINIT) ? initial : "no initial colour") + ")");
	const auto ask = [&](KVWIN::IDisplay &screen, KVWIN::CUserAction &answer)
	{
		COLORREF chosen = 0;
		const COLORREF initialColour = cc->rgbResult;
		if (!screen.chooseColour(cc->hwndOwner, (cc->Flags & CC_RGBINIT) ? &initialColour : nullptr, chosen))
			return false;
		answer.value = (int)chosen;
		return true;
	};
	KVWIN::CUserAction answer;
	if (takeAnswer(KVWIN::CUserAction::Colour, answer, ask))
	{
		if (answer.cancel)
		{
			user.report("colour chooser cancelled");
			return FALSE;
		}
		cc->rgbResult = (COLORREF)answer.value;
		// Drops the first word of the description. Without a space, npos + 1 wraps to 0 and the
		// whole text is printed.
		user.report("colour chooser answered " + answer.describe().substr(answer.describe().find(' ') + 1));
		return TRUE;
	}
	user.unanswered("colour chooser: nobody at the screen, cancelled");
	return FALSE;
}
