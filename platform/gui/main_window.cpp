/*
 * Keeps a fixed window of Qt widgets equal to the state of the host, which stays the owner of the
 * scene, the selection and the undo list. Each timer turn dispatches the Windows layer's waiting
 * messages and then refreshes: the node tree, the modifier panel, the mirrored windows and the
 * buttons are read again, in that order. What the person does acts on the host first and then runs
 * the same refresh. Commands that may destroy the edited modifier close its panel beforehand, and
 * the refresh opens the one that the selection then calls for.
 */
#include "platform/gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

#include "platform/gui/file_dialog.h"
#include "platform/gui/gui_module.h"
#include "platform/gui/main_window_layout.h"
#include "platform/gui/message_pump.h"
#include "platform/gui/screen.h"
#include "platform/gui/window_mirror.h"
#include "platform/max/class_desc.h"
#include "platform/max/hold.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/modifier.h"
#include "platform/max/object.h"
#include "platform/windows/rollup.h"
#include "platform/windows/window.h"

namespace KVGUI
{
namespace
{

namespace L = MainWindowLayout;

/// How often the windows are shown again and the Windows layer's messages and timers run, in milliseconds.
constexpr int TickInterval = 40;

const char *const SceneFilter = "Scenes and models (*.max *.fbx *.obj *.3ds *.dae *.gltf *.glb *.ase *.x *.ply *.stl);;"
                                "Scenes of this host (*.max);;All files (*)";

Interface &host()
{
	return *GetCOREInterface();
}

/// The public classes of that kind that the host knows, by name.
std::vector<ClassDesc *> publicClasses(SClass_ID kind)
{
	std::vector<ClassDesc *> found;
	const ClassDirectory &directory = ClassDirectory::instance();
	for (int i = 0; i < directory.Count(); ++i)
		if (directory[i]->SuperClassID() == kind && directory[i]->IsPublic())
			found.push_back(directory[i]);
	// Classes whose names differ only in case keep the directory's order.
	std::stable_sort(found.begin(), found.end(),
	                 [](ClassDesc *a, ClassDesc *b)
	                 { return QString(a->ClassName()).compare(b->ClassName(), Qt::CaseInsensitive) < 0; });
	return found;
}

// Null for no node, for a node without an object, and for an object that carries no modifier
// stack; the class is compared before the cast, which checks nothing itself.
IDerivedObject *derivedOf(INode *node)
{
	Object *object = node ? node->GetObjectRef() : nullptr;
	return object && object->ClassID() == derivObjClassID ? static_cast<IDerivedObject *>(object) : nullptr;
}

// Looks for wanted below from, at any depth. It only compares the address and never follows it, so
// it can be asked about a node that may have been deleted.
bool inScene(INode *wanted, INode *from)
{
	for (int i = 0; i < from->NumberOfChildren(); ++i)
		if (from->GetChildNode(i) == wanted || inScene(wanted, from->GetChildNode(i)))
			return true;
	return false;
}

QPushButton *button(QWidget *parent, const char *text, int index, std::function<void()> pressed)
{
	auto *made = new QPushButton(text, parent);
	// Index 2 starts at 8 + 2 * 88 = 184 pixels.
	made->setGeometry(L::Margin + index * L::ButtonPitch, L::ButtonTop, L::ButtonWidth, L::ButtonHeight);
	made->setAutoDefault(false);
	QObject::connect(made, &QPushButton::clicked, std::move(pressed));
	return made;
}

} // namespace

CMainWindow::CMainWindow(IGuiHost &hostProgram, CWindowMirror &mirror)
    : QWidget(nullptr, Qt::Window), _Host(hostProgram), _Mirror(mirror)
{
	setWindowTitle("kivhost");
	setFixedSize(L::Width, L::Height);
	move(0, 0);
	// All controls sit in this one child, so that refresh() can disable them together during a
	// modal dialog while the window itself stays enabled.
	_Content = new QWidget(this);
	_Content->setGeometry(0, 0, L::Width, L::Height);

	button(_Content, "Open...", 0, [this] { open(); });
	button(_Content, "Save...", 1, [this] { save(); });
	_Undo = button(_Content, "Undo", 2, [this] { undo(false); });
	_Redo = button(_Content, "Redo", 3, [this] { undo(true); });
	_Status = new QLabel(_Content);
	_Status->setGeometry(L::StatusLeft, L::ButtonTop, L::Width - L::Margin - L::StatusLeft, L::ButtonHeight);

	_Nodes = new QTreeWidget(_Content);
	_Nodes->setGeometry(L::ListLeft, L::ListTop, L::ListWidth, L::ListHeight);
	_Nodes->setHeaderLabel("Nodes");
	_Nodes->setSelectionMode(QAbstractItemView::ExtendedSelection);
	_Nodes->setIndentation(14);
	connect(_Nodes, &QTreeWidget::itemSelectionChanged, [this] { nodesPicked(); });

	_Modifiers = new QComboBox(_Content);
	_Modifiers->setGeometry(L::PanelLeft, L::ModifierListTop, L::PanelWidth, L::ModifierListHeight);
	_Modifiers->addItem("Modifier List");
	_ModifierClasses = publicClasses(OSM_CLASS_ID);
	for (ClassDesc *desc : _ModifierClasses)
		_Modifiers->addItem(desc->ClassName());
	// Qt sends activated only for a person's choice, so addModifier() can set the list back to its
	// first row without calling itself. Row 0 is the title, hence row n stands for
	// _ModifierClasses[n - 1].
	connect(_Modifiers, &QComboBox::activated, [this](int index) { addModifier(index); });

	const std::vector<ClassDesc *> utilities = publicClasses(UTILITY_CLASS_ID);
	for (size_t i = 0; i < utilities.size(); ++i)
	{
		auto *open = new QPushButton(utilities[i]->ClassName(), _Content);
		open->setGeometry(L::PanelLeft, L::UtilityTop + int(i) * L::UtilityPitch, L::PanelWidth, L::UtilityHeight);
		open->setAutoDefault(false);
		// The handler keeps the class pointer itself, because the utilities vector ends with the
		// constructor.
		ClassDesc *desc = utilities[i];
		connect(open, &QPushButton::clicked,
		        [this, desc]
		        {
			        host().openUtility(desc);
			        refresh();
		        });
	}

	// The command panel's window is the host window's child: it is shown here, as tall as the room left.
	const int rollupTop = L::rollupTop(int(utilities.size()));
	// With three utilities the rollups start at 78 + 3 * 28 + 8 = 170 and get 726 - 8 - 170 = 548
	// pixels. With very many buttons the difference would turn negative, so one row's height is
	// the least.
	const int rollupHeight = std::max(L::ScriptTop - L::Margin - rollupTop, L::UtilityPitch);
	_Panel = new QWidget(_Content);
	_Panel->setGeometry(L::PanelLeft, rollupTop, L::PanelWidth, rollupHeight);
	_Panel->setAutoFillBackground(true);
	_Panel->setBackgroundRole(QPalette::Mid);
	_HostWindow = host().GetMAXHWnd();
	// The mirror places a child by its position in its parent, so the command panel at 0, 0 of the
	// host window appears in the top-left corner of _Panel.
	MoveWindow(_HostWindow, 0, 0, L::Width, L::Height, FALSE);
	MoveWindow(host().commandPanel().window(), 0, 0, L::PanelWidth, rollupHeight, FALSE);
	_Mirror.embed(_HostWindow, _Panel);

	_Script = new QLineEdit(_Content);
	_Script->setGeometry(L::Margin, L::ScriptTop, L::Width - 2 * L::Margin, L::ScriptHeight);
	_Script->setPlaceholderText("Script: a line of the host's script language, run with Enter");
	connect(_Script, &QLineEdit::returnPressed, [this] { runScriptLine(); });

	_Timer = new QTimer(this);
	connect(_Timer, &QTimer::timeout, [this] { tick(); });
	_Timer->start(TickInterval);
	// Fills the window at once instead of after the first timer turn.
	refresh();
}

CMainWindow::~CMainWindow() = default;

// A later refresh() opens the modifier's panel again if one node with a modifier is still
// selected, so this belongs after the last timer turn.
void CMainWindow::closePanels()
{
	closeModifierPanel();
	host().closeUtility();
}

void CMainWindow::closeEvent(QCloseEvent *event)
{
	// While a modal dialog runs, the host window is disabled and the dialog must end first.
	if (!IsWindowEnabled(_HostWindow))
	{
		event->ignore();
		return;
	}
	event->accept();
	QApplication::quit();
}

void CMainWindow::tick()
{
	// A dispatched message may run a modal loop, whose Qt events fire this timer again before the
	// outer turn has ended; that inner turn does nothing. Nor may messages run while a painting is
	// being shown, since the code that painted is still in the middle of its work.
	if (_Ticking || (_Screen && _Screen->showingPaint()))
		return;
	_Ticking = true;
	// Messages go first, so that the refresh shows what they changed.
	dispatchWaiting();
	refresh();
	_Ticking = false;
}

// The order matters: followSelection() may open or close a panel, which the mirror then shows in
// the same turn.
void CMainWindow::refresh()
{
	refreshNodes();
	followSelection();
	_Mirror.sync();
	const bool free = IsWindowEnabled(_HostWindow);
	_Content->setEnabled(free);
	// GetSelNode(0) is reached only when exactly one node is selected.
	_Modifiers->setEnabled(host().GetSelNodeCount() == 1 && host().GetSelNode(0)->GetObjectRef());
	_Undo->setEnabled(theHold.UndoCount() > 0);
	_Redo->setEnabled(theHold.RedoCount() > 0);
	_Undo->setToolTip(theHold.UndoCount() > 0 ? QString("Undo ") + theHold.UndoName().data() : QString());
}

void CMainWindow::refreshNodes()
{
	std::vector<CNodeRow> rows;
	// Lists the nodes depth first, each parent before its children, which the rebuilding below
	// relies on. The root itself gets no row.
	const std::function<void(INode *, int)> walk = [&](INode *parent, int depth)
	{
		for (int i = 0; i < parent->NumberOfChildren(); ++i)
		{
			INode *node = parent->GetChildNode(i);
			rows.push_back({node, node->GetName(), depth});
			walk(node, depth + 1);
		}
	};
	walk(host().GetRootNode(), 0);
	// Without this, setting the selection below would call nodesPicked(), which clears the host's
	// selection and refreshes again.
	const bool blocked = _Nodes->blockSignals(true);
	if (rows != _Rows)
	{
		// The tree is built anew only when a node, name or depth has changed; otherwise each turn
		// would throw away the person's scrolling and folded branches.
		_Rows = rows;
		_Nodes->clear();
		std::vector<QTreeWidgetItem *> parents;
		for (const CNodeRow &row : _Rows)
		{
			// Holds the items on the path down to the previous row, cut to this row's depth. For
			// A, B, C, D at depths 0, 1, 2, 1 it is A, B, C when D comes, is cut to A, and D goes
			// under A.
			parents.resize(size_t(row.Depth));
			auto *item = row.Depth == 0 ? new QTreeWidgetItem(_Nodes) : new QTreeWidgetItem(parents.back());
			item->setText(0, QString::fromUtf8(row.Name.c_str()));
			item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(row.Node)));
			parents.push_back(item);
		}
		_Nodes->expandAll();
	}
	for (QTreeWidgetItemIterator it(_Nodes); *it; ++it)
	{
		// The items match the rows just read from the scene, so the stored address is that of a
		// node still in it.
		auto *node = reinterpret_cast<INode *>((*it)->data(0, Qt::UserRole).value<quintptr>());
		const bool selected = host().IsSelected(node);
		if ((*it)->isSelected() != selected)
			(*it)->setSelected(selected);
	}
	_Nodes->blockSignals(blocked);
}

