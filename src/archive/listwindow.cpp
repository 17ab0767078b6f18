// The list windows' shared parts (see listwindow.h).
#include "archive/listwindow.h"

#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "ui/formroutines.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/icons.h"
#include "ui/screencommands.h"
#include "ui/tx11panel.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

// Builds the parts that windows around a list have in common: named actions, a report view and an
// icon view stacked over one model, a folder pane, command and status bars, and the window base
// that joins them. A triggered action sends a command name to one handler; in ListWindow that is
// runCommand, which runs Button_Click inside HandleErrors and calls commandEnded when the
// outermost command is over. Actions keep their captions in both languages, so a change of layout
// direction can title them again. createViews has to run before the view style can be changed,
// because the switch works on the widgets it stored.
ListWindowActions::ListWindowActions(QWidget *owner, Handler handler) : m_owner(owner), m_handler(std::move(handler)) {}

QAction *ListWindowActions::addButton(const QString &name, const QString &icon, const QString &hintE, const QString &hintA,
                                      const QKeySequence &key)
{
    auto *a = new QAction(themeIcon(icon), BiStr(hintA, hintE), m_owner);
    a->setObjectName(name);
    a->setToolTip(BiStr(hintA, hintE));
    // Both captions stay on the action because BiStr picks just one of them now; retitle() reads
    // these properties to pick again later.
    a->setProperty("captionA", hintA);
    a->setProperty("captionE", hintE);
    if (!key.isEmpty()) {
        a->setShortcut(key);
        // The key works only while the focus is in the owner or one of its children, so two open
        // windows can use the same key. Qt judges this by the widgets the action was added to,
        // hence the addAction on the owner; being its parent is not enough.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        m_owner->addAction(a);
    }
    // Names must be unique among buttons and menu items together: a second insert replaces the
    // first entry, and the earlier action is then no longer found by value() or titled by
    // retitle().
    m_actions.insert(name, a);
    // The lambda holds this object's address, so a ListWindowActions must stay where it was built
    // for as long as its actions can fire. The owner as context ends the connection when the owner
    // is destroyed.
    QObject::connect(a, &QAction::triggered, m_owner, [this, name] { m_handler(name); });
    return a;
}

QAction *ListWindowActions::addMenuItem(QMenu *menu, const QString &name, const QString &captionE, const QString &captionA,
                                        const QString &button)
{
    auto *a = menu->addAction(BiStr(captionA, captionE));
    a->setObjectName(name);
    a->setProperty("captionA", captionA);
    a->setProperty("captionE", captionE);
    m_actions.insert(name, a);
    // The item is stored under its own name but may send another: "miAssign" with an empty button
    // sends "miAssign", while an item given "btnRefresh" sends "btnRefresh" and needs no branch of
    // its own in the handler.
    const QString command = button.isEmpty() ? name : button;
    QObject::connect(a, &QAction::triggered, m_owner, [this, command] { m_handler(command); });
    return a;
}

void ListWindowActions::offerScreens(const QHash<QString, QString> &screenOfAction) const
{
    // Call this after the buttons and items are added: value() gives a null action for a name not
    // yet in the table.
    for (auto it = screenOfAction.cbegin(); it != screenOfAction.cend(); ++it)
        gateScreenCommand(m_actions.value(it.key()), it.value());
}

void ListWindowActions::retitle() const
{
    for (QAction *a : m_actions) {
        const QString text = BiStr(a->property("captionA").toString(), a->property("captionE").toString());
        a->setText(text);
        a->setToolTip(text);
    }
}

ListViewStyle nextListViewStyle(ListViewStyle style)
{
    // The 4 is the number of styles and has to grow with the enum. From LargeIcons (3) the step
    // gives (3 + 1) % 4 = 0, which is Report again.
    return ListViewStyle((int(style) + 1) % 4);
}

ListViews createListViews(QWidget *parent, QAbstractItemModel *model, QAbstractItemView::SelectionMode mode)
{
    auto *views = new QStackedWidget(parent);
    auto *list = new QTreeView(views);
    list->setObjectName(QStringLiteral("List"));
    list->setModel(model);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(mode);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The tree's own sorting stays off. Header clicks are only reported and the indicator only
    // drawn; HeaderSort decides the column and direction.
    list->header()->setSectionsClickable(true);
    list->header()->setSortIndicatorShown(true);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *icons = new QListView(views);
    icons->setObjectName(QStringLiteral("IconList"));
    icons->setModel(model);
    // Must follow both setModel calls, since setModel gives a view a fresh selection model.
    // Sharing one keeps the current row and the selection when the style changes; a later setModel
    // on either view would split them.
    icons->setSelectionModel(list->selectionModel());
    icons->setSelectionMode(mode);
    icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    icons->setContextMenuPolicy(Qt::CustomContextMenu);
    icons->setUniformItemSizes(true);
    views->addWidget(list);
    views->addWidget(icons);
    return {views, list, icons};
}

