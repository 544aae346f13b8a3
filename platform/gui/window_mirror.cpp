#include "platform/gui/window_mirror.h"
#include "platform/gui/message_pump.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QWheelEvent>

#include <map>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/max/custom_controls.h"
#include "platform/max/interface.h"
#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/rollup.h"
#include "platform/windows/scripted_user.h"
#include "platform/windows/window.h"

namespace KVGUI
{
namespace
{

enum class TKind
{
	Container,
	Rollup,
	Push,
	PushCheck,
	Check,
	Radio,
	Group,
	Label,
	Line,
	Edit,
	MultiEdit,
	List,
	Combo,
	Tabs,
	Slider,
	Progress,
	CustButton,
	CustEdit,
	Spinner,
	Swatch,
};

/// The class of the command panel's window (platform/windows/rollup.cpp).
constexpr const char *RollupClass = "KivRollupWindow";
/// The height of the title bar above each rollup page, which the rollup leaves free.
constexpr int RollupTitleHeight = 16;
/// How far one step of the wheel scrolls the rollups.
constexpr int WheelStep = 40;
/// The row of tabs of a tab control.
constexpr int TabRowHeight = KVWIN_TAB_ROW_HEIGHT;

bool sameClass(const std::string &name, const char *other)
{
	return strcasecmp(name.c_str(), other) == 0;
}

std::string classOf(HWND window)
{
	char name[128] = "";
	GetClassName(window, name, sizeof name);
	return name;
}

std::string textOf(HWND window)
{
	const int length = GetWindowTextLength(window);
	std::string text((size_t)length + 1, '\0');
	const int copied = GetWindowText(window, text.data(), length + 1);
	text.resize((size_t)std::max(copied, 0));
	return text;
}

QString qtext(const std::string &text)
{
	return QString::fromUtf8(text.c_str());
}

/// A static's text as it shows: "&&" is an ampersand, a single '&' underlines the next letter and is not shown.
QString labelText(const std::string &text)
{
	std::string shown;
	for (size_t i = 0; i < text.size(); ++i)
	{
		if (text[i] == '&' && i + 1 < text.size())
			++i;
		else if (text[i] == '&')
			continue;
		shown += text[i];
	}
	return qtext(shown);
}

DWORD styleOf(HWND window)
{
	return (DWORD)GetWindowLong(window, GWL_STYLE);
}

TKind kindOf(const std::string &name, DWORD style)
{
	if (sameClass(name, WC_BUTTON))
		switch (style & BS_TYPEMASK)
		{
		case BS_CHECKBOX:
		case BS_AUTOCHECKBOX:
		case BS_3STATE:
		case BS_AUTO3STATE: return (style & BS_PUSHLIKE) ? TKind::PushCheck : TKind::Check;
		case BS_RADIOBUTTON:
		case BS_AUTORADIOBUTTON: return (style & BS_PUSHLIKE) ? TKind::PushCheck : TKind::Radio;
		case BS_GROUPBOX: return TKind::Group;
		default: return TKind::Push;
		}
	if (sameClass(name, WC_STATIC))
	{
		const DWORD type = style & 0x1F;
		return type == SS_ETCHEDHORZ || type == SS_BLACKRECT ? TKind::Line : TKind::Label;
	}
	if (sameClass(name, WC_EDIT))
		return (style & ES_MULTILINE) ? TKind::MultiEdit : TKind::Edit;
	const struct
	{
		const char *Name;
		TKind Kind;
	} classes[] = {
	    {WC_LISTBOX, TKind::List},
	    {WC_COMBOBOX, TKind::Combo},
	    {WC_TABCONTROL, TKind::Tabs},
	    {TRACKBAR_CLASS, TKind::Slider},
	    {PROGRESS_CLASS, TKind::Progress},
	    {CUSTBUTTONWINDOWCLASS, TKind::CustButton},
	    {CUSTEDITWINDOWCLASS, TKind::CustEdit},
	    {SPINNERWINDOWCLASS, TKind::Spinner},
	    {COLORSWATCHWINDOWCLASS, TKind::Swatch},
	    {RollupClass, TKind::Rollup},
	};
	for (const auto &c : classes)
		if (sameClass(name, c.Name))
			return c.Kind;
	return TKind::Container;
}

/// The window's rectangle in the client area of its parent.
QRect placeOf(HWND window)
{
	RECT rect;
	GetWindowRect(window, &rect);
	POINT origin;
	if (HWND parent = GetParent(window))
		ClientToScreen(parent, &origin);
	return QRect(int(rect.left - origin.x), int(rect.top - origin.y), int(rect.right - rect.left),
	             int(rect.bottom - rect.top));
}

/// What a person does reaches the window as the message of its class, then the windows are shown again.
class CInput
{
public:
	CInput(CWindowMirror &mirror, HWND window) : _Mirror(mirror), _Window(window) {}
	void send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const
	{
		if (!IsWindow(_Window))
			return;
		SendMessage(_Window, msg, wParam, lParam);
		// What the message posted is carried out before the windows are shown again.
		dispatchWaiting();
		_Mirror.sync();
	}
	HWND window() const { return _Window; }
	CWindowMirror &mirror() const { return _Mirror; }

private:
	CWindowMirror &_Mirror;
	HWND _Window;
};

/// A button whose check is the window's: a click only tells the window, which decides.
template <typename Base>
class CButton : public Base
{
public:
	using Base::Base;

protected:
	void nextCheckState() override {}
};

/// A window that holds others: a page, the command panel, a window of another class. The mouse goes to the window,
/// so that a page dragged with the left button scrolls the rollups it is in.
class CContainer : public QWidget
{
public:
	CContainer(CWindowMirror &mirror, HWND window, bool rollup, QWidget *parent)
	    : QWidget(parent), _Input(mirror, window), _Rollup(rollup)
	{
	}
	/// The rollup's page titles, by page.
	std::map<HWND, QPushButton *> Titles;

protected:
	void mousePressEvent(QMouseEvent *event) override
	{
		if (event->button() == Qt::LeftButton)
			mouse(WM_LBUTTONDOWN, MK_LBUTTON, event->position().toPoint());
	}
	void mouseMoveEvent(QMouseEvent *event) override
	{
		if (event->buttons() & Qt::LeftButton)
			mouse(WM_MOUSEMOVE, MK_LBUTTON, event->position().toPoint());
	}
	void mouseReleaseEvent(QMouseEvent *event) override
	{
		if (event->button() == Qt::LeftButton)
			mouse(WM_LBUTTONUP, 0, event->position().toPoint());
	}
	void wheelEvent(QWheelEvent *event) override
	{
		if (!_Rollup)
		{
			event->ignore();
			return;
		}
		// The wheel drags the column: a turn away from the user shows what lies above.
		const int steps = event->angleDelta().y() / 120;
		const int from = height() / 2;
		mouse(WM_LBUTTONDOWN, MK_LBUTTON, QPoint(0, from));
		mouse(WM_MOUSEMOVE, MK_LBUTTON, QPoint(0, from + steps * WheelStep));
		mouse(WM_LBUTTONUP, 0, QPoint(0, from + steps * WheelStep));
	}

private:
	void mouse(UINT msg, WPARAM buttons, QPoint at)
	{
		const LPARAM where = MAKELPARAM((WORD)(short)at.x(), (WORD)(short)at.y());
		if (_Rollup)
		{
			// The rollup's own window answers nothing: the panel that owns it takes the drag.
			GetCOREInterface()->RollupMouseMessage(_Input.window(), msg, buttons, where);
			_Input.mirror().sync();
		}
		else
			_Input.send(msg, buttons, where);
	}

