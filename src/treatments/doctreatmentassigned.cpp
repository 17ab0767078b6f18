// The assigned-treatments list (see doctreatmentassigned.h).
#include "treatments/doctreatmentassigned.h"

#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/listhelpers.h"
#include "client/screenwindow.h"
#include "client/sqlconnection.h"
#include "core/commonroutines.h"
#include "core/currency.h"
#include "core/errors.h"
#include "core/dates.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "reports/reportengine.h"
#include "reports/reportfiles.h"
#include "reports/reportpreview.h"
#include "reports/reporttemplate.h"
#include "treatments/treatmentbrowser.h"
#include "treatments/treatmenthistory.h"
#include "treatments/treatmentprocs.h"
#include "ui/formroutines.h"
#include "ui/screencommands.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/icons.h"
#include "ui/msgdialogs.h"
#include "ui/tx11panel.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Shows a read-only grid of treatments delivered by a server provider, with a toolbar and popup
// menu to refresh, print, lock, unlock or show the history of the current one. OpenDBTreatment
// closes and reopens the dataset, and onRowChanged then brings the lock commands and the folder
// path in line with the current row. Activating the window asks FormActivate for a new read; the
// flags m_reading and m_readWaiting keep such requests from piling up. The function at the end
// opens the single window, reads the list first and connects activation of its MDI frame.
const QString kFormName = QStringLiteral("DocTreatmentAssigned");
// The server's list of the treatments assigned to the session user or his group, read in
// packets by the treatment's key.
const QString kProvider = QStringLiteral("Doc_Treatment_Assigned");

QString captionText()
{
    return BiStr(QStringLiteral("معاملات الوثائق الموجهة"), QStringLiteral("Document Treatments Assigned"));
}

} // namespace

