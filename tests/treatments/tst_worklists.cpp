// The work lists, the treatment history and the treatment labels against the real server
// program, on both engines, in English and Arabic (screenshots): a workflow with states and
// periods runs a document and a treatment into the user's lists; which assignment lists name
// the user; a locked document refused while Refresh and Unlock still work; documents of two
// folders deleted together, each with its own folder; locks and the history of an assigned
// treatment; the history window with the treatment's own state changes and its print; and the
// treatment label printed and decoded back.
#include "archive/docadminform.h"
#include "archive/dochistory.h"
#include "archive/docsearch.h"
#include "client/clientsession.h"
#include "client/clientoptions.h"
#include "client/sqlconnection.h"
#include "client/datamodule.h"
#include "client/workflowclient.h"
#include "core/compressor.h"
#include "core/commonroutines.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/language.h"
#include "core/paths.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/field.h"
#include "reports/reportengine.h"
#include "reports/reportpreview.h"
#include "reports/reporttemplate.h"
#include "treatments/assignmentlistedit.h"
#include "treatments/docbarcodeprint.h"
#include "treatments/doctreatmentassigned.h"
#include "treatments/latedays.h"
#include "treatments/treatmenthistory.h"
#include "treatments/treatmentedit.h"
#include "treatments/treatmentprocs.h"
#include "treatments/treatmentscreens.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/tx11buttons.h"
#include "ui/tx11panel.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <tuple>

#include <ZXing/ReadBarcode.h>