	CInput _Input;
	bool _Rollup = false;
};

/// A top-level window: its close box and the keys Enter and Escape go to the window as on the desktop.
class CTopLevel : public QWidget
{
public:
	CTopLevel(CWindowMirror &mirror, HWND window) : QWidget(nullptr, Qt::Window), _Input(mirror, window)
	{
		setAttribute(Qt::WA_DeleteOnClose, false);
	}

protected:
	void closeEvent(QCloseEvent *event) override
	{
		event->ignore();
		if (IsWindowEnabled(_Input.window()))
			_Input.send(WM_SYSCOMMAND, SC_CLOSE, 0);
	}
	void keyPressEvent(QKeyEvent *event) override
	{
		const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
		if (!enter && event->key() != Qt::Key_Escape)
		{
			QWidget::keyPressEvent(event);
			return;
		}
		MSG msg;
		msg.hwnd = _Input.window();
		msg.message = WM_KEYDOWN;
		msg.wParam = enter ? VK_RETURN : VK_ESCAPE;
		IsDialogMessage(_Input.window(), &msg);
		_Input.mirror().sync();
	}

private:
	CInput _Input;
};

/// A tab control: the row of tabs over a frame; its pages are children of the window and lie on the frame.
class CTabs : public QWidget
{
public:
	explicit CTabs(QWidget *parent) : QWidget(parent), Frame(new QFrame(this)), Bar(new QTabBar(this))
	{
		Frame->setFrameShape(QFrame::StyledPanel);
		Bar->setDrawBase(false);
		Bar->setExpanding(false);
	}
	QFrame *Frame;
	QTabBar *Bar;

protected:
	void resizeEvent(QResizeEvent *) override
	{
		Bar->setGeometry(0, 0, width(), TabRowHeight);
		Frame->setGeometry(0, TabRowHeight - 1, width(), height() - TabRowHeight + 1);
		Frame->lower();
	}
};

/// The two arrows of a spinner, one above the other; each click moves the value by the spinner's scale.
class CSpinner : public QWidget
{
public:
	CSpinner(CWindowMirror &mirror, HWND window, QWidget *parent)
	    : QWidget(parent), _Input(mirror, window), _Up(new QToolButton(this)), _Down(new QToolButton(this))
	{
		_Up->setArrowType(Qt::UpArrow);
		_Down->setArrowType(Qt::DownArrow);
		_Up->setAutoRepeat(true);
		_Down->setAutoRepeat(true);
		QObject::connect(_Up, &QToolButton::clicked, [this] { step(1); });
		QObject::connect(_Down, &QToolButton::clicked, [this] { step(-1); });
	}

protected:
	void resizeEvent(QResizeEvent *) override
	{
		_Up->setGeometry(0, 0, width(), height() / 2);
		_Down->setGeometry(0, height() / 2, width(), height() - height() / 2);
	}

private:
	void step(int direction)
	{
		ISpinnerControl *spinner = GetISpinner(_Input.window());
		if (!spinner)
			return;
		const float scale = spinner->GetScale() > 0.f ? spinner->GetScale() : 1.f;
		const double value = spinner->GetFVal() + direction * scale;
		ReleaseISpinner(spinner);
		_Input.send(KVWIN_UM_SPIN, 0, (LPARAM)&value);
	}