void CMainWindow::nodesPicked()
{
	// The host's selection is made anew from the tree's; the 0 passed to SelectNode keeps the
	// nodes added before.
	host().ClearNodeSelection();
	for (QTreeWidgetItem *item : _Nodes->selectedItems())
		host().SelectNode(reinterpret_cast<INode *>(item->data(0, Qt::UserRole).value<quintptr>()), 0);
	refresh();
}

void CMainWindow::followSelection()
{
	INode *node = host().GetSelNodeCount() == 1 ? host().GetSelNode(0) : nullptr;
	IDerivedObject *derived = derivedOf(node);
	Modifier *top = derived && derived->NumModifiers() > 0 ? derived->GetModifier(0) : nullptr;
	// The host is asked as well, because a script may have made it edit another modifier, or none,
	// while the selection stayed the same.
	if (top == _Edited && node == _EditedNode && host().editedModifier() == top)
		return;
	closeModifierPanel();
	if (!top)
		return;
	_EditedNode = node;
	_Edited = top;
	// The host edits it as the modify panel does, so that what the modifier asks of the host (its contexts above
	// all) is what a script's modPanel.setCurrentObject gives it.
	host().editModifier(top);
}

void CMainWindow::closeModifierPanel()
{
	Modifier *edited = _Edited;
	INode *node = _EditedNode;
	// Cleared before the host is told, so that a call that comes back here meanwhile finds no
	// panel to close.
	_Edited = nullptr;
	_EditedNode = nullptr;
	// The node may have been deleted since its panel was opened, so it is looked up by address
	// before derivedOf() reads it.
	if (!edited || !inScene(node, host().GetRootNode()))
		return;
	// Only a modifier that is still on its node is told; one that went with its node took its pages along.
	IDerivedObject *derived = derivedOf(node);
	for (int i = 0; derived && i < derived->NumModifiers(); ++i)
		if (derived->GetModifier(i) == edited)
		{
			// If the host has gone on to edit something else, that is left alone.
			if (host().editedModifier() == edited)
				host().editModifier(nullptr);
			return;
		}
}

