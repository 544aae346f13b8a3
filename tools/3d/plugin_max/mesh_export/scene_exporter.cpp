// The scene exporter's construction and its reporting of errors and warnings.

#include "scene_exporter.h"

#include "kiv/misc/debug.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/script_listener.h"
#include "platform/windows/message_box.h"

#include <string>

using namespace KVMISC;

CSceneExporter::CSceneExporter(bool errorsInMessageBox, bool viewMode, bool keepTexturePaths, Interface *ip,
                               std::string errorCaption, const ExportOptions *options)
    : _Interface(ip), _KeepTexturePaths(keepTexturePaths), _ViewMode(viewMode), _ErrorsInMessageBox(errorsInMessageBox),
      _ErrorCaption(std::move(errorCaption))
{
	if (options)
		_Options = *options;
}

CSceneExporter::~CSceneExporter() = default;

INode *CSceneExporter::rootNode() const
{
	return _Interface ? _Interface->GetRootNode() : nullptr;
}

namespace
{

// Sends one text to the message box, the script listener and the log. The box is modal, so the
// other two receive the text after the user closes it.
void report(const char *text, bool warning, bool inMessageBox, const std::string &caption, Interface *ip)
{
	if (!text)
		text = "";
	if (inMessageBox)
		MessageBox(ip ? ip->GetMAXHWnd() : nullptr, text, caption.c_str(), MB_OK | MB_ICONEXCLAMATION);

	// The script system's thread locals must be set up before thread_locals() is read. Without a
	// current output stream the listener line is skipped.
	init_thread_locals();
	if (CharStream *out = thread_locals()->current_stdout)
	{
		out->puts(text);
		out->puts("\n");
	}

	// Has to precede the first use of WarningLog, which is dereferenced unchecked below.
	createDebugLoggers();
	const char *sceneFile = ip ? ip->GetCurFilePath() : "";
	if (warning)
		WarningLog->displayLine("Warning in max file %s : ", sceneFile);
	else
		WarningLog->displayLine("Error in max file %s : ", sceneFile);
	// The text is passed as an argument, so a '%' inside it is not taken for a format code.
	WarningLog->displayLine("%s", text);
}

} // namespace

void CSceneExporter::reportError(const char *text) const
{
	report(text, false, _ErrorsInMessageBox, _ErrorCaption, _Interface);
}

void CSceneExporter::reportWarning(const char *text) const
{
	report(text, true, _ErrorsInMessageBox, _ErrorCaption, _Interface);
}

void CSceneExporter::reportNodeError(INode *node, const char *format) const
{
	// The name is put in as text, so a name of any length or with a '%' in it stays whole.
	std::string text = format ? format : "";
	const std::string name = nodeNameString(node);
	// Only the first "%s" is replaced; a format without one is reported unchanged, without the
	// node's name.
	if (const size_t at = text.find("%s"); at != std::string::npos)
		text.replace(at, 2, name);
	reportError(text.c_str());
}