	CInput _Input;
	QToolButton *_Up;
	QToolButton *_Down;
};

template <typename T>
T *as(QWidget *widget)
{
	return static_cast<T *>(widget);
}

/// Sets what differs, without telling the widget's own signals.
class CQuiet
{
public:
	explicit CQuiet(QObject *object) : _Object(object), _Was(object->blockSignals(true)) {}
	~CQuiet() { _Object->blockSignals(_Was); }
	CQuiet(const CQuiet &) = delete;
	CQuiet &operator=(const CQuiet &) = delete;

private:
	QObject *_Object;
	bool _Was;
};

Qt::CheckState checkState(UINT check)
{
	return check == BST_CHECKED ? Qt::Checked : check == BST_INDETERMINATE ? Qt::PartiallyChecked : Qt::Unchecked;
}

std::vector<std::string> entriesOf(HWND window, UINT count, UINT length, UINT get)
{
	std::vector<std::string> entries;
	const int n = (int)SendMessage(window, count, 0, 0);
	for (int i = 0; i < n; ++i)
	{
		const int size = (int)SendMessage(window, length, (WPARAM)i, 0);
		std::string text((size_t)std::max(size, 0) + 1, '\0');
		SendMessage(window, get, (WPARAM)i, (LPARAM)text.data());
		text.resize(std::strlen(text.c_str()));
		entries.push_back(text);
	}
	return entries;
}

/// True when the widget shows these entries already.
template <typename Widget, typename Count, typename Text>
bool sameEntries(const Widget *widget, const std::vector<std::string> &entries, Count count, Text text)
{
	if ((size_t)count(widget) != entries.size())
		return false;
	for (size_t i = 0; i < entries.size(); ++i)
		if (text(widget, (int)i) != qtext(entries[i]))
			return false;
	return true;
}

/// The tables were laid out for a font a little narrower than any here, so that some of their texts overrun their
/// rectangles by a few letters. Such a text is shown a size or two smaller, never below this, which stays readable.
constexpr int SmallestFontPixels = 9;

/// The text broken at spaces into lines no wider than width; a word wider than that has a line of its own.
QStringList wrapped(const QFontMetrics &metrics, const QString &text, int width)
{
	QStringList lines;
	for (const QString &paragraph : text.split('\n'))
	{
		QString line;
		for (const QString &word : paragraph.split(' '))
		{
			const QString longer = line.isEmpty() ? word : line + ' ' + word;
			if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width)
			{
				lines.push_back(line);
				line = word;
			}
			else
				line = longer;
		}
		lines.push_back(line);
	}
	return lines;
}

/// How a text is shown in a room: its font and its lines, and whether it fits whole.
struct CFitted
{
	QFont Font;
	QStringList Lines;
	bool Whole = false;
};

/// The largest font, from the widget's own down to the smallest readable one, at which the text fits the room in as
/// many lines as the room is high; else the smallest, broken as well as it can be.
CFitted fitted(const QWidget *widget, const QString &text, int width, int height)
{
	CFitted fit;
	const QFont base = QApplication::font(widget);
	for (int pixels = base.pixelSize() > 0 ? base.pixelSize() : SmallestFontPixels; pixels >= SmallestFontPixels;
	     --pixels)
	{
		fit.Font = base;
		fit.Font.setPixelSize(pixels);
		const QFontMetrics metrics(fit.Font);
		const int room = std::max(1, height / metrics.lineSpacing());
		fit.Lines = wrapped(metrics, text, width);
		fit.Whole = fit.Lines.size() <= room;
		for (const QString &line : fit.Lines)
			fit.Whole = fit.Whole && metrics.horizontalAdvance(line) <= width;
		if (fit.Whole)
			break;
	}
	return fit;
}

/// A box's or button's text as it fits the widget (smaller, or on more lines where the table leaves room for them),
/// and the same as its tip when it still does not fit, as some long texts of the tables do not.
void showText(QAbstractButton *button, const QString &text, int indent)
{
	const QString shownFor = text + '\n' + QString::number(button->width()) + 'x' + QString::number(button->height());
	if (button->property("kivShownFor").toString() == shownFor)
		return;
	button->setProperty("kivShownFor", shownFor);
	const CFitted fit = fitted(button, text, button->width() - indent, button->height());
	button->setFont(fit.Font);
	button->setText(fit.Lines.join('\n'));
	button->setToolTip(fit.Whole ? QString() : text);
}
/// A push button's frame and padding on both sides of its text.
constexpr int ButtonTextMargin = 8;
/// The check mark or the round knob, and the gap after it, come before the text.
void showBoxText(QAbstractButton *button, const QString &text)
{
	showText(button, text, button->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 8);
}
/// A static's text as it fits the widget, broken into the lines that its height leaves room for.
void showLabelText(QLabel *label, const QString &text)
{
	const QString shownFor = text + '\n' + QString::number(label->width()) + 'x' + QString::number(label->height());
	if (label->property("kivShownFor").toString() == shownFor)
		return;
	label->setProperty("kivShownFor", shownFor);
	const QRect room = label->contentsRect();
	const CFitted fit = fitted(label, text, room.width(), room.height());
	// The lines are broken here, by the same measure that found them to fit, and not again by the label.
	label->setFont(fit.Font);
	label->setText(fit.Lines.join('\n'));
}

QString swatchStyle(COLORREF colour)
{
	return QString("background-color: rgb(%1, %2, %3); border: 1px solid #404040;")
	    .arg(GetRValue(colour))
	    .arg(GetGValue(colour))
	    .arg(GetBValue(colour));
}

} // namespace