std::array<QAbstractItemView *, 2> ListViews::both() const
{
    return {list, icons};
}

void ListViews::dragOut() const
{
    for (QAbstractItemView *v : both()) {
        v->setDragEnabled(true);
        v->setDragDropMode(QAbstractItemView::DragOnly);
    }
}

void applyListViewStyle(const ListViews &v, ListViewStyle style)
{
    // The icon view can keep its old settings here, because every other style sets all of them
    // again below.
    if (style == ListViewStyle::Report) {
        v.views->setCurrentWidget(v.list);
        return;
    }
    const bool large = style == ListViewStyle::LargeIcons;
    // The mode goes first: setViewMode brings defaults for flow, wrapping and resizing, which the
    // explicit settings then replace. SmallIcons and ListStyle share mode and icon size and differ
    // only in the flow.
    v.icons->setViewMode(large ? QListView::IconMode : QListView::ListMode);
    v.icons->setFlow(style == ListViewStyle::ListStyle ? QListView::TopToBottom : QListView::LeftToRight);
    v.icons->setWrapping(true);
    v.icons->setResizeMode(QListView::Adjust);
    v.icons->setIconSize(large ? QSize(48, 48) : QSize(24, 24));
    // An empty size switches the grid off, so the small styles are spaced by their items' own
    // sizes.
    v.icons->setGridSize(large ? QSize(110, 90) : QSize());
    v.icons->setWordWrap(large);
    v.views->setCurrentWidget(v.icons);
}

void HeaderSort::click(int clicked)
{
    // From the initial -1, ascending: click(2) sorts column 2 ascending, a second click(2) turns
    // it descending, and click(4) then sorts column 4 still descending.
    if (clicked == column)
        ascending = !ascending;
    else
        column = clicked;
}