namespace {

QString decodeCode39(const QImage &page)
{
    const QImage img = page.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(img.constBits(), img.width(), img.height(), ZXing::ImageFormat::Lum, int(img.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Code39);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    return r.isValid() ? QString::fromStdWString(r.text()) : QString();
}

QImage firstPage(const PreparedReport &prepared)
{
    prepared.waitFinished();
    const QSizeF mm = prepared.pageSizeMm;
    QImage img(int(mm.width() * 8), int(mm.height() * 8), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.scale(0.8, 0.8); // 0.1 mm units to 8 pixels per mm
    prepared.drawPage(p, 0);
    return img;
}

// Every text a prepared report printed, its pages in order.
QStringList printedTexts(const PreparedReport &prepared)
{
    prepared.waitFinished();
    QStringList texts;
    for (int i = 0; i < prepared.pageCount(); ++i)
        for (const TextItem &t : prepared.page(i)->texts)
            texts << t.text;
    return texts;
}

void closePreviews()
{
    for (QWidget *x : QApplication::topLevelWidgets())
        if (qobject_cast<TReportPreview *>(x))
            delete x;
}

TReportPreview *findPreview()
{
    for (QWidget *x : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<TReportPreview *>(x))
            return p;
    return nullptr;
}

// Reads the list's remaining packets as a view scrolling down would; false when they do not
// end (a failed packet leaves the rest on the server).
bool fetchedAll(QAbstractItemModel &model)
{
    for (int packets = 0; packets < 1000 && model.canFetchMore(QModelIndex()); ++packets)
        model.fetchMore(QModelIndex());
    return !model.canFetchMore(QModelIndex());
}

template <class T> T *findWindow()
{
    for (QWidget *x : QApplication::allWidgets())
        if (auto *w = qobject_cast<T *>(x))
            return w;
    return nullptr;
}

} // namespace

class TestWorkLists : public QObject
{
    Q_OBJECT
public:
    explicit TestWorkLists(ServerHarness::Engine engine) : m_session(engine)
    {
        // Small packets: the lists here span several of them.
        m_session.serverIni[QStringLiteral("Limits")][QStringLiteral("PacketRows")] = QStringLiteral("3");
    }

private:
    ClientSession m_session;
    QTemporaryDir m_work;
    int m_user = 0, m_group = 0;
    int m_folderA = 0, m_folderB = 0;
    int m_nextTreatment = 700;

    static QString lang() { return isRightToLeft() ? QStringLiteral("ar") : QStringLiteral("en"); }
    void shot(QWidget *w, const QString &name)
    {
        w->show();
        QCoreApplication::processEvents();
        ClientSession::saveShot(w, QStringLiteral("worklists_%1_%2_%3.png").arg(name, lang(), m_session.engineName()));
    }
    static QString value(const QString &table, const QString &field, const QString &criteria)
    {
        return DLookup_S(table, field, criteria).toString();
    }

    int addDocument(const QString &name, int folder)
    {
        const QString plain = m_work.filePath(name);
        QFile f(plain);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write("content of " + name.toUtf8());
        f.close();
        const QString packed = plain + QStringLiteral(".z");
        if (!FCompress(plain, packed))
            return 0;
        auto stream = std::make_shared<QFile>(packed);
        if (!stream->open(QIODevice::ReadOnly))
            return 0;
        return docAdmin->DocAddNew(name, m_work.path() + u'/', Currency(), folder, int(QFileInfo(plain).size()),
                                   int(GetFileCRC32(plain)), 0, stream, [](const QJsonValue &) {});
    }

    // An assignment naming these ids made the document's current one; its id.
    int assign(int doc, const QString &ids, Currency treatment = {})
    {
        WorkflowCalls::AssignmentRow row;
        row.docId = doc;
        row.treatmentId = treatment;
        row.nameTitle = QStringLiteral("Review");
        row.assignedToIds = ids;
        if (!WorkflowCalls::SaveAssignment(row))
            return 0;
        if (doc > 0 && !docAdmin->DocSetAssignment(doc, row.assignmentId, 0))
            return 0;
        return row.assignmentId;
    }

    // A treatment row; with ids, an assignment naming them becomes its current one.
    Currency addTreatment(const QString &name, const QString &ids = QString(), int folder = 1)
    {
        const int id = ++m_nextTreatment;
        const Currency t = Currency::fromWhole(id);
        if (!m_session.archiveExec(
                QStringLiteral("Insert Into Doc_TreatmentStore (Treatment_id, Folder_id, Treatment_Name, "
                               "treatment_Serial, Treatment_Date) Values (%1, %2, '%3', 'S-%1', 20240115)")
                    .arg(id)
                    .arg(folder)
                    .arg(name)))
            return {};
        if (ids.isEmpty())
            return t;
        const int assignment = assign(0, ids, t);
        if (assignment <= 0)
            return {};
        return m_session.archiveExec(
                   QStringLiteral("Update Doc_TreatmentStore set Current_Assignment_Id = %1 where Treatment_id = %2")
                       .arg(assignment)
                       .arg(id))
                   ? t
                   : Currency();
    }

    // The whole list, read on packet by packet as a view scrolling to the end does.
    static QStringList listedNames(TAssignmentListEdit &w)
    {
        for (int guard = 0; w.model->canFetchMore() && guard < 100; ++guard)
            w.model->fetchMore();
        QStringList names;
        for (int r = 0; r < w.model->rowCount(); ++r)
            names << w.model->row(r).Doc_name;
        names.sort();
        return names;
    }

    static QStringList listedTreatments(TDocTreatmentAssigned &w)
    {
        QStringList names;
        DataSet &ds = *w.dbDocStore;
        for (ds.first(); !ds.eof(); ds.next())
            names << ds.fieldByName(u"Treatment_Name")->asString();
        names.sort();
        return names;
    }

    static std::unique_ptr<TAssignmentListEdit> openDocList(bool shown = true)
    {
        auto w = std::make_unique<TAssignmentListEdit>();
        if (!w->fxOpen())
            return nullptr;
        w->resize(960, 480);
        if (shown)
            w->show();
        return w;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        RegisterTreatmentScreens();
        m_user = secUser.User_id;
        m_group = secUser.Parent_ID;
        m_folderA = docAdmin->FolderAdd(1, QStringLiteral("الوارد"), QString(), 0);
        m_folderB = docAdmin->FolderAdd(1, QStringLiteral("Outgoing"), QString(), 0);
        QVERIFY2(m_folderA > 1 && m_folderB > 1, qPrintable(docAdmin->ErrorMessage()));
        // Users whose ids contain the user's id as text, and others.
        const QString u = QString::number(m_user);
        for (const QString &id : {QStringLiteral("901"), QStringLiteral("902"), QStringLiteral("903"), u + u'1', u'1' + u,
                                  u'1' + u + u'1'})
            QVERIFY(ClientSession::exec(QStringLiteral("Insert Into secUsers (User_id, Parent_id, User_name) Values (%1, 0, 'user %1')")
                                            .arg(id)));
        // A workflow whose second state assigns the user for three days.
        for (const QString &s : {QStringLiteral("Insert Into workflow (flow_ID, FlowName) Values (1, 'Incoming')"),
                                 QStringLiteral("Insert Into workflowStates (flow_ID, StateID, State_ID, StateName) "
                                                "Values (1, 1, 1, 'Received')"),
                                 QStringLiteral("Insert Into workflowStates (flow_ID, StateID, State_ID, StateName, "
                                                "Action_AssignToUserIDs, sate_Period_Days) Values (1, 2, 2, 'Review', '%1', 3)")
                                     .arg(u),
                                 QStringLiteral("Insert Into workflowStates (flow_ID, StateID, State_ID, StateName, "
                                                "Action_AssignToUserIDs) Values (1, 3, 3, 'Archived', '901')")})
            QVERIFY(ClientSession::exec(s));
    }

    void init()
    {
        m_session.script.messages.clear();
        m_session.script.answerYes = true;
    }
    void cleanup()
    {
        SetApplicationLanguage(false);
        m_session.dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<TReportPreview *>(w))
                delete w;
    }
    void cleanupTestCase() { m_session.stop(); }

    // ---- assigned documents

    // Which assignment lists put a document in the user's list: the user's or the group's id
    // as a whole item, nowhere else.
    void assignedDocuments()
    {
        const QString u = QString::number(m_user), g = QString::number(m_group);
        const QList<QPair<QString, QString>> lists = {
            {"alone.txt", u},
            {"first.txt", u + QStringLiteral(",901")},
            {"last.txt", QStringLiteral("901,") + u},
            {"middle.txt", QStringLiteral("901,") + u + QStringLiteral(",902")},
            {"group.txt", QStringLiteral("903,") + g},
            {"prefix.txt", u + QStringLiteral("1")},
            {"suffix.txt", QStringLiteral("1") + u},
            {"inside.txt", QStringLiteral("901,1") + u + QStringLiteral("1,902")},
            {"others.txt", QStringLiteral("901,902")},
        };
        QStringList expected;
        for (const auto &[name, ids] : lists) {
            const int doc = addDocument(name, m_folderA);
            QVERIFY2(doc > 0, qPrintable(docAdmin->ErrorMessage()));
            QVERIFY2(assign(doc, ids), qPrintable(WorkflowCalls::lastError()));
            if (name.startsWith(QLatin1String("alone")) || name.startsWith(QLatin1String("first"))
                || name.startsWith(QLatin1String("last")) || name.startsWith(QLatin1String("middle"))
                || (name.startsWith(QLatin1String("group")) && m_group != 0))
                expected << name;
        }
        // A document whose assignment was replaced by one for others leaves the list.
        const int replaced = addDocument(QStringLiteral("replaced.txt"), m_folderA);
        QVERIFY(assign(replaced, u));
        QVERIFY(assign(replaced, QStringLiteral("901")));
        expected.sort();
        auto w = openDocList(false); // hidden: no view reads on by itself here
        QVERIFY(w);
        // The first packet shows at once; the count, the server's, follows.
        QCOMPARE(w->model->rowCount(), 3);
        QTRY_COMPARE(w->Status0->text(), TAssignmentListEdit::msg(20) + u' ' + QString::number(expected.size()));
        QCOMPARE(listedNames(*w), expected);
        QVERIFY(!w->model->canFetchMore());
        // A header click on a list with rows left on the server sorts it there: the first
        // page in that order shows at once, the rest follow it as the view reads on.
        w->Button_Click(QStringLiteral("btnRefresh"));
        QCOMPARE(w->model->rowCount(), 3);
        w->headerClicked(0);
        QCOMPARE(w->model->rowCount(), 3);
        QCOMPARE(w->model->row(0).Doc_name, expected.first());
        QVERIFY(fetchedAll(*w->model));
        QStringList shown;
        for (int r = 0; r < w->model->rowCount(); ++r)
            shown << w->model->row(r).Doc_name;
        QCOMPARE(shown, expected);
        w->headerClicked(0); // all rows held: sorted here
        QCOMPARE(w->model->row(0).Doc_name, expected.last());
        w->Button_Click(QStringLiteral("btnRefresh"));
        w->headerClicked(0);
        QCOMPARE(w->model->rowCount(), 3);
        QCOMPARE(w->model->row(0).Doc_name, expected.first());
        w->headerClicked(0); // descending, on the server
        QCOMPARE(w->model->rowCount(), 3);
        QCOMPARE(w->model->row(0).Doc_name, expected.last());
        QVERIFY(fetchedAll(*w->model));
        QTRY_COMPARE(w->Status0->text(), TAssignmentListEdit::msg(20) + u' ' + QString::number(expected.size()));
        for (int r = 0; r < w->model->rowCount(); ++r)
            docAdmin->DocDelete(w->model->row(r).Doc_Id, w->model->row(r).Folder_Id, 0);
    }

    void language_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }

    // A document and a treatment run through the workflow land in the user's two lists with
    // the state and its deadline from the state's period.
    void workflowRun_data() { language_data(); }
    void workflowRun()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        const QString name = arabic ? QStringLiteral("خطاب وارد.txt") : QStringLiteral("incoming letter.txt");
        const int doc = addDocument(name, m_folderA);
        QVERIFY(doc > 0);
        QVERIFY2(WorkflowCalls::ChangeState(doc, Currency(), 1, 1, 0, QStringLiteral("received"), false),
                 qPrintable(WorkflowCalls::lastError()));
        auto w = openDocList();
        QVERIFY(w);
        QVERIFY(!listedNames(*w).contains(name)); // the first state assigns nobody
        QVERIFY2(WorkflowCalls::ChangeState(doc, Currency(), 1, 2, 1, QStringLiteral("review"), false),
                 qPrintable(WorkflowCalls::lastError()));
        w->Button_Click(QStringLiteral("btnRefresh"));
        QVERIFY(listedNames(*w).contains(name));
        const int r = w->model->rowOfDoc(doc);
        QCOMPARE(w->model->data(w->model->index(r, 5), Qt::DisplayRole).toString(), QStringLiteral("Review"));
        const QString assignment = value("Doc_Store", "Current_Assignment_Id", QStringLiteral("Doc_id=%1").arg(doc));
        QCOMPARE(value("Doc_Assignent", "DeadeLine_Date", QStringLiteral("Assignment_Id=") + assignment).toInt(),
                 DaysInc(todayInt(), 3));
        w->selectDocs({doc});
        QCOMPARE(w->CapDocs->captionE(), docAdmin->FolderFullPath(m_folderA, QStringLiteral(" :: ")));
        shot(w.get(), QStringLiteral("assigned-documents"));

        const Currency t = addTreatment(arabic ? QStringLiteral("معاملة واردة") : QStringLiteral("Incoming treatment"));
        QVERIFY(m_session.archiveExec(QStringLiteral("Update Doc_TreatmentStore set Flow_ID = 1 where Treatment_id = ")
                                      + currencyText(t)));
        QVERIFY2(WorkflowCalls::ChangeState(0, t, 1, 2, 0, QStringLiteral("review"), false), qPrintable(WorkflowCalls::lastError()));
        TDocTreatmentAssigned list;
        list.OpenDBTreatment();
        list.resize(760, 420);
        QVERIFY(listedTreatments(list).contains(arabic ? QStringLiteral("معاملة واردة") : QStringLiteral("Incoming treatment")));
        QVERIFY(list.dbDocStore->locate(QStringLiteral("Treatment_id"), qlonglong(t.toWhole())));
        QCOMPARE(list.dbDocStore->fieldByName(u"State")->asString(), QStringLiteral("Review"));
        QTRY_VERIFY(list.lblrecordCount->text().endsWith(QStringLiteral("( %1)").arg(list.dbDocStore->recordCount())));
        shot(&list, QStringLiteral("assigned-treatments"));

