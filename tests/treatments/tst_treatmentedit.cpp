// The treatment editor against the real server program, in English and Arabic, with
// screenshots: registering in either calendar, the refusals that save nothing, routing a
// treatment with its documents through a small workflow, the documents page (add, check out,
// undo), relationships, and two sessions saving at once.
#include "appserver/codings.h"
#include "archive/docadd.h"
#include "archive/dochistory.h"
#include "archive/doccopy.h"
#include "client/clientsession.h"
#include "client/workflowclient.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "core/scrambler.h"
#include "data/dataset.h"
#include "data/field.h"
#include "e2e/wireclient.h"
#include "imaging/scanform.h"
#include "support/dateboxsteps.h"
#include "support/testtime.h"
#include "treatments/treatmentedit.h"
#include "treatments/treatmentscreens.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/lookupcombo.h"
#include "ui/tx11buttons.h"
#include "workflow/docassignuseredit.h"
#include "workflow/useridlist.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtConcurrent>

namespace {

// The treatment the stand-in related-treatment picker answers.
Currency &relationPick()
{
    static Currency pick;
    return pick;
}

// A user's pick in a lookup list (emits the change as a choice does).
void choose(LookupComboBase *c, const QString &key)
{
    c->setCurrentIndex(c->values().indexOf(key));
}

// A date as the editor's date boxes take it: day-month-year, as every screen shows dates.
QString boxDate(int date)
{
    return DateToString(date);
}

// TreatmentSave over the wire; the new id, or 0 with *error.
qint64 saveOverWire(WireClient &rpc, const QVariantMap &row, int folder, QString *serial = nullptr, QString *error = nullptr)
{
    const QString json = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(row)).toJson(QJsonDocument::Compact));
    const auto url = [](const QString &s) { return Value::string(encodeArgument(ArgCoding::UrlScrambled, s)); };
    const CallResult r = rpc.call(QStringLiteral("TdocAdmin.TreatmentSave"),
                                  {Value::currency(Currency()), Value::int32(folder), Value::int32(0), url(json), url(QString()), url(QString()),
                                   url(QString()), Value::int32(0), Value(), Value(), Value()});
    if (!r.ok() || !r.result.toBool()) {
        if (error)
            *error = r.ok() ? rpc.errorMessage() : r.error.message;
        return 0;
    }
    if (serial)
        *serial = r.out(9).toString();
    return r.out(0).toCurrency().toWhole();
}

} // namespace

class TestTreatmentEdit : public QObject
{
    Q_OBJECT
public:
    explicit TestTreatmentEdit(ServerHarness::Engine engine) : m_session(engine) {}

private:
    ClientSession m_session;
    QTemporaryDir m_files;
    int m_folder = 0;
    int m_serial = 0;

    static QString lang() { return isRightToLeft() ? QStringLiteral("ar") : QStringLiteral("en"); }
    static QString value(const QString &table, const QString &field, const QString &criteria)
    {
        return DLookup_S(table, field, criteria).toString();
    }
    static int count(const QString &table, const QString &criteria) { return DCount_S(table, criteria); }

    void shot(QWidget *w, const QString &name)
    {
        w->show();
        QCoreApplication::processEvents();
        ClientSession::saveShot(w, QStringLiteral("treatments_%1_%2_%3.png").arg(name, lang(), m_session.engineName()));
    }

    // An editor as Treatment_Edits makes it, kept by the test (never freed on close).
    std::unique_ptr<TTreatmentEdit> editor(Currency id = Currency(), int locked = 0)
    {
        auto w = std::make_unique<TTreatmentEdit>(id, locked, m_folder);
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        if (!HandleErrors([&] { w->openWindow(); }))
            return nullptr;
        w->show();
        return w;
    }

    // A new treatment filled in as a user would, not yet saved.
    std::unique_ptr<TTreatmentEdit> newTreatment(const QString &name, int flow, int state, int date = 20240115)
    {
        auto w = editor();
        if (!w)
            return nullptr;
        w->edName->setText(name);
        w->edDate->setText(boxDate(date));
        choose(w->cbDept, QStringLiteral("1"));
        if (flow > 0) {
            choose(w->cbFlow, QString::number(flow));
            choose(w->cbState, QString::number(state));
        }
        return w;
    }

    QString makeFile(const QString &name)
    {
        QFile f(m_files.path() + u'/' + name);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("treatment document ") + QByteArray::number(++m_serial) + QByteArray(400, 'd'));
        return f.fileName();
    }

    qint64 savedId(TTreatmentEdit &w) const { return w.pTreatment_Id.toWhole(); }

    // Adds a user (or a group: no parent, no password) as the user editor does, through its
    // provider, so that the server keeps the password.
    static bool addUser(int id, int group, const QString &name, const QString &password)
    {
        DataSet db;
        SetTable(db, QStringLiteral("SecUser1"), QStringLiteral("select * from [secUsers]  Where User_ID=0"), QString(), true);
        if (!db.active())
            return false;
        db.append();
        db.fieldByName(u"User_id")->setValue(id);
        db.fieldByName(u"Parent_id")->setValue(group);
        db.fieldByName(u"User_name")->setValue(name);
        if (!password.isEmpty())
            db.fieldByName(u"User_pass")->setValue(EncryptStr(password));
        db.post();
        return AfterPost_(db, QStringLiteral("SecUser1"));
    }

