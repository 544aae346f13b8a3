/// The host's main window on screen: the scene's nodes (whose selection is the host's), the modifier list, a
/// button for each utility, the command panel with the rollups of the open utility and of the selected node's
/// top modifier, a script line, and open, save, undo and redo. It is a window onto the host, not an editor:
/// everything else happens in the panels and dialogs of the plug-ins. Its timer runs the Windows layer's message
/// loop and shows the windows.
#pragma once

#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "platform/windows/types.h"

class ClassDesc;
class INode;
class Modifier;
class QLabel;
class QLineEdit;
class QComboBox;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace KVGUI
{

class CScreen;
class CWindowMirror;
class IGuiHost;

class CMainWindow : public QWidget
{
public:
	CMainWindow(IGuiHost &host, CWindowMirror &mirror);
	~CMainWindow() override;

	/// The display whose painting must not be interrupted.
	void setScreen(const CScreen *screen) { _Screen = screen; }
	/// Closes the modifier's and the utility's panels, as the host does when it ends.
	void closePanels();

protected:
	void closeEvent(QCloseEvent *event) override;

private:
	struct CNodeRow
	{
		INode *Node = nullptr;
		std::string Name;
		int Depth = 0;
		bool operator==(const CNodeRow &) const = default;
	};

	void tick();
	void refresh();
	void refreshNodes();
	void nodesPicked();
	/// Opens the panel of the top modifier of the one selected node, closing the one open before.
	void followSelection();
	void closeModifierPanel();
	/// Puts a new modifier of the class chosen in the modifier list on top of the one selected node's stack.
	void addModifier(int index);
	void open();
	void save();
	void undo(bool redo);
	void runScriptLine();
	void report(const QString &done);
	void failed(const QString &what, const std::string &why);

	IGuiHost &_Host;
	CWindowMirror &_Mirror;
	const CScreen *_Screen = nullptr;
	HWND _HostWindow = nullptr;
	QWidget *_Content = nullptr;
	QTreeWidget *_Nodes = nullptr;
	QComboBox *_Modifiers = nullptr;
	/// The modifier classes of the list, after its first row, which only names it.
	std::vector<ClassDesc *> _ModifierClasses;
	QWidget *_Panel = nullptr;
	QLineEdit *_Script = nullptr;
	QLabel *_Status = nullptr;
	QPushButton *_Undo = nullptr;
	QPushButton *_Redo = nullptr;
	QTimer *_Timer = nullptr;
	std::vector<CNodeRow> _Rows;
	/// The modifier whose panel is open, and its node.
	INode *_EditedNode = nullptr;
	Modifier *_Edited = nullptr;
	bool _Ticking = false;
};

} // namespace KVGUI