        // Out of the user's hands: the next state assigns someone else.
        QVERIFY(WorkflowCalls::ChangeState(doc, Currency(), 1, 3, 2, QString(), false));
        w->Button_Click(QStringLiteral("btnRefresh"));
        QVERIFY(!listedNames(*w).contains(name));
        QCOMPARE(m_session.script.messages.join(u'|'), QString());
    }

    // A locked current document refuses the commands on documents; Refresh and Unlock work.
    void lockedDocument()
    {
        const int doc = addDocument(QStringLiteral("locked.txt"), m_folderA);
        QVERIFY(doc > 0 && assign(doc, QString::number(m_user)));
        QVERIFY2(docAdmin->DocLock(m_folderA, doc, 0), qPrintable(docAdmin->ErrorMessage()));
        auto w = openDocList();
        QVERIFY(w);
        w->selectDocs({doc});
        QVERIFY(w->action(QStringLiteral("btnUnlockDoc"))->isVisible());
        QVERIFY(!w->action(QStringLiteral("btnLockDoc"))->isVisible());
        const QString locked = TAssignmentListEdit::msg(19);
        for (const char *button : {"btnHistory", "btnCheckOut", "btnDeleteDoc", "btnLockDoc"}) {
            m_session.script.messages.clear();
            w->Button_Click(QLatin1String(button));
            QCOMPARE(m_session.script.messages, QStringList{locked});
        }
        QCOMPARE(value("Doc_Store", "Doc_id", QStringLiteral("Doc_id=%1").arg(doc)).toInt(), doc); // not deleted
        m_session.script.messages.clear();
        w->Button_Click(QStringLiteral("btnRefresh"));
        QCOMPARE(m_session.script.messages, QStringList());
        w->selectDocs({doc});
        w->Button_Click(QStringLiteral("btnUnlockDoc"));
        QCOMPARE(m_session.script.messages, QStringList());
        QCOMPARE(value("Doc_Store", "Locked", QStringLiteral("Doc_id=%1").arg(doc)), QStringLiteral("0"));
        w->selectDocs({doc});
        QVERIFY(w->action(QStringLiteral("btnLockDoc"))->isVisible());
        docAdmin->DocDelete(doc, m_folderA, 0);
    }

    // Documents of two folders selected together: one question, each deleted with its own
    // folder, and each folder's count follows.
    void multiSelectionTwoFolders()
    {
        const int a = addDocument(QStringLiteral("in-a.txt"), m_folderA);
        const int b = addDocument(QStringLiteral("in-b.txt"), m_folderB);
        QVERIFY(a > 0 && b > 0);
        QVERIFY(assign(a, QString::number(m_user)) && assign(b, QString::number(m_user)));
        const auto count = [](int folder) { return value("Folders", "Doc_count", QStringLiteral("Folder_id=%1").arg(folder)).toInt(); };
        const int beforeA = count(m_folderA), beforeB = count(m_folderB);
        auto w = openDocList();
        QVERIFY(w);
        w->selectDocs({a, b});
        QString ids, names, view;
        w->GetSelectedDocs(ids, names, view);
        QCOMPARE(ids.split(u'|'), QStringList({QString::number(a), QString::number(b)}));
        QCOMPARE(view, QStringLiteral("in-a.txt | in-b.txt"));
        w->prepareMenu();
        QVERIFY(!w->action(QStringLiteral("miHistory"))->isVisible());
        QVERIFY(w->action(QStringLiteral("miDocDelete"))->isVisible());
        w->Button_Click(QStringLiteral("btnDeleteDoc"));
        QCOMPARE(m_session.script.messages.size(), 1);
        QVERIFY(m_session.script.messages.first().startsWith(TAssignmentListEdit::msg(7)));
        QCOMPARE(DCount_S(QStringLiteral("Doc_Store"), QStringLiteral("Doc_id in (%1, %2)").arg(a).arg(b)), 0);
        QCOMPARE(count(m_folderA), beforeA - 1);
        QCOMPARE(count(m_folderB), beforeB - 1);
        QVERIFY(listedNames(*w).isEmpty() || !listedNames(*w).contains(QStringLiteral("in-a.txt")));

        // Nothing selected: refused with message 6.
        m_session.script.messages.clear();
        w->Button_Click(QStringLiteral("btnCheckOut"));
        QCOMPARE(m_session.script.messages, QStringList{TAssignmentListEdit::msg(6)});
    }

    // What the user changes in one open list of documents (or anywhere else in the program)
    // shows at once in the other open lists holding those documents, not only after F5.
    void listsStayCurrent()
    {
        const QString u = QString::number(m_user);
        const int kept = addDocument(QStringLiteral("kept.txt"), m_folderA);
        const int gone = addDocument(QStringLiteral("gone.txt"), m_folderA);
        QVERIFY(kept > 0 && gone > 0 && assign(kept, u) && assign(gone, u));
        auto archive = std::make_unique<TDocAdminForm>();
        QVERIFY(archive->fxOpen());
        archive->show();
        QVERIFY(archive->selectFolder(m_folderA));
        auto list = openDocList();
        QVERIFY(list);
        const auto archived = [&archive] {
            QList<int> ids;
            for (int r = 0; r < archive->model->rowCount(); ++r)
                ids << archive->model->row(r).Doc_Id;
            return ids;
        };
        const auto listedRow = [&list](int doc) -> const DocRow * {
            for (int guard = 0; list->model->canFetchMore() && guard < 100; ++guard)
                list->model->fetchMore();
            for (int r = 0; r < list->model->rowCount(); ++r)
                if (list->model->row(r).Doc_Id == doc)
                    return &list->model->row(r);
            return nullptr;
        };
        QVERIFY(archived().contains(gone) && archived().contains(kept));

        // Deleted from the assigned list: gone from the archive window's folder as well.
        list->selectDocs({gone});
        list->action(QStringLiteral("btnDeleteDoc"))->trigger();
        QCOMPARE(DCount_S(QStringLiteral("Doc_Store"), QStringLiteral("Doc_id = %1").arg(gone)), 0);
        QTRY_VERIFY(!archived().contains(gone));
        QVERIFY(archived().contains(kept));

        // Locked in the archive window: locked in the assigned list, whose selection stays.
        list->selectDocs({kept});
        archive->selectDocs({kept});
        archive->action(QStringLiteral("btnLockDoc"))->trigger();
        QTRY_VERIFY(listedRow(kept) && listedRow(kept)->Locked == 1);
        QCOMPARE(list->selectedDocs().size(), 1);
        QCOMPARE(list->selectedDocs().first().Doc_Id, kept);

        // Added, or moved in from another folder, elsewhere in the program: listed in the folder.
        const int added = addDocument(QStringLiteral("added.txt"), m_folderA);
        const int moved = addDocument(QStringLiteral("moved.txt"), m_folderB);
        QVERIFY(added > 0 && moved > 0);
        QTRY_VERIFY(archived().contains(added));
        QVERIFY(docAdmin->DocMove(moved, m_folderB, m_folderA, 0));
        QTRY_VERIFY(archived().contains(moved));

        // The search window's result and the treatment editor's documents follow as well, and
        // keep the document the user stands on.
        const auto listedIn = [](DataSet *db) {
            QList<int> ids;
            if (db->active())
                db->fetchAll();
            if (db->active())
                for (int r = 0; r < db->rowCount(); ++r)
                    ids << db->valueAt(r, db->fieldByName(u"Doc_id")->index()).toInt();
            return ids;
        };
        const auto lockedIn = [](DataSet *db, int doc) {
            db->fetchAll();
            for (int r = 0; r < db->rowCount(); ++r)
                if (db->valueAt(r, db->fieldByName(u"Doc_id")->index()).toInt() == doc)
                    return db->valueAt(r, db->fieldByName(u"Locked")->index()).toInt();
            return -1;
        };
        const auto currentIn = [](DataSet *db) { return db->active() && !db->isEmpty() ? db->fieldByName(u"Doc_id")->asInteger() : 0; };
        TDocSearch search;
        search.Frame->setFolder(m_folderA, QStringLiteral("A"));
        search.Frame->btnSearch->click();
        DataSet *found = search.Frame->DB;
        QVERIFY(listedIn(found).contains(added) && listedIn(found).contains(moved));
        QVERIFY(found->locate(QStringLiteral("Doc_id"), kept));
        const Currency t = addTreatment(QStringLiteral("with documents"), QString(), m_folderA);
        QVERIFY(docAdmin->DocAttachToTreatment(added, t, 0) && docAdmin->DocAttachToTreatment(moved, t, 0));
        TTreatmentEdit editor(t, 0, m_folderA);
        editor.setAttribute(Qt::WA_DeleteOnClose, false);
        QVERIFY(HandleErrors([&editor] { editor.openWindow(); }));
        DataSet *attached = editor.DBdocs;
        QTRY_COMPARE(listedIn(attached).size(), 2);
        QVERIFY(attached->locate(QStringLiteral("Doc_id"), added));
        editor.GridDocs->selectRow(attached->currentRow());

        // Locked in the archive window: locked in both, each still on its document.
        archive->selectDocs({added});
        archive->action(QStringLiteral("btnLockDoc"))->trigger();
        QTRY_COMPARE(lockedIn(found, added), 1);
        QCOMPARE(currentIn(found), kept);
        QTRY_COMPARE(lockedIn(attached, added), 1);
        QCOMPARE(currentIn(attached), added);
        QCOMPARE(editor.GridDocs->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(editor.GridDocs->selectionModel()->selectedRows().first().row(), attached->currentRow());
        // Deleted there: gone from both; attached to the treatment elsewhere: listed in the editor.
        archive->selectDocs({moved});
        archive->action(QStringLiteral("btnDeleteDoc"))->trigger();
        QTRY_VERIFY(!listedIn(found).contains(moved));
        QCOMPARE(currentIn(found), kept);
        QTRY_VERIFY(!listedIn(attached).contains(moved));
        const int late = addDocument(QStringLiteral("late.txt"), m_folderA);
        QVERIFY(late > 0);
        QVERIFY2(docAdmin->DocAttachToTreatment(late, t, 0), qPrintable(docAdmin->ErrorMessage()));
        QTRY_VERIFY(listedIn(attached).contains(late));
        QCOMPARE(currentIn(attached), added);

        QVERIFY(docAdmin->DocUnLock(m_folderA, kept, 0) && docAdmin->DocUnLock(m_folderA, added, 0));
        for (int doc : {kept, added, late})
            docAdmin->DocDelete(doc, m_folderA, 0);
    }

    void workflowItemsNeedAWorkflow()
    {
        const int doc = addDocument(QStringLiteral("noflow.txt"), m_folderB);
        QVERIFY(doc > 0 && assign(doc, QString::number(m_user)));
        auto w = openDocList();
        QVERIFY(w);
        w->selectDocs({doc});
        for (const char *item : {"miAssign", "miChangeState", "miMarkComplete"}) {
            m_session.script.messages.clear();
            w->Button_Click(QLatin1String(item));
            QCOMPARE(m_session.script.messages, QStringList{QStringLiteral("You must select workflow from properties")});
        }
        docAdmin->DocDelete(doc, m_folderB, 0);
    }

    // ---- assigned treatments

    void assignedTreatments()
    {
        const Currency mine = addTreatment(QStringLiteral("mine"), QStringLiteral("901,%1").arg(m_user));
        const Currency theirs = addTreatment(QStringLiteral("theirs"), QStringLiteral("901,902"));
        const Currency none = addTreatment(QStringLiteral("unassigned"));
        QVERIFY(mine != Currency() && theirs != Currency() && none != Currency());
        TDocTreatmentAssigned w;
        w.OpenDBTreatment();
        const QStringList names = listedTreatments(w);
        QVERIFY(names.contains(QStringLiteral("mine")));
        QVERIFY(!names.contains(QStringLiteral("theirs")));
        QVERIFY(!names.contains(QStringLiteral("unassigned")));

        // The server tests the current assignment's list item by item, in each of its forms,
        // for the user and his group; ids that hold the user's id as text do not count. The
        // list reads on packet by packet (three rows here) and counts what it lists.
        const QString u = QString::number(m_user), g = QString::number(m_group);
        const QList<std::tuple<QString, QString, bool>> forms = {
            {QStringLiteral("tr alone"), u, true},
            {QStringLiteral("tr first"), u + QStringLiteral(",902"), true},
            {QStringLiteral("tr middle"), QStringLiteral("901,") + u + QStringLiteral(",902"), true},
            {QStringLiteral("tr group"), QStringLiteral("903,") + g, m_group != 0},
            {QStringLiteral("tr prefix"), u + QStringLiteral("1"), false},
            {QStringLiteral("tr suffix"), QStringLiteral("1") + u, false},
            {QStringLiteral("tr inside"), QStringLiteral("901,1") + u + QStringLiteral("1,902"), false},
        };
        for (const auto &[name, ids, listed] : forms)
            QVERIFY(addTreatment(name, ids) != Currency());
        // A treatment whose assignment was replaced by one for others leaves the list.
        const Currency moved = addTreatment(QStringLiteral("tr moved"), u);
        const int other = assign(0, QStringLiteral("901"), moved);
        QVERIFY(other > 0);
        QVERIFY(m_session.archiveExec(QStringLiteral("Update Doc_TreatmentStore set Current_Assignment_Id = %1 where Treatment_id = %2")
                                          .arg(other)
                                          .arg(currencyText(moved))));
        w.OpenDBTreatment();
        const QStringList all = listedTreatments(w);
        for (const auto &[name, ids, listed] : forms)
            QVERIFY2(all.contains(name) == listed, qPrintable(name));
        QVERIFY(!all.contains(QStringLiteral("tr moved")));
        QCOMPARE(all.size(), QSet<QString>(all.begin(), all.end()).size());
        QTRY_COMPARE(w.lblrecordCount->text(), BiStr(QStringLiteral("العدد "), QStringLiteral("Count")) + QStringLiteral("( ")
                                                   + QString::number(all.size()) + u')');

        // Becoming active again reads the list afresh.
        QVERIFY(addTreatment(QStringLiteral("later"), QString::number(m_user)) != Currency());
        w.FormActivate();
        QVERIFY(listedTreatments(w).contains(QStringLiteral("later")));
        // Activations that arrive while the list is being read (its server calls wait in an
        // event loop) start no second read and report nothing; the read in progress stands.
        int reads = 0;
        const QMetaObject::Connection counting = connect(DM->Conn, &TSQLConnection::callFinished, this, [&reads] { ++reads; });
        QTimer::singleShot(0, &w, [&w] { w.FormActivate(); });
        QTimer::singleShot(0, &w, [&w] { w.FormActivate(); });
        w.lblrecordCount->clear();
        w.OpenDBTreatment();
        const int afterRead = reads;
        // The count, a call of its own once the read has ended, is the only one that follows.
        QTRY_VERIFY(!w.lblrecordCount->text().isEmpty());
        QCoreApplication::processEvents();
        disconnect(counting);
        QCOMPARE(m_session.script.messages, QStringList());
        QCOMPARE(reads, afterRead + 1);
        QVERIFY(listedTreatments(w).contains(QStringLiteral("later")));

        // Lock, a refused history while locked, unlock.
        QVERIFY(w.dbDocStore->locate(QStringLiteral("Treatment_id"), qlonglong(mine.toWhole())));
        w.Button_Click(QStringLiteral("btnLockDoc"));
        QCOMPARE(m_session.script.messages, QStringList());
        const QString cri = QStringLiteral("Treatment_id=") + currencyText(mine);
        QCOMPARE(value("Doc_TreatmentStore", "Locked", cri), QStringLiteral("1"));
        QVERIFY(w.dbDocStore->locate(QStringLiteral("Treatment_id"), qlonglong(mine.toWhole())));
        QVERIFY(w.action(QStringLiteral("btnUnlockDoc"))->isVisible());
        w.Button_Click(QStringLiteral("btnHistory"));
        QCOMPARE(m_session.script.messages, QStringList{QStringLiteral("This document is locked")});
        QVERIFY(!findWindow<TTreatmentHistory>());
        m_session.script.messages.clear();
        w.Button_Click(QStringLiteral("btnUnlockDoc"));
        QCOMPARE(m_session.script.messages, QStringList());
        QCOMPARE(value("Doc_TreatmentStore", "Locked", cri), QStringLiteral("0"));

        // A treatment in a locked folder is left alone.
        QVERIFY(docAdmin->FolderLock(m_folderB, 0));
        const Currency inLocked = addTreatment(QStringLiteral("in locked folder"), QString::number(m_user), m_folderB);
        QVERIFY(inLocked != Currency());
        w.OpenDBTreatment();
        QVERIFY(w.dbDocStore->locate(QStringLiteral("Treatment_id"), qlonglong(inLocked.toWhole())));
        w.Button_Click(QStringLiteral("btnLockDoc"));
        QCOMPARE(m_session.script.messages, QStringList{QStringLiteral("This folder is locked by another user.")});
        QCOMPARE(value("Doc_TreatmentStore", "Locked", QStringLiteral("Treatment_id=") + currencyText(inLocked)), QStringLiteral("0"));
        QVERIFY(docAdmin->FolderUnlock(m_folderB, 0));

        // Print: the list's rows in the report.
        m_session.script.messages.clear();
        w.Button_Click(QStringLiteral("btnPrint"));
        QCOMPARE(m_session.script.messages, QStringList());
        TReportPreview *preview = nullptr;
        QTRY_VERIFY((preview = findPreview()));
        preview->report()->waitFinished();
        QVERIFY(preview->report()->pageCount() >= 1);
    }

    // The main window opens the lists by name; a second call raises the open window.
    void entryProcedures()
    {
        for (int round = 0; round < 2; ++round) {
            QVERIFY(ExecProc(QStringLiteral("Assignment_ListViews")));
            QVERIFY(ExecProc(QStringLiteral("DocTreatmentAssigned")));
        }
        int lists = 0, treatments = 0;
        for (QWidget *x : QApplication::topLevelWidgets()) {
            lists += qobject_cast<TAssignmentListEdit *>(x) ? 1 : 0;
            treatments += qobject_cast<TDocTreatmentAssigned *>(x) ? 1 : 0;
        }
        QCOMPARE(lists, 1);
        QCOMPARE(treatments, 1);
        QCOMPARE(m_session.script.messages, QStringList());
        for (QWidget *x : QApplication::topLevelWidgets())
            if (qobject_cast<TAssignmentListEdit *>(x) || qobject_cast<TDocTreatmentAssigned *>(x))
                x->close();
        QTRY_VERIFY(!findWindow<TAssignmentListEdit>() && !findWindow<TDocTreatmentAssigned>());
    }

    // ---- treatment history

    void treatmentHistory_data() { language_data(); }
    void treatmentHistory()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        // In the folder of its documents: a document is attached only to a treatment of its folder.
        const Currency t = addTreatment(arabic ? QStringLiteral("معاملة بتاريخ") : QStringLiteral("With history"), QString(), m_folderA);
        const QString tc = currencyText(t);
        // The Code people keep in their register is not the key.
        const QString code = QString::number(t.toWhole() + 9000);
        QVERIFY(
            m_session.archiveExec(QStringLiteral("Update Doc_TreatmentStore set Flow_ID = 1, FollowMustReplyDate = %1, Dept_id = 1, "
                                                 "Init_Entity = 1, Remarks = 'remark', Treatment_id_ = %3 where Treatment_id = %2")
                                      .arg(DaysInc(todayInt(), -4))
                                      .arg(tc, code)));
        const int d1 = addDocument(QStringLiteral("h1-%1.txt").arg(lang()), m_folderA);
        const int d2 = addDocument(QStringLiteral("h2-%1.txt").arg(lang()), m_folderA);
        QVERIFY(d1 > 0 && d2 > 0);
        QVERIFY(docAdmin->DocAttachToTreatment(d1, t, 0) && docAdmin->DocAttachToTreatment(d2, t, 0));
        QVERIFY2(WorkflowCalls::ChangeState(d1, t, 1, 1, 0, QStringLiteral("document received"), false),
                 qPrintable(WorkflowCalls::lastError()));
        QVERIFY(WorkflowCalls::ChangeState(0, t, 1, 1, 0, QStringLiteral("treatment received"), false));
        QVERIFY(WorkflowCalls::ChangeState(0, t, 1, 2, 1, QStringLiteral("treatment to review"), false));

        callShowTreatmentHistory(t);
        QCOMPARE(m_session.script.messages, QStringList());
        TTreatmentHistory *h = findWindow<TTreatmentHistory>();
        QVERIFY(h);
        // A failed check leaves no window behind for the next row.
        const auto tidy = qScopeGuard([] {
            closePreviews();
            delete findWindow<TTreatmentHistory>();
        });
        QLineEdit *codeBox = h->headerBox(QStringLiteral("Treatment_id_"));
        QVERIFY(codeBox);
        QCOMPARE(codeBox->text(), code);
        QCOMPARE(h->headerBox(QStringLiteral("treatment_Serial"))->text(), QStringLiteral("S-") + tc);
        QCOMPARE(h->headerBox(QStringLiteral("FlowName"))->text(), QStringLiteral("Incoming"));
        // The department in the interface's language (the archive's first one).
        const QString department = DLookup_S(QStringLiteral("department"), arabic ? QStringLiteral("Name_a") : QStringLiteral("Name_e"),
                                             QStringLiteral("Dept_id=1")).toString();
        QVERIFY(!department.isEmpty());
        QLineEdit *departmentBox = h->headerBox(arabic ? QStringLiteral("DepartmentA") : QStringLiteral("DepartmentE"));
        QVERIFY(departmentBox);
        QCOMPARE(departmentBox->text(), department);
        QCOMPARE(h->headerBox(QStringLiteral("State_name"))->text(), QStringLiteral("Review"));
        QCOMPARE(h->headerBox(QStringLiteral("Treatment_Date"))->text(), DateToString(20240115)); // as every screen shows dates
        QCOMPARE(h->remarks(), QStringLiteral("remark"));
        QCOMPARE(h->lblLateDays->text(), arabic ? QStringLiteral("عدد ايام التأخير : 4") : QStringLiteral("Late days :4"));
        QCOMPARE(h->DBdocs->recordCount(), 2);
        // The first document: its own change and the treatment's two, the latest first.
        QVERIFY(h->DBdocs->locate(QStringLiteral("Doc_id"), d1));
        QStringList descriptions;
        for (h->DBTransition->first(); !h->DBTransition->eof(); h->DBTransition->next())
            descriptions << h->DBTransition->fieldByName(u"Description")->asString();
        QCOMPARE(descriptions.value(0), QStringLiteral("treatment to review")); // the highest Trans_Order
        descriptions.sort();
        QCOMPARE(descriptions, QStringList({"document received", "treatment received", "treatment to review"}));
        QCOMPARE(h->DBVer->recordCount(), 1);
        // The second document: only the treatment's own changes.
        QVERIFY(h->DBdocs->locate(QStringLiteral("Doc_id"), d2));
        QCOMPARE(h->DBTransition->recordCount(), 2);
        h->resize(900, 680);
        shot(h, QStringLiteral("treatment-history"));

        // The print lists what the window lists: the treatment's own changes beside its
        // documents', under the Code.
        closePreviews();
        h->btnPrint->click();
        QCOMPARE(m_session.script.messages, QStringList());
        TReportPreview *preview = nullptr;
        QTRY_VERIFY((preview = findPreview()));
        const QStringList printed = printedTexts(*preview->report());
        QVERIFY(preview->report()->pageCount() >= 1);
        for (const char *description : {"document received", "treatment received", "treatment to review"})
            QVERIFY2(printed.count(QLatin1String(description)) == 1, description);
        QVERIFY2(printed.contains(department), qPrintable(printed.join(u'|')));
        QVERIFY2(printed.contains(code), qPrintable(printed.join(u'|')));
        ClientSession::saveShot(preview, QStringLiteral("worklists_treatment-history-report_%1_%2.png").arg(lang(), m_session.engineName()));
        closePreviews();

        // A document's own history shows the changes its treatment made to it: the second
        // document has none of its own; the first its own besides, all the latest first.
        for (const auto &[doc, expected] : {std::pair{d2, QStringList{"treatment to review", "treatment received"}},
                                            std::pair{d1, QStringList{"treatment to review", "treatment received",
                                                                      "document received"}}}) {
            TDocHistory dh(doc);
            dh.openData();
            QStringList listed;
            for (dh.DB1->first(); !dh.DB1->eof(); dh.DB1->next())
                listed << dh.DB1->fieldByName(u"Description")->asString();
            QCOMPARE(listed, expected);
            QVERIFY(dh.DB1->locate(QStringLiteral("Description"), QStringLiteral("treatment to review")));
            QCOMPARE(dh.DB1->fieldByName(u"DestinationState")->asString(), QStringLiteral("Review"));
            QCOMPARE(dh.DB1->fieldByName(u"Doc_name")->asString(), QStringLiteral("h%1-%2.txt").arg(doc == d1 ? 1 : 2).arg(lang()));
        }
        QCOMPARE(m_session.script.messages, QStringList());

        // A second call brings the open window forward instead of opening another.
        callShowTreatmentHistory(t);
        int windows = 0;
        for (QWidget *x : QApplication::allWidgets())
            windows += qobject_cast<TTreatmentHistory *>(x) ? 1 : 0;
        QCOMPARE(windows, 1);

        // Edit on a locked treatment: refused, nothing opened (the editor is not registered
        // here, so a call would say so).
        QVERIFY(docAdmin->TreatmentLock(t, 0));
        h->openData();
        m_session.script.messages.clear();
        h->btnEdit->click();
        QCOMPARE(m_session.script.messages,
                 QStringList{BiMsg(QStringLiteral("هذه المعاملة مغلقة"), QStringLiteral("This treatment is locked"))});
        QVERIFY(docAdmin->TreatmentUnLock(t, 0));
        h->btnClose->click();
        QTRY_VERIFY(!findWindow<TTreatmentHistory>());
    }

    void historyWithoutDocuments()
    {
        const Currency t = addTreatment(QStringLiteral("empty"));
        QVERIFY(m_session.archiveExec(QStringLiteral("Update Doc_TreatmentStore set Flow_ID = 1 where Treatment_id = ")
                                      + currencyText(t)));
        QVERIFY(WorkflowCalls::ChangeState(0, t, 1, 1, 0, QStringLiteral("own"), false));
        TTreatmentHistory h(t);
        h.openData();
        QCOMPARE(h.DBdocs->recordCount(), 0);
        QCOMPARE(h.DBTransition->recordCount(), 1); // the treatment's own change still shows
        QVERIFY(!h.DBVer->active() || h.DBVer->recordCount() == 0);
        QCOMPARE(h.lblLateDays->text(), QString());
    }

    void lateDays_data()
    {
        QTest::addColumn<int>("mustReply");
        QTest::addColumn<int>("reply");
        QTest::addColumn<int>("today");
        QTest::addColumn<int>("expected");
        QTest::newRow("late, no reply") << 20240110 << 0 << 20240115 << 5;
        QTest::newRow("late, replied") << 20240110 << 20240112 << 20240115 << 2;
        QTest::newRow("due today") << 20240115 << 0 << 20240115 << -1;
        QTest::newRow("no date") << 0 << 0 << 20240115 << -1;
        QTest::newRow("yesterday, no reply") << 20240309 << 0 << 20240310 << 1;
        QTest::newRow("across a month") << 20240228 << 0 << 20240310 << 11;
        QTest::newRow("replied before due, counted without sign") << 20240305 << 20240301 << 20240310 << 4;
        QTest::newRow("Hijri must-reply date") << 14450701 << 0 << 20240115 << 4; // 1445-07-01 is 2024-01-11 here
    }
    void lateDays()
    {
        QFETCH(int, mustReply);
        QFETCH(int, reply);
        QFETCH(int, today);
        QFETCH(int, expected);
        QCOMPARE(treatmentLateDays(mustReply, reply, today), expected);
    }

    // ---- treatment labels

    void labelSerialProposal_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("number") << "120" << "121";
        QTest::newRow("not a number") << "A-7" << "A-7";
    }
    void labelSerialProposal()
    {
        QFETCH(QString, stored);
        QFETCH(QString, proposed);
        QVERIFY(ClientSession::exec(QStringLiteral("Delete From Settings where Setting_id = 7 and Dept_ID = 0 and User_ID = 0")));
        QVERIFY(ClientSession::exec(QStringLiteral("Insert Into Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
                                                   "Values (7, 'LastBarcodeDocSerial', '%1', 0, 0)")
                                        .arg(stored)));
        TDocBarcodePrint w(TDocBarcodePrint::TreatmentLabel, Currency());
        QCOMPARE(w.serialBox()->text(), proposed);
        QCOMPARE(w.dateBox()->date(), QDate::currentDate());
    }

    void labelPrinted_data() { language_data(); }
    void labelPrinted()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        const QString stored = SetupData().LastBarcodeDocSerial;
        // A logo path naming a missing file falls back to the built-in one.
        SaveSetting(QStringLiteral("TreatMentBarcodeSetting"), QStringLiteral("Picture"), m_work.filePath(QStringLiteral("gone.png")));
        callPrintTreatmentBarCode(Currency::fromWhole(55), 20240115, 3, QStringLiteral("TR-2024-55"));
        auto *w = findWindow<TDocBarcodePrint>();
        QVERIFY(w);
        QCOMPARE(w->objectName(), QStringLiteral("TreatmentBarcodePrint"));
        QCOMPARE(w->logoPath(), ProgPath() + QStringLiteral("Log.png"));
        QVERIFY(QFileInfo::exists(w->logoPath()));
        QCOMPARE(w->serialBox()->text(), QStringLiteral("TR-2024-55"));
        QCOMPARE(w->dateBox()->date(), QDate(2024, 1, 15));
        // The date reads as on every screen in both languages: Latin digits, left to right.
        QCOMPARE(w->dateBox()->text(), QStringLiteral("15-01-2024"));
        QCOMPARE(w->dateBox()->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(w->attachmentBox()->text(), QStringLiteral("3"));
        // The window still open, another treatment's label shows that treatment's values.
        callPrintTreatmentBarCode(Currency::fromWhole(56), 20240116, 1, QStringLiteral("TR-2024-56"));
        QCOMPARE(findWindow<TDocBarcodePrint>(), w);
        QCOMPARE(w->serialBox()->text(), QStringLiteral("TR-2024-56"));
        QCOMPARE(w->dateBox()->date(), QDate(2024, 1, 16));
        QCOMPARE(w->attachmentBox()->text(), QStringLiteral("1"));
        callPrintTreatmentBarCode(Currency::fromWhole(55), 20240115, 3, QStringLiteral("TR-2024-55"));
        QCOMPARE(w->serialBox()->text(), QStringLiteral("TR-2024-55"));
        w->titleBox()->setText(QStringLiteral("الوارد العام"));
        shot(w, QStringLiteral("treatment-label"));
        {
            // The label speaks the user's language in his direction.
            Report rep;
            QVERIFY(w->prepareLabel(rep));
            const ReportObject *caption = rep.layout().findObject(QStringLiteral("SerialCaption"));
            QVERIFY(caption);
            QCOMPARE(caption->text, arabic ? QStringLiteral("رقم المعاملة:") : QStringLiteral("Treatment No.:"));
            QCOMPARE(caption->rightToLeft, arabic);
        }

        // An empty serial is refused.
        w->serialBox()->clear();
        HandleErrors([w] { w->print(); });
        QCOMPARE(m_session.script.messages,
                 QStringList{BiMsg(QStringLiteral("رقم السريال غير صحيح"), QStringLiteral("Invalid serial No."))});
        QVERIFY(!findPreview());

        w->serialBox()->setText(QStringLiteral("TR-2024-55"));
        m_session.script.messages.clear();
        HandleErrors([w] { w->print(); });
        QCOMPARE(m_session.script.messages, QStringList());
        TReportPreview *preview = nullptr;
        QTRY_VERIFY((preview = findPreview()));
        QCOMPARE(decodeCode39(firstPage(*preview->report())), QStringLiteral("TR-2024-55"));
        // The preview is called by the label's title; without one, by what it shows, never by
        // the template's name.
        QVERIFY2(preview->windowTitle().contains(QStringLiteral("الوارد العام")), qPrintable(preview->windowTitle()));
        // Printing keeps the stored serial and remembers the title.
        ReadOptions(0, 0);
        QCOMPARE(SetupData().LastBarcodeDocSerial, stored);
        QCOMPARE(ReadSetting(QStringLiteral("TreatMentBarcodeSetting"), QStringLiteral("Title"), QString()).toString(),
                 QStringLiteral("الوارد العام"));
        closePreviews();
        w->titleBox()->clear();
        HandleErrors([w] { w->print(); });
        QTRY_VERIFY((preview = findPreview()));
        QVERIFY2(preview->windowTitle().endsWith(arabic ? QStringLiteral("ملصقات باركود المعاملة") : QStringLiteral("Treatment barcode labels")),
                 qPrintable(preview->windowTitle()));
        closePreviews();
        delete w;
    }

    // The built-in design, used when the template file cannot be loaded, prints a readable code
    // under captions in the user's language and direction.
    void builtInLabel_data() { language_data(); }
    void builtInLabel()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        Report rep;
        rep.setLayout(ReportTemplate::fromXml(builtInTreatmentLabel(), QStringLiteral("built-in")));
        rep.setVariable(QStringLiteral("DocSerial"), QStringLiteral("4711"));
        rep.setVariable(QStringLiteral("RepTitle"), QStringLiteral("Title"));
        QCOMPARE(decodeCode39(firstPage(*rep.prepare())), QStringLiteral("4711"));
        const ReportObject *caption = rep.layout().findObject(QStringLiteral("SerialCaption"));
        QVERIFY(caption);
        QCOMPARE(caption->rightToLeft, arabic);
        QCOMPARE(caption->text.front().script() == QChar::Script_Latin, !arabic);
    }
};

CLIENT_SESSION_TEST_MAIN(TestWorkLists)
#include "tst_worklists.moc"