TDocTreatmentAssigned::TDocTreatmentAssigned(QWidget *parent) : QWidget(parent)
{
    setObjectName(kFormName);
    setAttribute(Qt::WA_DeleteOnClose);
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    setWindowTitle(captionText());
    dbDocStore = new DataSet(this);
    dbDocStore->setReadOnly(true);
    // The date as the user reads dates, not as the stored yyyymmdd number.
    dbDocStore->addCalculatedField(QStringLiteral("TreatmentDateText"), FieldType::String, 20);
    // Fills the text column for a row: a date of zero or below gives an empty cell instead of a
    // meaningless date. The grid shows this field and not Treatment_Date.
    dbDocStore->onCalcFields = [](DataSet &d) {
        const int date = d.fieldByName(u"Treatment_Date")->asInteger();
        d.fieldByName(u"TreatmentDateText")->setAsString(date > 0 ? displayDate(date) : QString());
    };
    dsDocStore = new DataSource(dbDocStore, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto *caption = new Tx11Panel(QStringLiteral("  معاملات الوثائق الموجهة"), QStringLiteral("Document Treatments Assigned"), this);
    caption->setObjectName(QStringLiteral("CapTitle"));
    caption->setMinimumHeight(26);
    layout->addWidget(caption);
    auto *bar = new QToolBar(this);
    bar->setIconSize(QSize(20, 20));
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("MOper"));
    // The object name is the command's key: Button_Click compares it and action() looks it up, so
    // a renamed command must be changed in those places too.
    auto add = [&](const char *name, const char *icon, const QString &a, const QString &e, const QKeySequence &key = {}) {
        auto *act = new QAction(themeIcon(QLatin1String(icon)), BiStr(a, e), this);
        act->setObjectName(QLatin1String(name));
        act->setToolTip(BiStr(a, e));
        act->setProperty("captionA", a);
        act->setProperty("captionE", e);
        if (!key.isEmpty()) {
            act->setShortcut(key);
            // Limits the key to the time the focus is in this window, so F10 does not clash with
            // the same key in other open windows.
            act->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        connect(act, &QAction::triggered, this, [this, n = QString::fromLatin1(name)] { Button_Click(n); });
        bar->addAction(act);
        m_actions.append(act);
        return act;
    };
    add("btnRefresh", "view-refresh", QStringLiteral("تحديث"), QStringLiteral("Refresh"));
    gateScreenCommand(add("btnHistory", "document-open-recent", QStringLiteral("تاريخ معاملة"), QStringLiteral("Treatment  history")),
                      QStringLiteral("Treatment_History"));
    // The popup menu and the toolbar hold the same action objects, so hiding one in onRowChanged
    // hides it in both.
    menu->addAction(add("btnLockDoc", "system-lock-screen", QStringLiteral("قفل معاملة"), QStringLiteral("Lock Treatment")));
    menu->addAction(add("btnUnlockDoc", "emblem-readonly", QStringLiteral("الغاء القفل "), QStringLiteral("Unclock Treatment")));
    add("btnPrint", "document-print", QStringLiteral("طباعة(F10)"), QStringLiteral("Print(F10)"), QKeySequence(Qt::Key_F10));
    bar->addSeparator();
    add("btnExit", "system-log-out", QStringLiteral("خروج"), QStringLiteral("Exit"));
    layout->addWidget(bar);
    CapDocs = new Tx11Panel(this);
    CapDocs->setObjectName(QStringLiteral("CapDocs"));
    CapDocs->setMinimumHeight(24);
    layout->addWidget(CapDocs);

    x60DBGrid1 = new Tx60DBGrid(this);
    x60DBGrid1->setObjectName(QStringLiteral("x60DBGrid1"));
    const auto column = [&](const char *field, const QString &a, const QString &e, int width) {
        Tx60Column *c = addFieldColumn(x60DBGrid1, QLatin1String(field), a, e, width);
        c->setReadOnly(true);
    };
    column("Treatment_id", QStringLiteral("رقم المعاملة"), QStringLiteral("Treatment ID"), 90);
    column("treatment_Serial", QStringLiteral("السريال"), QStringLiteral("Serial"), 120);
    column("TreatmentDateText", QStringLiteral("التاريخ"), QStringLiteral("Date"), 90);
    column("Treatment_Name", QStringLiteral("اسم المعاملة"), QStringLiteral("Treatment Name"), 260);
    column("State", QStringLiteral("الحالة"), QStringLiteral("State"), 160);
    x60DBGrid1->setDataSource(dsDocStore);
    x60DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The grid reports the position in its viewport's coordinates, so the viewport, not the grid,
    // has to map it to the screen.
    connect(x60DBGrid1, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint &p) { menu->popup(x60DBGrid1->viewport()->mapToGlobal(p)); });
    connect(x60DBGrid1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &) { HandleErrors([this] { editCurrent(); }); });
    layout->addWidget(x60DBGrid1, 1);

    auto *status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    lblrecordCount = new QLabel(status);
    lblrecordCount->setObjectName(QStringLiteral("lblrecordCount"));
    status->addWidget(lblrecordCount, 1);
    layout->addWidget(status);

    // Connected last, when the actions and the CapDocs panel that onRowChanged touches exist.
    dbDocStore->afterScroll = [this](DataSet &) { HandleErrors([this] { onRowChanged(); }); };
    resize(760, 480);
}

TDocTreatmentAssigned::~TDocTreatmentAssigned()
{
    // Detached first, so that closing the dataset cannot call onRowChanged on a window being
    // destroyed.
    dbDocStore->afterScroll = nullptr;
    // An exception leaving a destructor would end the program, so a failed close is swallowed.
    try {
        dbDocStore->close();
    } catch (...) {
        // Closing as the window goes: nothing is left to tell.
    }
    // The provider is released after the dataset that reads from it has been closed.
    closeServerProvider(kProvider);
}

