// What the list windows (the archive window, the treatment browser, the assigned-documents list)
// share: their commands as named actions that follow the program's language, a report view and
// an icon view over one list with its four view styles, the header sort, and the window itself
// (ListWindow) with the parts every one of them has.
#pragma once

#include <QAbstractItemView>
#include <QHash>
#include <QKeySequence>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class DataSource;
class QAbstractItemModel;
class QAction;
class QHeaderView;
class QLabel;
class QListView;
class QMenu;
class QObject;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QToolBar;
class QTreeView;
class QVBoxLayout;
class Tx11dbTreeView;
class Tx11Panel;

// A window's tool-bar buttons and menu items by name; each one runs the window's single command
// handler with a button's name.
class ListWindowActions
{
public:
    using Handler = std::function<void(const QString &name)>;

    ListWindowActions(QWidget *owner, Handler handler);

    // A button: its hint is its text and tool tip; a key makes it a shortcut of the window.
    QAction *addButton(const QString &name, const QString &icon, const QString &hintE, const QString &hintA,
                       const QKeySequence &key = {});
    // A menu item runs its button's command, or its own (by its name) when it has no button.
    QAction *addMenuItem(QMenu *menu, const QString &name, const QString &captionE, const QString &captionA,
                         const QString &button);
    QAction *value(const QString &name) const { return m_actions.value(name); }
    // Titles every action again in the program's language (after a change of direction).
    void retitle() const;
    // Greys the actions that open a screen the logged-in user was not given (action name ->
    // screen key, ui/screencommands.h); a command still refuses by name when run another way.
    void offerScreens(const QHash<QString, QString> &screenOfAction) const;

private:
    QWidget *m_owner;
    Handler m_handler;
    QHash<QString, QAction *> m_actions;
};

// The styles of a list's view, in the order the view button steps through them.
enum class ListViewStyle { Report, SmallIcons, ListStyle, LargeIcons };
ListViewStyle nextListViewStyle(ListViewStyle style);

// The report view (rows under a clickable header) and the icon view of one model, sharing one
// selection, stacked so that one shows at a time.
struct ListViews
{
    QStackedWidget *views;
    QTreeView *list;
    QListView *icons;

    std::array<QAbstractItemView *, 2> both() const;
    // Rows are dragged out of either view (never dropped into it).
    void dragOut() const;
};
ListViews createListViews(QWidget *parent, QAbstractItemModel *model, QAbstractItemView::SelectionMode mode);
void applyListViewStyle(const ListViews &v, ListViewStyle style);

// A list's header sort: a click on the sorted column flips the direction, a click on another
// column sorts it in the direction last used.
struct HeaderSort
{
    int column = -1;
    bool ascending = true;

    void click(int clicked);
    // The indicator of the sort on the header.
    void show(QHeaderView *header) const;
    // A click on a column's header: the sort moves or flips, the model sorts, the header shows it.
    template <class Model>
    void clickAndSort(int clicked, Model &model, QHeaderView *header)
    {
        click(clicked);
        model.sortBy(column, ascending);
        show(header);
    }
};

// The folder side of a window with a folder tree: the "Folders tree" caption, the folder tool bar
// (add, delete, rename, move, lock, unlock, properties, customize columns) and the tree of the
// folders' data source, whose viewport takes drops through the given event filter.
struct FolderPane
{
    QWidget *pane;
    QVBoxLayout *layout;
    Tx11dbTreeView *tree;
};
FolderPane createFolderPane(QWidget *parent, ListWindowActions &actions, DataSource *folders, QObject *dropFilter);

// A status bar of two texts side by side.
QStatusBar *createStatusPair(QWidget *parent, QLabel *&first, QLabel *&second);

// A window's command tool bar of that name.
QToolBar *createCommandBar(QWidget *parent, const QString &name);
// The caption above a list that names the folder it shows ("CapDocs").
Tx11Panel *createListCaption(QWidget *parent);
// The list side of a window with a folder tree: a column that starts with its command bar.
struct ListSide
{
    QWidget *side;
    QVBoxLayout *layout;
    QToolBar *bar;
};
ListSide createListSide(QWidget *parent, const QString &barName);
// The folder side and the list side in a splitter above the status pair, filling the window.
QSplitter *layOutFolderWindow(QWidget *window, QWidget *folderSide, QWidget *listSide, QLabel *&status0, QLabel *&status1);

// A list window: named, deleted when closed, in the program's direction, titled in both
// languages; its commands are named actions run by its single command handler (Button_Click);
// the list's report and icon views, the caption above them, the status pair and the popup menu.
// A change of direction titles the actions and the list's columns again.
class ListWindow : public QWidget
{
    Q_OBJECT
public:
    using ViewStyle = ListViewStyle;
    using enum ListViewStyle;

    // The action of a tool-bar button or menu item by its name ("btnRefresh", "miAssign", ...).
    QAction *action(const QString &name) const { return m_actions.value(name); }
    // Runs the command of that button or menu item.
    virtual void Button_Click(const QString &name) = 0;
    ViewStyle viewStyle() const { return m_style; }

    QTreeView *List = nullptr;
    QListView *IconList = nullptr;
    QStackedWidget *Views = nullptr;
    Tx11Panel *CapDocs = nullptr;
    QLabel *Status0 = nullptr, *Status1 = nullptr;
    QMenu *MOper = nullptr;

protected:
    ListWindow(QWidget *parent, const QString &name, const QString &titleA, const QString &titleE);
    // The list's views over the model (Views, List, IconList).
    ListViews createViews(QWidget *parent, QAbstractItemModel *model, QAbstractItemView::SelectionMode mode);

    // The commands every list window has: the next view style ("btnDocLsitView") and closing
    // ("btnExit"); nothing for another name.
    void runWindowCommand(const QString &name);
    // Lock or Unlock of the current row, whichever its lock allows.
    void showRowLockButtons(bool locked) const;
    // Titles the list's columns in the program's language (nothing while the window is built).
    virtual void retitleColumns() {}
    void changeEvent(QEvent *event) override;
    // True while one of the window's commands runs (a dialog it shows may run the event loop).
    bool commandRunning() const { return m_commandDepth > 0; }
    // After each command of the window.
    virtual void commandEnded() {}

    ListWindowActions m_actions;
    ViewStyle m_style = ViewStyle::Report;
    HeaderSort m_sort;

private:
    void runCommand(const QString &name);

    int m_commandDepth = 0;
};