private slots:
    void initTestCase()
    {
        // SANE's virtual scanner, configured before SANE is first asked for devices; SANE keeps
        // the folder for the process, so it outlives this test object (one per engine).
        static QTemporaryDir saneHome;
        const QString sane = saneHome.path();
        QFile conf(sane + QStringLiteral("/dll.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("test\n");
        conf.close();
        qputenv("SANE_CONFIG_DIR", sane.toUtf8());
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        // The related-treatment picker answers the treatment a test chose, without its dialog. The
        // registry keeps the first procedure of a name, so this goes before the screens' own.
        static const bool picker = [] {
            RegisterProcArgs(QStringLiteral("GetTreatmentRelationData"), [](const QVariantMap &) {
                return QVariant(QVariantMap {{"REL_Treatment_ID", relationPick().toWhole()},
                                             {"Remarks", QStringLiteral("رد على الطلب")},
                                             {"Rel_Id", 1},
                                             {"RelName", QStringLiteral("Reply")}});
            });
            return true;
        }();
        Q_UNUSED(picker);
        RegisterTreatmentScreens();
        m_folder = docAdmin->FolderAdd(1, QStringLiteral("المراسلات"), QString(), 0);
        QVERIFY2(m_folder > 1, qPrintable(docAdmin->ErrorMessage()));
        const QStringList sql = {
            "Delete From department Where Dept_id = 1",
            "Insert Into department (Dept_id, Name_a, Name_e) Values (1, 'الادارة العامة', 'General')",
            "Insert Into workflow (flow_ID, FlowName) Values (1, 'Incoming')",
            "Insert Into workflowStates (flow_ID, StateID, State_ID, StateName) Values (1, 1, 1, 'Received')",
            "Insert Into workflowStates (flow_ID, StateID, State_ID, StateName) Values (1, 2, 2, 'Review')",
            // Entering "Assigned" makes an assignment to the administrator.
            "Insert Into workflowStates (flow_ID, StateID, State_ID, StateName, Action_AssignToUserIDs, sate_Period_Days) "
            "Values (1, 3, 3, 'Assigned', '2', 2)",
            // A guarded workflow: its second state needs the custom field "Approved" = yes.
            "Insert Into workflow (flow_ID, FlowName) Values (2, 'Guarded')",
            "Insert Into CustomFields (Field_id, Field_name, Data_type) Values (90, 'Approved', 0)",
            "Insert Into Filter_condition_Properties (Filter_ID, Property_ID, Filter_Operator, Filter_Value) "
            "Values (7, 90, '=', 'yes')",
            "Insert Into workflowStates (flow_ID, StateID, State_ID, StateName) Values (2, 1, 1, 'Open')",
            "Insert Into workflowStates (flow_ID, StateID, State_ID, StateName, Percondition_ID) "
            "Values (2, 2, 2, 'Closed', 7)",
        };
        for (const QString &s : sql)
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
    }
    void cleanupTestCase() { m_session.stop(); }

    // A new archive's first treatment: the window takes the user's department, so a name is all
    // the first Ok needs; the window showed the Code it got.
    void firstTreatmentTakesTheUsersDepartment()
    {
        auto w = editor();
        QVERIFY(w);
        QCOMPARE(w->cbDept->GetData(), QStringLiteral("1"));
        QCOMPARE(w->edCode->text(), QStringLiteral("1"));
        w->edName->setText(QStringLiteral("First letter"));
        w->btnOk->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QVERIFY(!w->isVisible());
        const QString cri = QStringLiteral("Treatment_id = %1").arg(savedId(*w));
        QCOMPARE(value("Doc_TreatmentStore", "Dept_id", cri).toDouble(), 1.0);
        QCOMPARE(value("Doc_TreatmentStore", "Treatment_id_", cri).toDouble(), 1.0);
    }

    // A new treatment in either calendar gets the server's numbers, its first state with a
    // history row, and keeps its date as typed.
    void registerTreatment_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<int>("date");
        QTest::newRow("English, Gregorian") << false << 20240115;
        QTest::newRow("Arabic, Hijri") << true << 14450703;
    }
    void registerTreatment()
    {
        QFETCH(bool, arabic);
        QFETCH(int, date);
        SetApplicationLanguage(arabic);
        auto w = newTreatment(arabic ? QStringLiteral("تجديد العقد") : QStringLiteral("Contract renewal"), 1, 1, date);
        QVERIFY(w);
        QCOMPARE(w->state(), TTreatmentEdit::EditState::Insert);
        QVERIFY(!w->edCode->text().isEmpty()); // the number shown before saving
        QVERIFY(!w->lbDate->text().isEmpty());
        w->xKeywords->setPlainText(QStringLiteral("عقد تجديد"));
        shot(w.get(), QStringLiteral("editor_new"));
        w->btnSave->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(w->state(), TTreatmentEdit::EditState::Browse);
        const qint64 id = savedId(*w);
        QVERIFY(id > 0);
        const QString cri = QStringLiteral("Treatment_id = %1").arg(id);
        QCOMPARE(value("Doc_TreatmentStore", "Treatment_Date", cri).toInt(), date);
        QCOMPARE(value("Doc_TreatmentStore", "State_ID", cri), QStringLiteral("1"));
        QCOMPARE(value("Doc_TreatmentStore", "State", cri), QStringLiteral("Received"));
        // The day it got its state, which the browser shows as its status date.
        QCOMPARE(value("Doc_TreatmentStore", "Status_date", cri).toInt(), docAdmin->Get_ServerDate());
        QCOMPARE(value("Doc_TreatmentStore", "Folder_id", cri).toInt(), m_folder);
        // The serial the window shows is the stored one.
        QCOMPARE(w->edSerial->text(), value("Doc_TreatmentStore", "treatment_Serial", cri));
        QCOMPARE(w->edCode->text().toDouble(), value("Doc_TreatmentStore", "Treatment_id_", cri).toDouble());
        QCOMPARE(count("DocumentTransitionHistory", cri + QStringLiteral(" and Doc_Id = 0")), 1);
        QVERIFY(count("Keywords", cri) >= 1);
        shot(w.get(), QStringLiteral("editor_saved"));

        // Saving again without a state change runs no state change.
        w->edName->setText(w->edName->text() + QStringLiteral(" 2"));
        emit w->edName->textEdited(w->edName->text());
        w->btnSave->click();
        QVERIFY(m_session.script.messages.isEmpty());
        QCOMPARE(count("DocumentTransitionHistory", cri), 1);
        QVERIFY(value("Doc_TreatmentStore", "Treatment_Name", cri).endsWith(QStringLiteral(" 2")));
    }

    // Each refusal shows its message, keeps the row in edit and stores nothing.
    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("flow");
        QTest::addColumn<QString>("dept");
        QTest::addColumn<int>("date");
        QTest::addColumn<QString>("message");
        QTest::newRow("name 0") << "0" << 0 << "1" << 20240115 << "Treatment Name invalid ";
        QTest::newRow("empty name") << "" << 0 << "1" << 20240115 << "Treatment Name invalid ";
        QTest::newRow("workflow without state") << "T" << 1 << "1" << 20240115 << "Treatment State invalid ";
        QTest::newRow("no department") << "T" << 0 << "0" << 20240115 << "Department invalid ";
        QTest::newRow("Hijri day 31") << "T" << 0 << "1" << 14450731 << "The date is not valid: 31-07-1445";
        QTest::newRow("Hijri year out of range") << "T" << 0 << "1" << 15010101 << "The date is not valid: 01-01-1501";
    }
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(int, flow);
        QFETCH(QString, dept);
        QFETCH(int, date);
        QFETCH(QString, message);
        const int before = count(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treatment_id > 0"));
        auto w = newTreatment(name, 0, 0, date);
        QVERIFY(w);
        choose(w->cbDept, dept);
        if (flow > 0)
            choose(w->cbFlow, QString::number(flow));
        w->btnSave->click();
        QCOMPARE(m_session.script.messages.size(), 1);
        QCOMPARE(m_session.script.messages.first().section(u'\n', 0, 0), message); // a second line may say how
        QCOMPARE(w->state(), TTreatmentEdit::EditState::Insert);
        QCOMPARE(count(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treatment_id > 0")), before);
    }

    // The server checks the same rules and the columns a client may send, whatever the window did.
    void serverRefusals_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QString>("message");
        const QVariantMap good {{"Treatment_Name", "T"}, {"Dept_id", 1}, {"Treatment_Date", 20240115}};
        QVariantMap zero = good, locked = good, date = good, flow = good;
        zero["Treatment_Name"] = "0";
        locked["Locked"] = 0;
        date["FollowReplyDate"] = 14451231;
        flow["Flow_ID"] = 1;
        QTest::newRow("name 0") << zero << "Treatment Name invalid ";
        QTest::newRow("server column") << locked << "The treatment has no editable column Locked.";
        QTest::newRow("Hijri day out of month") << date << "The date 14451231 is not valid (FollowReplyDate)";
        QTest::newRow("workflow without state") << flow << "Treatment State invalid ";
    }
    void serverRefusals()
    {
        QFETCH(QVariantMap, row);
        QFETCH(QString, message);
        WireClient rpc;
        QString error;
        QVERIFY2(m_session.server().connectClient(rpc, false, &error), qPrintable(error));
        const int before = count(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treatment_id > 0"));
        QCOMPARE(saveOverWire(rpc, row, m_folder, nullptr, &error), 0);
        QCOMPARE(error, message);
        QCOMPARE(count(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treatment_id > 0")), before);
    }

    // A state whose condition fails refuses the whole save: the name typed with it, the
    // keywords and the state stay as they were.
    void refusedStateChangeSavesNothing()
    {
        auto w = newTreatment(QStringLiteral("Guarded"), 2, 1);
        QVERIFY(w);
        w->btnSave->click();
        QVERIFY(m_session.script.messages.isEmpty());
        const QString cri = QStringLiteral("Treatment_id = %1").arg(savedId(*w));
        w->edName->setText(QStringLiteral("Guarded, renamed"));
        emit w->edName->textEdited(w->edName->text());
        w->xKeywords->setPlainText(QStringLiteral("closing"));
        choose(w->cbState, QStringLiteral("2"));
        w->btnSave->click();
        QCOMPARE(m_session.script.messages, QStringList {QStringLiteral("Next state Precondition is not correct")});
        QCOMPARE(w->state(), TTreatmentEdit::EditState::Edit);
        QCOMPARE(value("Doc_TreatmentStore", "Treatment_Name", cri), QStringLiteral("Guarded"));
        QCOMPARE(value("Doc_TreatmentStore", "State_ID", cri), QStringLiteral("1"));
        QCOMPARE(count("Keywords", cri + QStringLiteral(" and Keyword = 'closing'")), 0);
        QCOMPARE(count("DocumentTransitionHistory", cri), 1);
    }

    // A state another user set since the window loaded the row is kept by a save that did not
    // touch the state, and a change from the stale state is refused.
    void anotherUsersStateChangeIsKept()
    {
        auto w = newTreatment(QStringLiteral("Shared"), 1, 1);
        QVERIFY(w);
        w->btnSave->click();
        QVERIFY(m_session.script.messages.isEmpty());
        const QString cri = QStringLiteral("Treatment_id = %1").arg(savedId(*w));
        QVERIFY(WorkflowCalls::ChangeState(0, w->pTreatment_Id, 1, 2, 1, QString(), false));
        w->edName->setText(QStringLiteral("Shared, renamed"));
        emit w->edName->textEdited(w->edName->text());
        w->btnSave->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(value("Doc_TreatmentStore", "State_ID", cri), QStringLiteral("2"));
        QCOMPARE(w->cbState->GetData(), QStringLiteral("2")); // the window shows it now

        auto stale = editor(w->pTreatment_Id);
        QVERIFY(stale);
        QVERIFY(WorkflowCalls::ChangeState(0, w->pTreatment_Id, 1, 1, 2, QString(), false));
        choose(stale->cbState, QStringLiteral("1"));
        stale->btnSave->click();
        QCOMPARE(m_session.script.messages, QStringList {QStringLiteral("The state was changed by another user in the meantime")});
        QCOMPARE(value("Doc_TreatmentStore", "State_ID", cri), QStringLiteral("1"));
        QCOMPARE(count("DocumentTransitionHistory", cri), 3);
    }

    // Another user's treatment in the workflow's first state (state id 1, what a document's
    // Status_id calls checked out) is saved by the administrator: only a lock of another user
    // holds a treatment.
    void othersTreatmentInTheFirstState()
    {
        const QString password = QStringLiteral("Registrar-Pw1");
        QVERIFY(addUser(60, 0, QStringLiteral("Registrars"), QString()));
        QVERIFY(addUser(61, 60, QStringLiteral("Registrar"), password));
        QVERIFY(ClientSession::exec(
            QStringLiteral("Insert Into SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID, Folder_perm, Doc_perm, Treat_Perm) "
                           "Values (61, %1, 0, 0, 4095, 4095, 4095)")
                .arg(m_folder)));
        WireClient registrar(m_session.server().tcpPort());
        QString error;
        QVERIFY2(registrar.login(QStringLiteral("Registrar"), password, &error), qPrintable(error));
        const qint64 id = saveOverWire(registrar, {{"Treatment_Name", "Registered"}, {"Dept_id", 1}, {"Treat_type_Id", 2}, {"Flow_ID", 1}, {"State_ID", 1}},
                                       m_folder, nullptr, &error);
        QVERIFY2(id > 0, qPrintable(error));
        const QString cri = QStringLiteral("Treatment_id = %1").arg(id);
        QCOMPARE(value("Doc_TreatmentStore", "Status_id", cri), QStringLiteral("1"));
        QCOMPARE(value("Doc_TreatmentStore", "User_id", cri), QStringLiteral("61"));

        auto w = editor(Currency::fromWhole(id));
        QVERIFY(w);
        w->edName->setText(QStringLiteral("Registered, read"));
        emit w->edName->textEdited(w->edName->text());
        w->btnSave->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(value("Doc_TreatmentStore", "Treatment_Name", cri), QStringLiteral("Registered, read"));

        // Locked by its registrar, it is his alone until he unlocks it.
        QVERIFY(registrar.boolean(QStringLiteral("TreatmentLock"), {Value::currency(Currency::fromWhole(id)), Value::int32(0)}));
        w->edName->setText(QStringLiteral("Registered, changed"));
        emit w->edName->textEdited(w->edName->text());
        w->btnSave->click();
        QCOMPARE(m_session.script.messages, QStringList {QStringLiteral("Treatment is locked.")});
        QCOMPARE(value("Doc_TreatmentStore", "Treatment_Name", cri), QStringLiteral("Registered, read"));
        QVERIFY(registrar.boolean(QStringLiteral("TreatmentUnLock"), {Value::currency(Currency::fromWhole(id)), Value::int32(0)}));
    }

    // Documents added to a treatment take its state at once, follow its state changes, and are
    // checked out and back from the editor's page.
    void routeWithDocuments()
    {
        SetApplicationLanguage(true);
        auto w = newTreatment(QStringLiteral("طلب توريد"), 1, 1);
        QVERIFY(w);
        w->btnSave->click();
        QVERIFY(m_session.script.messages.isEmpty());
        const qint64 id = savedId(*w);
        m_session.dialog = [](QDialog *d) {
            if (auto *a = qobject_cast<TDocAddOne *>(d))
                a->btnOk->click();
            else
                d->reject();
        };
        for (const char *name : {"letter.txt", "annex.txt"})
            QVERIFY(HandleErrors([&] { w->docAdd(makeFile(QLatin1String(name))); }));
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        const QString docs = QStringLiteral("Treatment_id = %1").arg(id);
        QCOMPARE(count("Doc_Store", docs), 2);
        QCOMPARE(w->DBdocs->recordCount(), 2);
        QCOMPARE(count("Doc_Store", docs + QStringLiteral(" and Flow_ID = 1 and State_ID = 1")), 2);
        Pages(w.get(), 0);
        shot(w.get(), QStringLiteral("editor_documents"));

        // Routing: the treatment and each document move to "Review".
        choose(w->cbState, QStringLiteral("2"));
        w->btnSave->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(value("Doc_TreatmentStore", "State_ID", docs), QStringLiteral("2"));
        QCOMPARE(count("Doc_Store", docs + QStringLiteral(" and State_ID = 2")), 2);
        // One history row, the treatment's; the documents follow it without rows of their own.
        QCOMPARE(count("DocumentTransitionHistory", docs + QStringLiteral(" and DestinationStateID = 2")), 1);
        QCOMPARE(count("DocumentTransitionHistory", docs + QStringLiteral(" and Doc_Id <> 0")), 0);

        // Check-out: the document is out; delete is not offered for it; undo brings it back.
        w->DBdocs->first();
        const int doc = w->DBdocs->fieldByName(u"Doc_id")->asInteger();
        const QString out = m_files.path() + QStringLiteral("/out");
        m_session.dialog = [&out](QDialog *d) {
            auto *c = qobject_cast<TDocCopy *>(d);
            QVERIFY(c);
            c->xCheckPath->setText(out);
            c->btnOk->click();
        };
        w->btnCheckOut->click();
        QCOMPARE(value("Doc_Store", "Status_id", QStringLiteral("Doc_id = %1").arg(doc)), QStringLiteral("1"));
        QVERIFY(w->DBdocs->locate(QStringLiteral("Doc_id"), doc));
        QCOMPARE(w->DBdocs->fieldByName(u"Status")->asString(), QStringLiteral("خارج الأرشيف"));
        m_session.dialog = nullptr;
        w->btnDocDelete->click();
        QCOMPARE(count("Doc_Store", docs), 2);
        QVERIFY(w->DBdocs->locate(QStringLiteral("Doc_id"), doc));
        w->btnUndoCheckOut->click();
        QCOMPARE(value("Doc_Store", "Status_id", QStringLiteral("Doc_id = %1").arg(doc)), QStringLiteral("0"));

        // Several documents at once, each in its own folder (one lies in another folder).
        const int other = docAdmin->FolderAdd(1, QStringLiteral("Other"), QString(), 0);
        m_session.dialog = [](QDialog *d) {
            if (auto *a = qobject_cast<TDocAddOne *>(d))
                a->btnOk->click();
            else
                d->reject();
        };
        int elsewhere = 0;
        QVERIFY(HandleErrors([&] { DocAddOne(w->pFolder_ID, makeFile(QStringLiteral("elsewhere.txt")), elsewhere, Currency()); }));
        m_session.dialog = nullptr;
        // Attached in the treatment's folder (the only place it may be attached), then moved.
        QVERIFY(docAdmin->DocAttachToTreatment(elsewhere, w->pTreatment_Id, 0));
        QVERIFY(docAdmin->DocMove(elsewhere, w->pFolder_ID, other, 0));
        QCOMPARE(value("Doc_Store", "State_ID", QStringLiteral("Doc_id = %1").arg(elsewhere)), QStringLiteral("2"));
        w->reopenDocs();
        QCOMPARE(w->DBdocs->recordCount(), 3);
        m_session.script.messages.clear();
        w->GridDocs->selectAll();
        w->btnDocLock->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(count("Doc_Store", docs + QStringLiteral(" and Locked = 1")), 3);
        w->GridDocs->selectAll();
        w->btnDocUnlock->click();
        QCOMPARE(count("Doc_Store", docs + QStringLiteral(" and Locked = 1")), 0);

        // In a window opened as locked, the folder-lock test refuses document commands.
        auto locked = editor(Currency::fromWhole(id), 1);
        QVERIFY(locked);
        m_session.script.messages.clear();
        locked->btnDocDelete->click();
        QCOMPARE(m_session.script.messages, QStringList {QStringLiteral("المجلد مغلق بواسطة مستخدم اخر .")});
        QCOMPARE(count("Doc_Store", docs), 3);
    }

    // The assignment "User Assignment" makes, and then the one the engine makes, become current
    // for the treatment and its documents, and a document attached later takes it too.
    void assignments()
    {
        auto w = newTreatment(QStringLiteral("Assigned"), 0, 0);
        QVERIFY(w);
        w->btnSave->click();
        QVERIFY(m_session.script.messages.isEmpty());
        const QString cri = QStringLiteral("Treatment_id = %1").arg(savedId(*w));
        const auto addDocument = [&](const QString &name) {
            m_session.dialog = [](QDialog *d) {
                if (auto *a = qobject_cast<TDocAddOne *>(d))
                    a->btnOk->click();
                else
                    d->reject();
            };
            return HandleErrors([&] { w->docAdd(makeFile(name)); });
        };
        QVERIFY(addDocument(QStringLiteral("first.txt")));

        m_session.dialog = [](QDialog *d) {
            auto *a = qobject_cast<TDocAssignUserEdit *>(d);
            QVERIFY(a);
            a->xName->setText(QStringLiteral("متابعة"));
            a->Users->add(2, QStringLiteral("Admin"));
            a->btnOk->click();
        };
        w->btnUserAssign->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        const QString chosen = value("Doc_TreatmentStore", "Current_Assignment_Id", cri);
        QVERIFY(chosen.toInt() > 0);
        QCOMPARE(value("Doc_Assignent", "Name_title", QStringLiteral("Assignment_Id = ") + chosen), QStringLiteral("متابعة"));
        QCOMPARE(count("Doc_Store", cri + QStringLiteral(" and Current_Assignment_Id = ") + chosen), 1);

        // Entering "Assigned" makes the engine's assignment current; the window reads it back.
        choose(w->cbFlow, QStringLiteral("1"));
        choose(w->cbState, QStringLiteral("3"));
        w->btnSave->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        const QString engineMade = value("Doc_TreatmentStore", "Current_Assignment_Id", cri);
        QVERIFY(engineMade.toInt() > chosen.toInt());
        QVERIFY(addDocument(QStringLiteral("second.txt")));
        QCOMPARE(count("Doc_Store", cri + QStringLiteral(" and Current_Assignment_Id = ") + engineMade), 2);
        QCOMPARE(count("Doc_Store", cri + QStringLiteral(" and State_ID = 3")), 2);
        // The entry assignment is the treatment's alone: no assignment or history row per document.
        QCOMPARE(count("Doc_Assignent", cri + QStringLiteral(" and Doc_ID <> 0")), 0);
        QCOMPARE(count("DocumentTransitionHistory", cri + QStringLiteral(" and Doc_Id <> 0")), 0);
    }

    // The editor's Ok pressed through the accessibility interface (as a screen reader's user
    // does) while its "Add new document" dialog runs closes the editor; the dialog's Ok then
    // still stores the document and attaches it: the editor, freed on close, outlives its
    // dialog and the command that opened it, and goes once they have returned.
    void editorClosedUnderItsDialog()
    {
        auto made = newTreatment(QStringLiteral("Closed under its dialog"), 0, 0);
        QVERIFY(made);
        made->btnSave->click();
        QVERIFY(m_session.script.messages.isEmpty());
        const qint64 id = savedId(*made);
        made.reset();
        // Opened as the browser opens it: freed when closed.
        QVERIFY(HandleErrors([&] { Treatment_Edits(Currency::fromWhole(id), 0, m_folder); }));
        QPointer<TTreatmentEdit> editor;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *e = qobject_cast<TTreatmentEdit *>(w); e && e->isVisible() && savedId(*e) == id)
                editor = e;
        QVERIFY(editor && editor->testAttribute(Qt::WA_DeleteOnClose));

        bool closedButThere = false;
        m_session.dialog = [&](QDialog *d) {
            auto *add = qobject_cast<TDocAddOne *>(d);
            if (!add) {
                d->reject();
                return;
            }
            QTimer::singleShot(0, editor, [&editor] {
                QAccessibleInterface *ok = QAccessible::queryAccessibleInterface(editor->btnOk);
                QVERIFY(ok && ok->actionInterface());
                ok->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            });
            // The dialog's Ok once the editor has closed (the press clicks a moment later).
            auto *poll = new QTimer(add);
            const QDeadlineTimer until(scaledMs(10000));
            connect(poll, &QTimer::timeout, add, [&, add, poll, until] {
                if (editor && editor->isVisible() && !until.hasExpired())
                    return;
                poll->stop();
                closedButThere = editor && !editor->isVisible();
                add->btnOk->click();
            });
            poll->start(20);
            add->exec();
        };
        QVERIFY(HandleErrors([&] { editor->docAdd(makeFile(QStringLiteral("under-its-dialog.txt"))); }));
        m_session.dialog = nullptr;
        QVERIFY(closedButThere);
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(count("Doc_Store", QStringLiteral("Treatment_id = %1 and Doc_name = 'under-its-dialog.txt'").arg(id)), 1);
        QTRY_VERIFY(editor.isNull());
    }

    // A document's own values never refuse its treatment's change: the treatment's value passes
    // the guard, the documents hold none, and all of them move.
    void documentsFollowTheTreatment()
    {
        auto w = newTreatment(QStringLiteral("Guarded with documents"), 2, 1);
        QVERIFY(w);
        w->btnSave->click();
        QVERIFY(m_session.script.messages.isEmpty());
        const qint64 id = savedId(*w);
        const QString cri = QStringLiteral("Treatment_id = %1").arg(id);
        m_session.dialog = [](QDialog *d) {
            if (auto *a = qobject_cast<TDocAddOne *>(d))
                a->btnOk->click();
            else
                d->reject();
        };
        for (const char *name : {"request.txt", "reply.txt"})
            QVERIFY(HandleErrors([&] { w->docAdd(makeFile(QLatin1String(name))); }));
        m_session.dialog = nullptr;
        QCOMPARE(count("Doc_Store", cri + QStringLiteral(" and Flow_ID = 2 and State_ID = 1")), 2);
        QVERIFY(m_session.archiveExec(
            QStringLiteral("Insert Into VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                           "Values (0, %1, %2, 90, 'yes')")
                .arg(m_folder)
                .arg(id)));
        choose(w->cbState, QStringLiteral("2"));
        w->btnSave->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(value("Doc_TreatmentStore", "State_ID", cri), QStringLiteral("2"));
        QCOMPARE(count("Doc_Store", cri + QStringLiteral(" and Flow_ID = 2 and State_ID = 2 and State = 'Closed'")), 2);
        QCOMPARE(count("DocumentTransitionHistory", cri + QStringLiteral(" and DestinationStateID = 2")), 1);
        QCOMPARE(count("DocumentTransitionHistory", cri + QStringLiteral(" and Doc_Id <> 0")), 0);
        // Yet each document's history shows the change its treatment made to it, the latest first.
        QList<int> docs;
        for (w->DBdocs->first(); !w->DBdocs->eof(); w->DBdocs->next())
            docs << w->DBdocs->fieldByName(u"Doc_id")->asInteger();
        QCOMPARE(docs.size(), 2);
        for (int doc : docs) {
            TDocHistory history(doc);
            history.openData();
            QVERIFY(history.DB1->recordCount() >= 1);
            history.DB1->first();
            QCOMPARE(history.DB1->fieldByName(u"DestinationState")->asString(), QStringLiteral("Closed"));
            QCOMPARE(history.DB1->fieldByName(u"Doc_Id")->asInteger(), 0); // the treatment's own row
        }
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
    }

    // Three pages scanned from the editor become three documents of the treatment, each with
    // its class and the treatment's state.
    void scanThreePages()
    {
        auto w = newTreatment(QStringLiteral("Scanned"), 1, 1);
        QVERIFY(w);
        w->btnSave->click();
        QVERIFY(m_session.script.messages.isEmpty());
        const QString cri = QStringLiteral("Treatment_id = %1").arg(savedId(*w));
        const QString pages = m_files.path() + QStringLiteral("/scans");
        QDir().mkpath(pages);
        TScanForm::setSaveChooser([&pages](QWidget *, const QString &, const QString &, const QString &suffix) {
            return pages + QStringLiteral("/page.") + suffix;
        });
        m_session.dialog = [](QDialog *d) {
            if (auto *a = qobject_cast<TDocAddOne *>(d))
                a->btnOk->click();
            else
                d->reject();
        };
        // The scanning window runs its own loop: drive it once it shows.
        bool scanned = false;
        auto *driver = new QTimer(this);
        connect(driver, &QTimer::timeout, this, [&scanned, driver] {
            auto *scan = qobject_cast<TScanForm *>(QApplication::activeModalWidget());
            if (!scan)
                return;
            driver->stop();
            driver->deleteLater();
            if (!scan->selectDevice(0)) {
                scan->reject();
                return;
            }
            scan->setOptions({{QStringLiteral("resolution"), 50},
                              {QStringLiteral("mode"), QStringLiteral("Gray")},
                              {QStringLiteral("source"), QStringLiteral("Flatbed")}});
            // Three different pictures, so no page is refused as a stored duplicate.
            for (const char *picture : {"Solid black", "Solid white", "Grid"}) {
                scan->setOption(QStringLiteral("test-picture"), QLatin1String(picture));
                QSignalSpy done(scan, &TScanForm::scanFinished);
                scan->Scan();
                if (!done.wait(60000))
                    break;
            }
            scan->setOutputKind(TScanForm::OutputImage);
            scan->setImageType(QStringLiteral("JPEG"));
            scanned = scan->FileNameList.size() == 3;
            scan->Ok();
            if (scan->isVisible())
                scan->reject();
        });
        driver->start(20);
        w->btnDocScan->click();
        QVERIFY(scanned);
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(count("Doc_Store", cri), 3);
        QCOMPARE(count("Doc_Store", cri + QStringLiteral(" and Flow_ID = 1 and State_ID = 1")), 3);
        QCOMPARE(w->DBdocs->recordCount(), 3);
    }

    // Relating two treatments: once only, never to itself; a locked related treatment does not open.
    void relationships()
    {
        auto a = newTreatment(QStringLiteral("Request"), 0, 0);
        auto b = newTreatment(QStringLiteral("Reply"), 0, 0);
        QVERIFY(a && b);
        a->btnSave->click();
        b->btnSave->click();
        QVERIFY(m_session.script.messages.isEmpty());
        relationPick() = b->pTreatment_Id;
        a->Pages->setCurrentWidget(a->pgRel);
        a->btnRelAdd->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(a->DbRel->recordCount(), 1);
        QCOMPARE(a->DbRel->fieldByName(u"Treatment_Name")->asString(), QStringLiteral("Reply"));
        shot(a.get(), QStringLiteral("editor_relationships"));
        a->btnRelAdd->click();
        QCOMPARE(m_session.script.messages, QStringList {QStringLiteral("Treatment Already Exist")});
        m_session.script.messages.clear();
        relationPick() = a->pTreatment_Id; // itself: nothing, silently
        a->btnRelAdd->click();
        QVERIFY(m_session.script.messages.isEmpty());
        QCOMPARE(a->DbRel->recordCount(), 1);

        QVERIFY(docAdmin->TreatmentLock(b->pTreatment_Id, 0));
        a->reopenRelations();
        a->btnRelView->click();
        QCOMPARE(m_session.script.messages, QStringList {QStringLiteral("Treatment is locked.")});
        m_session.script.messages.clear();
        a->btnRelDelete->click();
        QCOMPARE(a->DbRel->recordCount(), 0);
        QCOMPARE(count("Treatment_RelationShips", QStringLiteral("Treatment_id = %1").arg(savedId(*a))), 0);
    }

    // In Arabic a blank parts the caption's colon from the number: read right to left, the
    // colon would otherwise stand on the number's far side.
    void lateDays_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<int>("reply");
        QTest::addColumn<QString>("label");
        QTest::newRow("no reply") << false << 0 << "Late days :5";
        QTest::newRow("replied") << false << 20240112 << "Late days :2";
        QTest::newRow("ar no reply") << true << 0 << "عدد ايام التأخير : 5";
    }
    void lateDays()
    {
        QFETCH(bool, arabic);
        QFETCH(int, reply);
        QFETCH(QString, label);
        SetApplicationLanguage(arabic);
        auto w = newTreatment(QStringLiteral("Late"), 0, 0);
        QVERIFY(w);
        w->edMustReply->setText(boxDate(20240110));
        if (reply)
            w->edReply->setText(boxDate(reply));
        w->showLateDays(20240115);
        QCOMPARE(w->lbLate->text(), label);
    }

    // A date's text beside its box stays with its box: at the editor's narrowest, the next
    // caption on the row ("Reply  Date" after the must-reply date) stands clearly further off
    // than the box's own button, in either direction.
    void dateTextStaysWithItsBox_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }
    void dateTextStaysWithItsBox()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        auto w = newTreatment(QStringLiteral("Echo"), 0, 0);
        QVERIFY(w);
        w->setDate(w->edMustReply, 20241217);
        w->setDate(w->edReply, 20241218);
        w->resize(w->minimumSizeHint().width(), w->height());
        QCoreApplication::processEvents();
        const auto globalRect = [](const QWidget *x) { return QRect(x->mapToGlobal(QPoint(0, 0)), x->size()); };
        for (QLabel *echo : {w->lbDate, w->lbMustReply}) {
            QVERIFY(!echo->text().isEmpty());
            const QRect r = globalRect(echo);
            const int tw = echo->fontMetrics().horizontalAdvance(echo->text());
            // The text hugs the label's leading side.
            const int textStart = arabic ? r.right() - tw : r.left(), textEnd = arabic ? r.right() - tw : r.left() + tw;
            const QRect own = globalRect(echo == w->lbDate ? w->btnDate : w->btnMustReply);
            const int ownGap = arabic ? own.left() - r.right() : textStart - own.right();
            // The nearest widget after the text on its row.
            int nextGap = INT_MAX;
            for (QWidget *other : w->findChildren<QWidget *>()) {
                if (!other->isVisible() || other == echo || other->isAncestorOf(echo) || echo->isAncestorOf(other))
                    continue;
                const QRect o = globalRect(other);
                if (o.bottom() < r.top() || o.top() > r.bottom() || o.width() >= w->width() / 2)
                    continue;
                const int gap = arabic ? textEnd - o.right() : o.left() - textEnd;
                if (gap >= 0)
                    nextGap = qMin(nextGap, gap);
            }
            if (nextGap == INT_MAX)
                continue; // the row's last pair
            QVERIFY2(nextGap > 2 * qMax(ownGap, 1), qPrintable(QStringLiteral("%1: %2 px from its button, %3 px from the next caption")
                                                                   .arg(echo->objectName())
                                                                   .arg(ownGap)
                                                                   .arg(nextGap)));
        }
    }

    // The date boxes show dates day-month-year, as every screen shows them, and store the date
    // typed in that form whatever the user did first; an impossible one is refused, its text kept.
    void dateBoxesAsEveryScreen_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("stored"); // 0: refused
        QTest::newRow("click, then type") << false << QStringList {"click", "type:01-12-2026"} << 20261201;
        QTest::newRow("Backspace over the year, Arabic")
            << true << QStringList {"click", "type:01-12-2026", "bs", "bs", "bs", "bs", "type:2027"} << 20271201;
        QTest::newRow("pasted after a click") << false << QStringList {"click", "paste:1/12/2026"} << 20261201;
        QTest::newRow("no such day, Arabic") << true << QStringList {"click", "type:31-02-2026"} << 0;
    }
    void dateBoxesAsEveryScreen()
    {
        QFETCH(bool, arabic);
        QFETCH(QStringList, steps);
        QFETCH(int, stored);
        SetApplicationLanguage(arabic);
        auto w = newTreatment(QStringLiteral("Dated %1").arg(QTest::currentDataTag()), 0, 0, todayInt());
        QVERIFY(w);
        QCOMPARE(w->edDate->text(), DateToString(todayInt())); // a new treatment is dated today
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        runDateBoxSteps(w->edDate, steps);
        m_session.script.messages.clear();
        w->btnSave->click();
        if (stored == 0) {
            QCOMPARE(m_session.script.messages.size(), 1);
            QVERIFY2(m_session.script.messages.first().startsWith(QStringLiteral("التاريخ غير صحيح: 31-02-2026")),
                     qPrintable(m_session.script.messages.first()));
            QCOMPARE(w->edDate->text(), QStringLiteral("31-02-2026"));
            QCOMPARE(w->state(), TTreatmentEdit::EditState::Insert);
            return;
        }
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(value("Doc_TreatmentStore", "Treatment_Date", QStringLiteral("Treatment_id = %1").arg(savedId(*w))).toInt(), stored);
    }

    // Two sessions registering at once never get the same key or serial.
    // "Need Follow" ticked with a reply date past and saved: the dates beside their boxes and
    // the late days show, and every field keeps its width.
    void widthsKeptWhenFollowUpShows()
    {
        auto w = newTreatment(QStringLiteral("Followed up"), 0, 0);
        QVERIFY(w);
        w->resize(900, 720);
        QCoreApplication::processEvents();
        const QList<QWidget *> fields {w->edName, w->cbDept, w->cbType, w->cbPriority, w->cbDirection,
                                       w->edMustReply, w->edReply, w->xDescription};
        const auto widths = [&] {
            QList<int> all;
            for (QWidget *f : fields)
                all << f->width();
            return all;
        };
        const QList<int> before = widths();
        w->xNeedFollow->click();
        w->edMustReply->setText(boxDate(20240120));
        w->btnSave->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QCoreApplication::processEvents();
        QVERIFY(!w->lbLate->text().isEmpty());
        QCOMPARE(widths(), before);
    }

    void twoSessionsSaveAtOnce()
    {
        const ServerHarness *server = &m_session.server();
        const int folder = m_folder;
        const auto run = [server, folder] {
            QList<QPair<qint64, QString>> got;
            WireClient rpc;
            QString error;
            if (!server->connectClient(rpc, false, &error))
                return got;
            for (int i = 0; i < 15; ++i) {
                QString serial;
                const qint64 id = saveOverWire(rpc, {{"Treatment_Name", "Parallel"}, {"Dept_id", 1}, {"Treat_type_Id", 2}},
                                               folder, &serial, &error);
                got.append({id, serial});
            }
            return got;
        };
        QFuture<QList<QPair<qint64, QString>>> first = QtConcurrent::run(run);
        QFuture<QList<QPair<qint64, QString>>> second = QtConcurrent::run(run);
        const auto all = first.result() + second.result();
        QCOMPARE(all.size(), 30);
        QSet<qint64> ids;
        QSet<QString> serials;
        for (const auto &[id, serial] : all) {
            QVERIFY(id > 0);
            ids.insert(id);
            serials.insert(serial);
        }
        QCOMPARE(ids.size(), 30);
        QCOMPARE(serials.size(), 30);
    }

    // Numbered per type, the Code shown follows the type chosen in the window; a serial the user
    // typed stays as typed.
    void codeFollowsTheChosenType()
    {
        const auto perType = [](bool on) {
            return ClientSession::exec(QStringLiteral("Update Settings Set Setting_value = '%1' Where Upper(Setting_name) = "
                                                      "'EACH_TREATMENT_TYPE_HAS_A_SEPARATE_ARRANGEMENT' And User_ID = 0 And Dept_ID = 0")
                                           .arg(on ? QStringLiteral("True") : QStringLiteral("False")));
        };
        QVERIFY(perType(true));
        const auto restore = qScopeGuard([&] { perType(false); });
        auto w = editor();
        QVERIFY(w);
        const QString ofLetters = QString::number(count(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treat_type_Id = 2")) + 1);
        QCOMPARE(w->edCode->text(), ofLetters);
        choose(w->cbType, QStringLiteral("6")); // no treatment has this type
        QCOMPARE(w->edCode->text(), QStringLiteral("1"));
        w->edSerial->setText(QStringLiteral("Typed 7"));
        choose(w->cbType, QStringLiteral("2"));
        QCOMPARE(w->edCode->text(), ofLetters);
        QCOMPARE(w->edSerial->text(), QStringLiteral("Typed 7"));
    }

    // The Codes form a register without gaps: ten windows opened and left and five saves
    // refused by the first state's condition (after the save took its numbers) use none; the
    // next treatment gets the Code its window showed, and every stored Code is taken once, from
    // 1 up (this runs after the other tests, so their saves count too).
    void cancelledAndRefusedLeaveNoGap()
    {
        const int stored = count(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treatment_id > 0"));
        const QString next = QString::number(stored + 1);
        for (int i = 0; i < 10; ++i) {
            auto w = editor();
            QVERIFY(w);
            QCOMPARE(w->edCode->text(), next);
            w->edName->setText(QStringLiteral("Left"));
            w->btnExit->click();
            QVERIFY(!w->isVisible());
        }
        for (int i = 0; i < 5; ++i) {
            auto w = newTreatment(QStringLiteral("Closed at once"), 2, 2);
            QVERIFY(w);
            w->btnSave->click();
            QCOMPARE(m_session.script.messages, QStringList {QStringLiteral("Next state Precondition is not correct")});
            m_session.script.messages.clear();
            QCOMPARE(w->state(), TTreatmentEdit::EditState::Insert);
        }
        QCOMPARE(count(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treatment_id > 0")), stored);
        auto w = newTreatment(QStringLiteral("Kept"), 0, 0);
        QVERIFY(w);
        QCOMPARE(w->edCode->text(), next);
        w->btnSave->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(w->edCode->text(), next);
        QCOMPARE(value("Doc_TreatmentStore", "Treatment_id_", QStringLiteral("Treatment_id = %1").arg(savedId(*w))).toDouble(),
                 next.toDouble());
        for (int code = 1; code <= stored + 1; ++code)
            QVERIFY2(count(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treatment_id_ = %1").arg(code)) == 1,
                     qPrintable(QStringLiteral("Code %1 is not taken exactly once").arg(code)));
    }

    // Escape and Exit never drop a typed change: the window stays with "Please save or cancel
    // changes first."; after Cancel they close it and the stored row is as it was.
    void leaveKeepsTypedChanges_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("Exit") << false;
    }
    void leaveKeepsTypedChanges()
    {
        QFETCH(bool, escape);
        auto w = newTreatment(QStringLiteral("Kept name"), 0, 0);
        QVERIFY(w);
        w->btnSave->click();
        QVERIFY(m_session.script.messages.isEmpty());
        const QString cri = QStringLiteral("Treatment_id = %1").arg(savedId(*w));
        w->edName->setText(QStringLiteral("Dropped name"));
        emit w->edName->textEdited(w->edName->text());
        QCOMPARE(w->state(), TTreatmentEdit::EditState::Edit);
        const auto leave = [&] {
            if (escape)
                QTest::keyClick(w.get(), Qt::Key_Escape);
            else
                w->btnExit->click();
        };
        leave();
        QCOMPARE(m_session.script.messages, QStringList{QStringLiteral("Treatment Edit\nPlease save or cancel changes first.")});
        QVERIFY(w->isVisible());
        QCOMPARE(w->edName->text(), QStringLiteral("Dropped name"));
        QCOMPARE(w->state(), TTreatmentEdit::EditState::Edit);
        m_session.script.messages.clear();
        w->btnCancel->click();
        leave();
        QVERIFY(m_session.script.messages.isEmpty());
        QVERIFY(!w->isVisible());
        QCOMPARE(value("Doc_TreatmentStore", "Treatment_Name", cri), QStringLiteral("Kept name"));
    }

private:
    static void Pages(TTreatmentEdit *w, int index) { w->Pages->setCurrentIndex(index); }
};

CLIENT_SESSION_TEST_MAIN(TestTreatmentEdit)
#include "tst_treatmentedit.moc"