// Returns nullptr for an unknown name. onRowChanged uses the result without a test, so btnLockDoc
// and btnUnlockDoc must stay registered.
QAction *TDocTreatmentAssigned::action(const QString &name) const
{
    for (QAction *a : m_actions)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

// Tests active() first, so a closed dataset counts as having no row. The row commands and
// onRowChanged ask this before they read a field.
bool TDocTreatmentAssigned::hasRow() const
{
    return dbDocStore->active() && !dbDocStore->isEmpty();
}

void TDocTreatmentAssigned::OpenDBTreatment()
{
    // The server calls below wait in an event loop, where the window may be activated again.
    m_reading = true;
    // Resets the flag also when opening raises an error; left true, it would make FormActivate
    // ignore later activations.
    const auto done = qScopeGuard([this] { m_reading = false; });
    // Closing first makes open() fetch the rows anew, so changes by other users appear.
    dbDocStore->close();
    dbDocStore->setRemoteServer(&DM->TdocAdmin);
    dbDocStore->setProviderName(kProvider);
    dbDocStore->open();
    // The function turns a count into the status text, for example 12 into "Count( 12)" in
    // English.
    showRecordCountLater(lblrecordCount, dbDocStore, [](int n) {
        return BiStr(QStringLiteral("العدد "), QStringLiteral("Count")) + QStringLiteral("( ") + QString::number(n) + u')';
    });
    // Called directly so that the lock commands and the path are right even when opening did not
    // raise afterScroll, as may happen with an empty list.
    onRowChanged();
}

void TDocTreatmentAssigned::FormActivate()
{
    // A read in progress, or one already waiting, is the read this activation asks for; while
    // another server call runs, the read waits for it.
    if (m_reading || m_readWaiting)
        return;
    // Without a connection there is no idle moment to wait for, so the read is tried at once and
    // its error goes to HandleErrors.
    if (!DM || !DM->Conn) {
        HandleErrors([this] { OpenDBTreatment(); });
        return;
    }
    // Set before whenIdle is called: if the callback ran at once, setting the flag afterwards
    // would leave it true and block later activations.
    m_readWaiting = true;
    // The window may be closed and deleted during the wait, so the callback holds a QPointer and
    // gives up when it has become null.
    DM->Conn->whenIdle([self = QPointer<TDocTreatmentAssigned>(this)] {
        if (!self)
            return;
        // Cleared before the read, from where m_reading takes over; an error in the read then
        // leaves no request marked as waiting.
        self->m_readWaiting = false;
        HandleErrors([&self] { self->OpenDBTreatment(); });
    });
}

void TDocTreatmentAssigned::onRowChanged()
{
    // Without a row the fields are not touched: Lock is shown, Unlock is hidden and the path is
    // empty.
    const bool any = hasRow();
    const bool locked = any && dbDocStore->fieldByName(u"Locked")->asInteger() != 0;
    action(QStringLiteral("btnLockDoc"))->setVisible(!locked);
    action(QStringLiteral("btnUnlockDoc"))->setVisible(locked);
    // The path is asked from docAdmin again at each row change; nothing is cached here.
    const QString path = any ? docAdmin->FolderFullPath(dbDocStore->fieldByName(u"Folder_id")->asInteger(), QStringLiteral(" :: "))
                             : QString();
    CapDocs->SetCaptionA(path);
    CapDocs->SetCaptionE(path);
}

// The list is not re-read here; changes made in the opened window show up at the next activation
// or refresh.
void TDocTreatmentAssigned::editCurrent()
{
    if (!hasRow())
        return;
    callTreatmentEdits(dbDocStore->fieldByName(u"Treatment_id")->asCurrency(), dbDocStore->fieldByName(u"Locked")->asInteger(),
                       dbDocStore->fieldByName(u"Folder_id")->asInteger());
}

void TDocTreatmentAssigned::Button_Click(const QString &name)
{
    // The commands below raise their refusals, so one HandleErrors around the whole choice covers
    // them. An unknown name does nothing.
    HandleErrors([this, &name] {
        if (name == QLatin1String("btnRefresh")) {
            OpenDBTreatment();
        } else if (name == QLatin1String("btnHistory")) {
            if (!hasRow())
                return;
            if (dbDocStore->fieldByName(u"Locked")->asInteger() == 1)
                RaiseError(BiMsg(QStringLiteral("هذا المستند مغلق"), QStringLiteral("This document is locked")));
            ShowTreatmentHistory(dbDocStore->fieldByName(u"Treatment_id")->asCurrency());
        } else if (name == QLatin1String("btnLockDoc")) {
            lockTreatment(true);
        } else if (name == QLatin1String("btnUnlockDoc")) {
            lockTreatment(false);
        } else if (name == QLatin1String("btnPrint")) {
            print();
        } else if (name == QLatin1String("btnExit")) {
            closeHostWindow(this);
        }
    });
}

// Checks run in a fixed order: the user's right, a current row, the folder's lock, then the
// treatment's own state. The server is asked to change something after all four have passed.
void TDocTreatmentAssigned::lockTreatment(bool lock)
{
    if (!secUser.secDoc.CanLock)
        RaiseError(BiMsg(QStringLiteral(" عفوا ليس لديك الصلاحية "), QStringLiteral("You don't have the permission to access this task")));
    if (!hasRow())
        return;
    // As in the browser: a treatment in a locked folder is neither locked nor unlocked here.
    const int folder = dbDocStore->fieldByName(u"Folder_id")->asInteger();
    // The folder's state is looked up afresh because the list carries just the treatment's own
    // lock. A result that is no number converts to 0 and counts as not locked.
    if (DLookup_S(QStringLiteral("Folders"), QStringLiteral("Locked"), QStringLiteral("Folder_id=") + QString::number(folder)).toInt() == 1)
        RaiseError(BiMsg(QStringLiteral("هذا المجلد مغلق بواسطة مستخدم آخر."), QStringLiteral("This folder is locked by another user.")));
    const bool locked = dbDocStore->fieldByName(u"Locked")->asInteger() != 0;
    // Locking a row already shown as locked, or unlocking one shown as unlocked, ends here without
    // a server call.
    if (lock == locked)
        return;
    const Currency id = dbDocStore->fieldByName(u"Treatment_id")->asCurrency();
    const bool ok = lock ? docAdmin->TreatmentLock(id, secUser.User_id) : docAdmin->TreatmentUnLock(id, secUser.User_id);
    // A refusal by the server is shown and the list stays as it is; the re-read below runs after a
    // success.
    if (!ok) {
        ShowError(docAdmin->ErrorMessage());
        return;
    }
    // Reads the list again so that the row's Locked value, and with it the visible lock command,
    // follows the change.
    OpenDBTreatment();
}

void TDocTreatmentAssigned::print()
{
    Report rep;
    if (!loadReportTemplate(rep, QStringLiteral("Doc_Treatment_Admin")))
        RaiseError(rep.errorText());
    // Works on the loaded layout, so it must come after the template is read and before the report
    // is shown.
    if (isRightToLeft())
        FlipFastReport(rep.layout());
    // Prints from the grid's own dataset, without a new read. The template must refer to it by the
    // name "db".
    rep.setDataSet(QStringLiteral("db"), dbDocStore);
    rep.setVariable(QStringLiteral("RepTitle"), captionText());
    showReport(rep);
}

void TDocTreatmentAssigned::changeEvent(QEvent *event)
{
    // Serves a window standing on its own. Inside an MDI frame this event also comes when the main
    // window is activated, which would re-read the list each time, so that case is left to the
    // frame's signal below.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !hostSubWindow(this))
        FormActivate();
    QWidget::changeEvent(event);
}

void ShowDocTreatmentAssigned()
{
    static QPointer<TDocTreatmentAssigned> window;
    // Noted before openScreen, which may fill the pointer. Without it each call on an open window
    // would add another connection, and one activation would ask for several reads.
    const bool wasOpen = window;
    TDocTreatmentAssigned *form = openScreen(window, treatmentWindowScreens(), [] {
        // If the first read raises an error, the unique_ptr deletes the half-opened window;
        // release() hands it over after a successful read.
        auto created = std::make_unique<TDocTreatmentAssigned>();
        created->OpenDBTreatment();
        return created.release();
    });
    if (QMdiSubWindow *sub = form && !wasOpen ? hostSubWindow(form) : nullptr) {
        // An MDI child becomes active through its frame.
        QObject::connect(sub, &QMdiSubWindow::windowStateChanged, form, [form](Qt::WindowStates before, Qt::WindowStates now) {
            if ((now & Qt::WindowActive) && !(before & Qt::WindowActive))
                form->FormActivate();
        });
    }
}