struct CWindowMirror::CEntry
{
	HWND Window = nullptr;
	TKind Kind = TKind::Container;
	QWidget *Widget = nullptr;
	/// The widget it was made in; null for a top-level window.
	QWidget *Container = nullptr;
	/// The rectangle last given to a top-level window, which a window manager may move since.
	QRect Placed;
	/// The pushed state of a button's window when last shown.
	bool Pushed = false;
};

CWindowMirror::CWindowMirror() = default;

CWindowMirror::~CWindowMirror()
{
	// The top-level windows are the mirror's own; every other widget belongs to its parent widget, and the children
	// of the embedded window to the container, which may be gone already.
	for (auto &[window, entry] : _Entries)
		if (!entry->Container)
			delete entry->Widget;
}

void CWindowMirror::embed(HWND window, QWidget *container)
{
	_Embedded = window;
	_EmbeddedIn = container;
}

void CWindowMirror::forget(HWND window)
{
	const auto it = _Entries.find(window);
	if (it == _Entries.end())
		return;
	// The widget may be in the middle of telling of a click that destroyed its window.
	if (it->second->Container)
		it->second->Widget->hide();
	else
		hideTopLevel(it->second->Widget);
	it->second->Widget->deleteLater();
	_Entries.erase(it);
}

QWidget *CWindowMirror::windowFor(HWND window) const
{
	for (HWND w = window; w && w != GetDesktopWindow(); w = GetParent(w))
	{
		if (w == _Embedded)
			return _EmbeddedIn ? _EmbeddedIn->window() : nullptr;
		const auto it = _Entries.find(w);
		if (it != _Entries.end() && !it->second->Container && it->second->Widget->isVisible())
			return it->second->Widget;
	}
	return nullptr;
}