void CMainWindow::addModifier(int index)
{
	_Modifiers->setCurrentIndex(0);
	INode *node = host().GetSelNodeCount() == 1 ? host().GetSelNode(0) : nullptr;
	// The list may be disabled a turn late, so the conditions of refresh() are checked again here.
	if (index < 1 || size_t(index) > _ModifierClasses.size() || !node || !node->GetObjectRef())
		return;
	ClassDesc *desc = _ModifierClasses[size_t(index - 1)];
	// The cast holds because the list was filled with classes of OSM_CLASS_ID only.
	auto *modifier = static_cast<Modifier *>(desc->Create(FALSE));
	if (!modifier)
	{
		failed(QString("Cannot make a ") + desc->ClassName(), {});
		return;
	}
	// As the host's list does, a modifier goes only on an object that turns into what it works on.
	const Class_ID input = modifier->InputType();
	// The object is judged as it leaves the present stack at the current time. An input type of
	// defObjectClassID accepts any object and skips the test.
	const ObjectState state = node->EvalWorldState(host().GetTime());
	if (input != defObjectClassID &&
	    (!state.obj || (state.obj->ClassID() != input && !state.obj->CanConvertToType(input))))
	{
		// No node holds the modifier yet, so it has to be deleted here.
		modifier->DeleteThis();
		failed(QString(desc->ClassName()) + " does not work on " + QString::fromUtf8(node->GetName()), {});
		return;
	}
	AddModifierToNode(node, modifier);
	report(QString("Added ") + desc->ClassName() + " to " + QString::fromUtf8(node->GetName()));
	refresh();
}