void HeaderSort::show(QHeaderView *header) const
{
    header->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

FolderPane createFolderPane(QWidget *parent, ListWindowActions &actions, DataSource *folders, QObject *dropFilter)
{
    auto *pane = new QWidget(parent);
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *caption = new Tx11Panel(QStringLiteral("فهرس المجلدات"), QStringLiteral("Folders tree"), pane);
    caption->setObjectName(QStringLiteral("CapTree"));
    caption->setMinimumHeight(24);
    layout->addWidget(caption);
    auto *bar = new QToolBar(pane);
    bar->setObjectName(QStringLiteral("FolderToolBar"));
    bar->setIconSize(QSize(16, 16));
    static const struct
    {
        const char *name, *icon, *e, *a;
    } buttons[] = {
        {"btnFolderAdd", "folder-new", "Add new folder", "إضافة مجلد جديد"},
        {"btnFolderDel", "edit-delete", "Delete folder", "إلغاء المجلد"},
        {"btnFolderEdit", "accessories-text-editor", "Rename folder", "تعديل اسم المجلد"},
        {"btnFolderMove", "go-jump", "Move folder", "تحريك مجلد"},
        {"btnLockFolder", "system-lock-screen", "Lock Folder", "قفل مجلد"},
        {"btnUnlockFolder", "emblem-readonly", "Unlock Folder", "الغاء القفل "},
        {"btnFolderProperities", "document-properties", "Folder properties", "خصائص المجلد"},
        {"btnCustomize", "preferences-system", "Customize Columns", "تخصيص الاعمدة"},
    };
    for (const auto &b : buttons)
        bar->addAction(actions.addButton(QString::fromLatin1(b.name), QString::fromLatin1(b.icon), QString::fromUtf8(b.e),
                                         QString::fromUtf8(b.a)));
    layout->addWidget(bar);
    auto *tree = new Tx11dbTreeView(pane);
    tree->setObjectName(QStringLiteral("Folders"));
    tree->set_Node_id(QStringLiteral("Folder_id"));
    tree->set_Parent_id(QStringLiteral("Parent_id"));
    tree->set_NodeText_a(QStringLiteral("Caption"));
    tree->set_NodeText_e(QStringLiteral("Caption"));
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setHeaderHidden(true);
    // Rows of one height: a tree of thousands of expanded folders lays out at once.
    tree->setUniformRowHeights(true);
    tree->setNodeIcons(themeIcon(QStringLiteral("folder")), themeIcon(QStringLiteral("folder-open")));
    tree->set_DataSource(folders);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Item views receive drag and drop events on their viewport, so the accept flag and the filter
    // both belong there and not on the tree itself.
    tree->viewport()->setAcceptDrops(true);
    tree->viewport()->installEventFilter(dropFilter);
    layout->addWidget(tree, 1);
    return {pane, layout, tree};
}

QStatusBar *createStatusPair(QWidget *parent, QLabel *&first, QLabel *&second)
{
    auto *status = new QStatusBar(parent);
    status->setSizeGripEnabled(false);
    first = new QLabel(status);
    second = new QLabel(status);
    status->addWidget(first, 1);
    status->addWidget(second, 1);
    return status;
}

QToolBar *createCommandBar(QWidget *parent, const QString &name)
{
    auto *bar = new QToolBar(parent);
    bar->setObjectName(name);
    bar->setIconSize(QSize(20, 20));
    return bar;
}

Tx11Panel *createListCaption(QWidget *parent)
{
    auto *caption = new Tx11Panel(parent);
    caption->setObjectName(QStringLiteral("CapDocs"));
    caption->setMinimumHeight(24);
    return caption;
}

ListSide createListSide(QWidget *parent, const QString &barName)
{
    auto *side = new QWidget(parent);
    auto *layout = new QVBoxLayout(side);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    QToolBar *bar = createCommandBar(side, barName);
    layout->addWidget(bar);
    return {side, layout, bar};
}

QSplitter *layOutFolderWindow(QWidget *window, QWidget *folderSide, QWidget *listSide, QLabel *&status0, QLabel *&status1)
{
    auto *split = new QSplitter(Qt::Horizontal, window);
    split->setObjectName(QStringLiteral("Split"));
    split->setChildrenCollapsible(false);
    split->setHandleWidth(6);
    split->addWidget(folderSide);
    split->addWidget(listSide);
    // Index 1 is the list side, so it takes the extra width when the window grows. The order of
    // the two addWidget calls above decides this.
    split->setStretchFactor(1, 1);
    QStatusBar *status = createStatusPair(window, status0, status1);
    // Installs itself as the window's layout, so the window must not have one already.
    auto *main = new QVBoxLayout(window);
    main->setContentsMargins(2, 2, 2, 2);
    main->addWidget(split, 1);
    main->addWidget(status);
    return split;
}

ListWindow::ListWindow(QWidget *parent, const QString &name, const QString &titleA, const QString &titleE)
    : QWidget(parent), m_actions(this, [this](const QString &command) { runCommand(command); })
{
    setObjectName(name);
    // A close deletes the window, so it must be created with new, and pointers kept to it need a
    // guard.
    setAttribute(Qt::WA_DeleteOnClose);
    // The :: is needed: inside a QWidget the plain name would find the widget's own
    // isRightToLeft() and not the program's.
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    setWindowTitle(BiStr(titleA, titleE));
}

void ListWindow::runCommand(const QString &name)
{
    // The command may close the window: the guard notices.
    QPointer<ListWindow> self(this);
    // Counts nested commands. If a command shows a dialog (depth 1) and another command runs
    // meanwhile (depth 2), the inner end brings the depth to 1 and commandEnded waits until the
    // outer one reaches 0.
    ++m_commandDepth;
    HandleErrors([this, &name] { Button_Click(name); });
    // The depth counter died with the window, so nothing of this object may be touched from here
    // on.
    if (!self)
        return;
    if (--m_commandDepth == 0)
        commandEnded();
}

ListViews ListWindow::createViews(QWidget *parent, QAbstractItemModel *model, QAbstractItemView::SelectionMode mode)
{
    const ListViews views = createListViews(parent, model, mode);
    Views = views.views;
    List = views.list;
    IconList = views.icons;
    return views;
}

void ListWindow::runWindowCommand(const QString &name)
{
    if (name == QLatin1String("btnDocLsitView")) {
        m_style = nextListViewStyle(m_style);
        applyListViewStyle({Views, List, IconList}, m_style);
    } else if (name == QLatin1String("btnExit")) {
        // Closing may delete the window, so this stays the last thing done here.
        closeHostWindow(this);
    }
}

void ListWindow::showRowLockButtons(bool locked) const
{
    // Both buttons must have been added under these names, as the looked-up actions are used
    // directly.
    action(QStringLiteral("btnLockDoc"))->setVisible(!locked);
    action(QStringLiteral("btnUnlockDoc"))->setVisible(locked);
}

void ListWindow::changeEvent(QEvent *event)
{
    // The layout direction follows the program's language, so this event is the signal to change
    // the texts.
    if (event->type() == QEvent::LayoutDirectionChange) {
        m_actions.retitle();
        retitleColumns();
    }
    QWidget::changeEvent(event);
}