CWindowMirror::CEntry &CWindowMirror::entryFor(HWND window, QWidget *container)
{
	auto &slot = _Entries[window];
	if (slot)
	{
		if (slot->Container != container)
		{
			// The window was given another parent.
			slot->Widget->setParent(container);
			slot->Container = container;
		}
		return *slot;
	}
	slot = std::make_unique<CEntry>();
	CEntry &e = *slot;
	e.Window = window;
	e.Container = container;
	const DWORD style = styleOf(window);
	e.Kind = container ? kindOf(classOf(window), style) : TKind::Container;
	const CInput input(*this, window);
	if (!container)
	{
		e.Widget = new CTopLevel(*this, window);
		return e;
	}
	switch (e.Kind)
	{
	case TKind::Container:
	case TKind::Rollup:
		e.Widget = new CContainer(*this, window, e.Kind == TKind::Rollup, container);
		// A page has the colour of a dialog; the rollup's own window shows the panel behind the pages.
		e.Widget->setAutoFillBackground(e.Kind == TKind::Container);
		e.Widget->setBackgroundRole(QPalette::Window);
		break;
	case TKind::Push:
	case TKind::PushCheck:
	case TKind::CustButton:
	{
		auto *button = new CButton<QPushButton>(container);
		button->setAutoDefault(false);
		QObject::connect(button, &QPushButton::clicked, [input] { input.send(KVWIN_UM_CLICK); });
		e.Widget = button;
		break;
	}
	case TKind::Check:
	{
		auto *box = new CButton<QCheckBox>(container);
		const DWORD type = style & BS_TYPEMASK;
		box->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
		QObject::connect(box, &QCheckBox::clicked, [input] { input.send(KVWIN_UM_CLICK); });
		e.Widget = box;
		break;
	}
	case TKind::Radio:
	{
		auto *radio = new CButton<QRadioButton>(container);
		radio->setAutoExclusive(false);
		QObject::connect(radio, &QRadioButton::clicked, [input] { input.send(KVWIN_UM_CLICK); });
		e.Widget = radio;
		break;
	}
	case TKind::Group:
		e.Widget = new QGroupBox(container);
		// As the tables expect, the frame's top runs through the middle of the title, so that the controls under
		// the title lie inside the frame.
		e.Widget->setStyleSheet("QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.5em; }"
		                        "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0px 2px; }");
		// The controls inside a group box lie over it and take the mouse.
		e.Widget->setAttribute(Qt::WA_TransparentForMouseEvents);
		break;
	case TKind::Label:
	{
		auto *label = new QLabel(container);
		label->setTextFormat(Qt::PlainText);
		const DWORD align = style & 0x1F;
		label->setAlignment(Qt::AlignTop | (align == SS_CENTER  ? Qt::AlignHCenter
		                                    : align == SS_RIGHT ? Qt::AlignRight
		                                                        : Qt::AlignLeft));
		if (style & SS_SUNKEN)
		{
			label->setFrameShape(QFrame::Panel);
			label->setFrameShadow(QFrame::Sunken);
		}
		if (!(style & SS_NOTIFY))
			label->setAttribute(Qt::WA_TransparentForMouseEvents);
		e.Widget = label;
		break;
	}
	case TKind::Line:
	{
		auto *line = new QFrame(container);
		line->setFrameShape((style & 0x1F) == SS_ETCHEDHORZ ? QFrame::HLine : QFrame::Box);
		line->setFrameShadow(QFrame::Sunken);
		e.Widget = line;
		break;
	}
	case TKind::Edit:
	{
		auto *edit = new QLineEdit(container);
		edit->setEchoMode((style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
		edit->setAlignment((style & ES_CENTER)  ? Qt::AlignHCenter
		                   : (style & ES_RIGHT) ? Qt::AlignRight
		                                        : Qt::AlignLeft);
		QObject::connect(edit, &QLineEdit::textEdited,
		                 [input](const QString &text)
		                 {
			                 const QByteArray typed = text.toUtf8();
			                 input.send(KVWIN_UM_TYPE, 0, (LPARAM)typed.constData());
		                 });
		e.Widget = edit;
		break;
	}
	case TKind::CustEdit:
	{
		// A custom edit takes its text when Enter ends the typing, or when the person leaves it.
		auto *edit = new QLineEdit(container);
		const auto enter = [edit, input]
		{
			if (!edit->isModified())
				return;
			edit->setModified(false);
			const QByteArray typed = edit->text().toUtf8();
			input.send(KVWIN_UM_TYPE, 0, (LPARAM)typed.constData());
		};
		QObject::connect(edit, &QLineEdit::editingFinished, enter);
		e.Widget = edit;
		break;
	}
	case TKind::MultiEdit:
	{
		auto *edit = new QPlainTextEdit(container);
		QObject::connect(edit, &QPlainTextEdit::textChanged,
		                 [edit, input]
		                 {
			                 const QByteArray typed = edit->toPlainText().toUtf8();
			                 input.send(KVWIN_UM_TYPE, 0, (LPARAM)typed.constData());
		                 });
		e.Widget = edit;
		break;
	}
	case TKind::List:
	{
		auto *list = new QListWidget(container);
		list->setSelectionMode((style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) ? QAbstractItemView::MultiSelection
		                                                                     : QAbstractItemView::SingleSelection);
		QObject::connect(list, &QListWidget::itemClicked,
		                 [list, input](QListWidgetItem *item) { input.send(KVWIN_UM_PICK, (WPARAM)list->row(item)); });
		QObject::connect(list, &QListWidget::itemDoubleClicked,
		                 [list, input](QListWidgetItem *item)
		                 { input.send(KVWIN_UM_DBLCLK, (WPARAM)list->row(item)); });
		e.Widget = list;
		break;
	}
	case TKind::Combo:
	{
		auto *combo = new QComboBox(container);
		combo->setEditable((style & 3) != CBS_DROPDOWNLIST);
		QObject::connect(combo, &QComboBox::activated,
		                 [input](int index) { input.send(KVWIN_UM_PICK, (WPARAM)index); });
		if (QLineEdit *edit = combo->lineEdit())
			QObject::connect(edit, &QLineEdit::textEdited,
			                 [input](const QString &text)
			                 {
				                 const QByteArray typed = text.toUtf8();
				                 input.send(KVWIN_UM_TYPE, 0, (LPARAM)typed.constData());
			                 });
		e.Widget = combo;
		break;
	}
	case TKind::Tabs:
	{
		auto *tabs = new CTabs(container);
		// A click on a tab, or the arrow keys once a click has given the row the focus, choose a page; the
		// mirror's own changes are quiet.
		tabs->Bar->setFocusPolicy(Qt::StrongFocus);
		QObject::connect(tabs->Bar, &QTabBar::currentChanged,
		                 [input](int index)
		                 {
			                 if (index >= 0)
				                 input.send(KVWIN_UM_TAB, (WPARAM)index);
		                 });
		e.Widget = tabs;
		break;
	}
	case TKind::Slider:
	{
		auto *slider = new QSlider((style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, container);
		QObject::connect(slider, &QSlider::valueChanged,
		                 [input](int value) { input.send(KVWIN_UM_SLIDE, (WPARAM)(std::intptr_t)value); });
		e.Widget = slider;
		break;
	}
	case TKind::Progress:
	{
		auto *bar = new QProgressBar(container);
		bar->setTextVisible(false);
		e.Widget = bar;
		break;
	}
	case TKind::Spinner: e.Widget = new CSpinner(*this, window, container); break;
	case TKind::Swatch:
	{
		auto *swatch = new QPushButton(container);
		QObject::connect(swatch, &QPushButton::clicked, [input] { input.send(KVWIN_UM_CLICK); });
		e.Widget = swatch;
		break;
	}
	}
	if (e.Kind == TKind::Group)
		e.Widget->lower();
	return e;
}

namespace
{

void syncContents(CWindowMirror::CEntry &e, HWND w, DWORD style);

} // namespace

void CWindowMirror::syncChildren(HWND parent, QWidget *container)
{
	for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
	{
		CEntry &e = entryFor(child, container);
		const DWORD style = styleOf(child);
		QRect place = placeOf(child);
		if (e.Kind == TKind::Combo)
			// The window's height includes its drop-down list.
			place.setHeight(std::min(place.height(), e.Widget->sizeHint().height()));
		if (e.Widget->geometry() != place)
			e.Widget->setGeometry(place);
		e.Widget->setEnabled(!(style & WS_DISABLED));
		syncContents(e, child, style);
		if (e.Widget->isHidden() == bool(style & WS_VISIBLE))
			e.Widget->setVisible(style & WS_VISIBLE);
		if (GetWindow(child, GW_CHILD))
			syncChildren(child, e.Widget);
		if (e.Kind == TKind::Rollup)
		{
			// The titles of the command panel's pages, in the room the rollup leaves above each; a click rolls the
			// page up or opens it.
			auto *rollup = as<CContainer>(e.Widget);
			KVWIN::CRollupWindow &panel = GetCOREInterface()->commandPanel();
			std::map<HWND, QPushButton *> titles;
			for (int i = 0; panel.window() == child && i < panel.pageCount(); ++i)
			{
				HWND page = panel.page(i);
				QPushButton *&title = rollup->Titles[page];
				if (!title)
				{
					title = new QPushButton(rollup);
					title->setFlat(false);
					title->setStyleSheet("text-align: left; padding-left: 6px;");
					QObject::connect(title, &QPushButton::clicked,
					                 [this, page]
					                 {
						                 KVWIN::CRollupWindow &p = GetCOREInterface()->commandPanel();
						                 if (p.pageIndex(page) >= 0)
							                 p.setPageOpen(page, !p.isPageOpen(page));
						                 sync();
					                 });
				}
				const bool open = panel.isPageOpen(page);
				title->setText(QString(open ? "\u2212 " : "+ ") + qtext(panel.pageTitle(page)));
				const QRect at = placeOf(page);
				title->setGeometry(0, at.top() - RollupTitleHeight, rollup->width(), RollupTitleHeight);
				title->setEnabled(!(styleOf(page) & WS_DISABLED));
				title->show();
				titles[page] = title;
			}
			for (auto &[page, title] : rollup->Titles)
				if (!titles.count(page))
					title->deleteLater();
			rollup->Titles = titles;
		}
	}
}

void CWindowMirror::hideTopLevel(QWidget *top)
{
	const bool wasShown = top->isVisible();
	const QRect covered = top->frameGeometry();
	top->hide();
	if (!wasShown)
		return;
	// The program that hid the window may go on without coming back to the event loop (a viewer's loop of its
	// own, say): what the window covered is drawn again now, not once the screen asks for it. Each widget there is
	// marked for painting too: the window's repaint alone leaves some of its children as the screen last had them.
	for (QWidget *other : QApplication::topLevelWidgets())
	{
		if (other == top || !other->isVisible() || !other->frameGeometry().intersects(covered))
			continue;
		const QRect local(other->mapFromGlobal(covered.topLeft()), covered.size());
		for (QWidget *child : other->findChildren<QWidget *>())
			if (child->isVisible())
				child->update(QRect(child->mapFrom(other, local.topLeft()), local.size()));
		other->repaint(local);
	}
}

void CWindowMirror::syncTopLevel(HWND window)
{
	CEntry &e = entryFor(window, nullptr);
	const DWORD style = styleOf(window);
	QWidget *top = e.Widget;
	const QString title = qtext(textOf(window));
	if (top->windowTitle() != title)
		top->setWindowTitle(title);
	RECT rect;
	GetWindowRect(window, &rect);
	const QRect place(int(rect.left), int(rect.top), int(rect.right - rect.left), int(rect.bottom - rect.top));
	if (place != e.Placed)
	{
		top->setGeometry(place);
		e.Placed = place;
	}
	top->setEnabled(IsWindowEnabled(window));
	syncChildren(window, top);
	const bool shown = style & WS_VISIBLE;
	if (shown && top->isHidden())
	{
		top->show();
		top->raise();
		top->activateWindow();
	}
	else if (!shown && !top->isHidden())
		hideTopLevel(top);
}

void CWindowMirror::sync()
{
	HWND desktop = GetDesktopWindow();
	for (HWND top = GetWindow(desktop, GW_CHILD); top; top = GetWindow(top, GW_HWNDNEXT))
	{
		if (top == _Embedded)
		{
			if (_EmbeddedIn)
			{
				_EmbeddedIn->setEnabled(IsWindowEnabled(top));
				syncChildren(top, _EmbeddedIn);
			}
			continue;
		}
		// A window that has never been shown needs no widget yet.
		if (!(styleOf(top) & WS_VISIBLE) && !_Entries.count(top))
			continue;
		syncTopLevel(top);
	}
}

namespace
{

void syncContents(CWindowMirror::CEntry &e, HWND w, DWORD style)
{
	QWidget *widget = e.Widget;
	const CQuiet quiet(widget);
	switch (e.Kind)
	{
	case TKind::Container:
	case TKind::Rollup:
	case TKind::Line:
	case TKind::Spinner: break;
	case TKind::Push:
	case TKind::PushCheck:
	{
		auto *button = as<QPushButton>(widget);
		showText(button, qtext(textOf(w)), ButtonTextMargin);
		button->setCheckable(e.Kind == TKind::PushCheck);
		if (e.Kind == TKind::PushCheck)
			button->setChecked(SendMessage(w, BM_GETCHECK, 0, 0) == BST_CHECKED);
		// Only a change of the window's pushed state is shown: the widget's own press, between the person's
		// pressing and letting go, is not the window's.
		const bool pushed = SendMessage(w, BM_GETSTATE, 0, 0) & BST_PUSHED;
		if (pushed != e.Pushed)
			button->setDown(pushed);
		e.Pushed = pushed;
		break;
	}
	case TKind::Check:
	{
		auto *box = as<QCheckBox>(widget);
		showBoxText(box, qtext(textOf(w)));
		box->setCheckState(checkState((UINT)SendMessage(w, BM_GETCHECK, 0, 0)));
		box->setLayoutDirection((style & BS_LEFTTEXT) ? Qt::RightToLeft : Qt::LeftToRight);
		break;
	}
	case TKind::Radio:
	{
		auto *radio = as<QRadioButton>(widget);
		showBoxText(radio, qtext(textOf(w)));
		radio->setChecked(SendMessage(w, BM_GETCHECK, 0, 0) == BST_CHECKED);
		break;
	}
	case TKind::Group:
	{
		auto *group = as<QGroupBox>(widget);
		const QString text = labelText(textOf(w));
		if (group->title() != text)
			group->setTitle(text);
		break;
	}
	case TKind::Label:
	{
		showLabelText(as<QLabel>(widget), labelText(textOf(w)));
		break;
	}
	case TKind::Edit:
	case TKind::CustEdit:
	{
		auto *edit = as<QLineEdit>(widget);
		// What the person is typing into a custom edit is the window's only once entered.
		if (e.Kind == TKind::CustEdit && edit->hasFocus() && edit->isModified())
			break;
		const QString text = qtext(textOf(w));
		if (edit->text() != text)
			edit->setText(text);
		edit->setReadOnly(style & ES_READONLY);
		break;
	}
	case TKind::MultiEdit:
	{
		auto *edit = as<QPlainTextEdit>(widget);
		QString text = qtext(textOf(w));
		text.replace("\r\n", "\n");
		if (edit->toPlainText() != text)
			edit->setPlainText(text);
		edit->setReadOnly(style & ES_READONLY);
		break;
	}
	case TKind::List:
	{
		auto *list = as<QListWidget>(widget);
		const std::vector<std::string> entries = entriesOf(w, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
		if (!sameEntries(
		        list, entries, [](const QListWidget *l) { return l->count(); },
		        [](const QListWidget *l, int i) { return l->item(i)->text(); }))
		{
			list->clear();
			for (const std::string &entry : entries)
				list->addItem(qtext(entry));
		}
		const bool multiple = style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL);
		const int current = (int)SendMessage(w, LB_GETCURSEL, 0, 0);
		for (int i = 0; i < list->count(); ++i)
		{
			const bool selected = multiple ? SendMessage(w, LB_GETSEL, (WPARAM)i, 0) > 0 : i == current;
			if (list->item(i)->isSelected() != selected)
				list->item(i)->setSelected(selected);
		}
		if (!multiple && current >= 0 && current < list->count() && list->currentRow() != current)
			list->setCurrentRow(current);
		break;
	}
	case TKind::Combo:
	{
		auto *combo = as<QComboBox>(widget);
		const std::vector<std::string> entries = entriesOf(w, CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT);
		if (!sameEntries(
		        combo, entries, [](const QComboBox *c) { return c->count(); },
		        [](const QComboBox *c, int i) { return c->itemText(i); }))
		{
			combo->clear();
			for (const std::string &entry : entries)
				combo->addItem(qtext(entry));
		}
		const int current = (int)SendMessage(w, CB_GETCURSEL, 0, 0);
		if (combo->currentIndex() != current)
			combo->setCurrentIndex(current);
		if (combo->isEditable())
		{
			const QString text = qtext(textOf(w));
			if (combo->currentText() != text)
				combo->setEditText(text);
		}
		break;
	}
	case TKind::Tabs:
	{
		auto *tabs = as<CTabs>(widget);
		const CQuiet quietBar(tabs->Bar);
		const int count = TabCtrl_GetItemCount(w);
		while (tabs->Bar->count() > count)
			tabs->Bar->removeTab(tabs->Bar->count() - 1);
		for (int i = 0; i < count; ++i)
		{
			char text[256] = "";
			TCITEM item;
			item.mask = TCIF_TEXT;
			item.pszText = text;
			item.cchTextMax = sizeof text;
			TabCtrl_GetItem(w, i, &item);
			// A tab shows its text as it stands, ampersands too.
			const QString shown = qtext(text).replace("&", "&&");
			if (i >= tabs->Bar->count())
				tabs->Bar->addTab(shown);
			else if (tabs->Bar->tabText(i) != shown)
				tabs->Bar->setTabText(i, shown);
		}
		const int current = TabCtrl_GetCurSel(w);
		if (current >= 0 && tabs->Bar->currentIndex() != current)
			tabs->Bar->setCurrentIndex(current);
		break;
	}
	case TKind::Slider:
	{
		auto *slider = as<QSlider>(widget);
		slider->setRange((int)SendMessage(w, TBM_GETRANGEMIN, 0, 0), (int)SendMessage(w, TBM_GETRANGEMAX, 0, 0));
		slider->setValue((int)SendMessage(w, TBM_GETPOS, 0, 0));
		break;
	}
	case TKind::Progress:
	{
		auto *bar = as<QProgressBar>(widget);
		PBRANGE range;
		SendMessage(w, PBM_GETRANGE, 0, (LPARAM)&range);
		bar->setRange(range.iLow, std::max(range.iHigh, range.iLow));
		bar->setValue((int)SendMessage(w, PBM_GETPOS, 0, 0));
		break;
	}
	case TKind::CustButton:
	{
		auto *button = as<QPushButton>(widget);
		showText(button, qtext(textOf(w)), ButtonTextMargin);
		if (ICustButton *custom = GetICustButton(w))
		{
			button->setCheckable(custom->GetType() == CBT_CHECK);
			button->setChecked(custom->IsChecked());
			ReleaseICustButton(custom);
		}
		break;
	}
	case TKind::Swatch:
		if (IColorSwatch *swatch = GetIColorSwatch(w))
		{
			const QString look = swatchStyle(swatch->GetColor());
			if (widget->styleSheet() != look)
				widget->setStyleSheet(look);
			ReleaseIColorSwatch(swatch);
		}
		break;
	}
}

} // namespace

} // namespace KVGUI
