// The file dialog of the panels on screen.
#pragma once

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>

namespace KVGUI
{

/// A file dialog that takes its list of completions down with it. The list fills in from a thread of its own and may
/// open only as the dialog ends; left open, it stays on the screen while the command that asked for the file goes
/// on, and the next click, meant for another window, is lost to it.
class CFileDialog : public QFileDialog
{
public:
	using QFileDialog::QFileDialog;

	/// Runs the dialog: the first file or folder chosen, or an empty text when it is cancelled.
	QString chosen()
	{
		if (exec() != QDialog::Accepted || selectedFiles().isEmpty())
			return QString();
		return selectedFiles().front();
	}

	void done(int result) override
	{
		for (QLineEdit *edit : findChildren<QLineEdit *>())
			if (QCompleter *completer = edit->completer())
			{
				completer->popup()->hide();
				edit->setCompleter(nullptr);
			}
		QFileDialog::done(result);
	}
};

} // namespace KVGUI
