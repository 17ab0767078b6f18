// Small pieces the client's dialogs share: the movable bilingual caption panel that replaces
// the title bar, and the Ok/Cancel row (Enter presses Ok, Escape Cancel).
#pragma once

#include <QKeySequence>
#include <QString>

class QBoxLayout;
class QDialog;
class QPushButton;
class QWidget;
class QVBoxLayout;
class Tx11Panel;

// Takes the title bar off the dialog and adds a movable caption panel on top of layout; the
// dialog opens inside the screen's work area and has a grip to resize it.
Tx11Panel *addCaptionPanel(QDialog *dialog, QBoxLayout *layout, const QString &captionA, const QString &captionE);
// The margins of a dialog's frame: the style's, or the narrow ones (2 pixels) of the setup,
// account and workflow dialogs and the pickers.
enum class FrameMargins { Style, Narrow };
// The frame of a client dialog: a column layout on the dialog whose first row is the caption
// panel (see addCaptionPanel).
QVBoxLayout *dialogFrame(QDialog *dialog, const QString &captionA, const QString &captionE,
                         FrameMargins margins = FrameMargins::Style);
// Adds the "Ok" and "Cancel" buttons at the end of layout; Ok is the default button.
void addOkCancel(QDialog *dialog, QBoxLayout *layout, QPushButton **ok, QPushButton **cancel);
// A command button with its caption in the program's language, an object name and, unless
// empty, a shortcut; it is never a default button.
QPushButton *addCommandButton(QWidget *parent, const QString &name, const QString &captionA, const QString &captionE,
                              const QKeySequence &key = QKeySequence());
// Places editor inside the host page (a setup window's tab), filling it, and shows it.
void EmbedEditor(QWidget *host, QWidget *editor);
// Moves (and if need be shrinks) a window so that it lies wholly inside its screen's work area.
void fitToScreen(QWidget *window);
// The product's title in the program's language.
QString productTitle();