void CMainWindow::open()
{
	CFileDialog dialog(this, "Open a scene or import a model", QDir::currentPath(), SceneFilter);
	dialog.setFileMode(QFileDialog::ExistingFile);
	dialog.setOptions(QFileDialog::DontUseNativeDialog);
	const QString path = dialog.chosen();
	if (path.isEmpty())
		return;
	// Loading may replace the scene and the edited modifier with it. The refresh at the end runs
	// after a failure too, since the scene may have changed by then.
	closeModifierPanel();
	std::string error;
	if (_Host.openScene(path.toStdString(), error))
		report("Opened " + QFileInfo(path).fileName());
	else
		failed("Cannot open " + path, error);
	refresh();
}

void CMainWindow::save()
{
	CFileDialog dialog(this, "Save the scene", QDir::currentPath(), "Scenes of this host (*.max)");
	dialog.setAcceptMode(QFileDialog::AcceptSave);
	dialog.setOptions(QFileDialog::DontUseNativeDialog);
	QString path = dialog.chosen();
	if (path.isEmpty())
		return;
	// A name without a suffix gets one: "shot" becomes "shot.max", while "shot.v2" stays as typed.
	if (QFileInfo(path).suffix().isEmpty())
		path += ".max";
	if (saveMaxFile(path.toStdString().c_str()))
		report("Saved " + QFileInfo(path).fileName());
	else
		failed("Cannot save " + path, host().lastFileError());
	refresh();
}

void CMainWindow::undo(bool redo)
{
	// The step may take the edited modifier off its node.
	closeModifierPanel();
	// Read before the step is undone, because afterwards UndoName() no longer names it.
	const std::string name = redo ? std::string() : std::string(theHold.UndoName().data());
	if (redo ? theHold.Redo() : theHold.Undo())
		report(redo ? QString("Redone") : "Undone " + QString::fromUtf8(name.c_str()));
	refresh();
}

void CMainWindow::runScriptLine()
{
	const std::string text = _Script->text().toStdString();
	if (text.empty())
		return;
	closeModifierPanel();
	std::string error;
	if (_Host.runText(text, "script line", error))
	{
		// The field is cleared only after success, and after its text was reported; a script that
		// failed stays there to be corrected.
		report("Ran " + _Script->text());
		_Script->clear();
	}
	else
		failed("The script failed", error);
	refresh();
}

void CMainWindow::report(const QString &done)
{
	// A text too long for the label is cut with an ellipsis, and the tip keeps all of it.
	_Status->setText(_Status->fontMetrics().elidedText(done, Qt::ElideRight, _Status->width()));
	_Status->setToolTip(done);
}

void CMainWindow::failed(const QString &what, const std::string &why)
{
	// The status is set first, because warning() returns only when the person has closed the box,
	// and the line then still tells what failed.
	report(what);
	QMessageBox::warning(this, "kivhost", what + (why.empty() ? QString() : "\n" + QString::fromUtf8(why.c_str())));
}

} // namespace KVGUI
