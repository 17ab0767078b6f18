// Follow-up work in the client as the program builds it, against the real server program: a
// treatment registered with "Need Follow" and a must-reply date that passed is late for the
// user who registered it also when nobody was assigned it (Go to › Treatment Late lists it, its
// button counts it, the late list's and the search's date boxes find it by a typed range); the
// inbox shows and counts at once a notification the user sends himself.
#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/userselect.h"
#include "clientprogramsession.h"
#include "treatmentadd.h"
#include "core/dates.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/field.h"
#include "treatments/treatmentbrowser.h"
#include "treatments/treatmentedit.h"
#include "treatments/treatmentlate.h"
#include "treatments/treatmentsearch.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/lookupcombo.h"
#include "ui/tx11buttons.h"
#include "workflow/notificationedit.h"
#include "workflow/notificationview.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

class TestFollowUp : public QObject
{
    Q_OBJECT
public:
    explicit TestFollowUp(ServerHarness::Engine engine) : m_session(engine) { }

private:
    ClientProgramSession m_session;
    int m_today = 0;

    TClientMainForm *main() const { return m_session.mainWindow(); }

    // The workflow timer's pass, as its 50-second tick runs it.
    static void timerPass() { QVERIFY(ExecProc(QStringLiteral("WorkflowTTimer"))); }

    template <class W>
    W *window() const
    {
        for (QMdiSubWindow *s : m_session.mdi()->subWindowList())
            if (auto *w = qobject_cast<W *>(ClientProgramSession::screenOf(s)))
                return w;
        return nullptr;
    }

    QString shown() const { return m_session.script.messages.join(u'|'); }

    // The count a "Go to" button shows: its caption ends with "(n)".
    static int counted(QPushButton *b)
    {
        static const QRegularExpression n(QStringLiteral("\\((\\d+)\\)$"));
        const auto m = n.match(b->text());
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    static QSet<qint64> ids(DataSet *db)
    {
        QSet<qint64> out;
        if (db->active())
            for (db->first(); !db->eof(); db->next())
                out.insert(db->fieldByName(u"Treatment_id")->asCurrency().toWhole());
        return out;
    }

    // Types a date into a date box as a user does: a click into its text, then the keys.
    static void typeDate(QDateEdit *box, const QString &text)
    {
        auto *edit = box->findChild<QLineEdit *>();
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(6, edit->height() / 2));
        QTest::keyClicks(box, text);
    }

    // Go to › Treatments, Add: a name, "Need Follow" and the must-reply date typed; Save. The
    // new treatment's id.
    qint64 registerFollowUp(const QString &name, int mustReply)
    {
        main()->btnTreatement->click();
        QCoreApplication::processEvents();
        auto *browser = window<TDocTreatmentAdmin>();
        if (!browser)
            return 0;
        TTreatmentEdit *e = addTreatment(*browser, *main());
        if (!e)
            return 0;
        e->edName->setText(name);
        e->xNeedFollow->setChecked(true);
        e->edMustReply->setText(DateToString(mustReply));
        e->btnSave->click();
        const qint64 id = e->state() == TTreatmentEdit::EditState::Browse ? e->pTreatment_Id.toWhole() : 0;
        e->btnExit->click();
        QCoreApplication::processEvents();
        return id;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        QVERIFY2(m_session.showMainWindow(false), qPrintable(m_session.errorText()));
        m_today = todayInt();
    }

    void init() { m_session.script.messages.clear(); }
    void cleanup() { m_session.dialog = nullptr; }
    void cleanupTestCase() { m_session.stop(); }

    // The treatment of the report: "Need Follow", must reply a week ago, no reply, assigned to
    // nobody. It is late for the user who registered it: counted, listed with its late days, and
    // found by a typed must-reply range in the late list and in the search.
    void unassignedFollowUpIsLate_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }
    void unassignedFollowUpIsLate()
    {
        QFETCH(bool, arabic);
        QVERIFY2(m_session.showMainWindow(arabic), qPrintable(m_session.errorText()));
        timerPass();
        const int before = counted(main()->btnTreatmentLate);
        QVERIFY2(before >= 0, qPrintable(main()->btnTreatmentLate->text()));

        const int mustReply = DaysInc(m_today, -7);
        const qint64 id = registerFollowUp(arabic ? QStringLiteral("متابعة الرد") : QStringLiteral("Reply awaited"),
                                           mustReply);
        QVERIFY2(id > 0, qPrintable(shown()));
        const QString row = QStringLiteral("Treatment_id=%1").arg(id);
        QCOMPARE(DLookup_S(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("FollowMustReplyDate"), row).toInt(),
                 mustReply);
        QCOMPARE(DLookup_S(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Current_Assignment_Id"), row).toInt(),
                 0);

        // The button's count, at the workflow timer's next pass.
        timerPass();
        QCOMPARE(counted(main()->btnTreatmentLate), before + 1);

        // Go to › Treatment Late lists it at once, seven days late.
        main()->btnTreatmentLate->click();
        QCoreApplication::processEvents();
        auto *late = window<TTreatmentLate>();
        QVERIFY2(late, qPrintable(shown()));
        QVERIFY2(ids(late->searchDb).contains(id), qPrintable(shown()));
        QCOMPARE(late->searchDb->recordCount(), counted(main()->btnTreatmentLate));
        QVERIFY(late->searchDb->locate(QStringLiteral("Treatment_id"), id));
        QCOMPARE(late->searchDb->fieldByName(u"LateDayes")->asInteger(), 7);

        // Its check boxes: a must-reply range typed into the date boxes, no assignment deadline.
        late->chDeadeLine_Date->setChecked(false);
        late->mustReply.check->setChecked(true);
        typeDate(late->mustReply.from, DateToString(DaysInc(m_today, -10)));
        QCOMPARE(late->mustReply.from->date(), intToQDate(DaysInc(m_today, -10)));
        typeDate(late->mustReply.to, DateToString(DaysInc(m_today, -5)));
        QCOMPARE(late->mustReply.to->date(), intToQDate(DaysInc(m_today, -5)));
        late->btnSearch->click();
        QVERIFY2(ids(late->searchDb).contains(id), qPrintable(shown()));
        // A range that ends before it leaves it out.
        typeDate(late->mustReply.to, DateToString(DaysInc(m_today, -8)));
        late->btnSearch->click();
        QVERIFY(!ids(late->searchDb).contains(id));
        late->close();

        // The treatments' Search finds it by its must-reply dates, typed with slashes.
        main()->btnTreatement->click();
        QCoreApplication::processEvents();
        window<TDocTreatmentAdmin>()->action(QStringLiteral("btnDocSearch"))->trigger();
        QCoreApplication::processEvents();
        auto *search = window<TTreatmentsearch>();
        QVERIFY2(search, qPrintable(shown()));
        TTreatmentMainSearch *p = search->Panel;
        p->mustReply.check->setChecked(true);
        typeDate(p->mustReply.from, intToQDate(DaysInc(m_today, -9)).toString(QStringLiteral("d/M/yyyy")));
        typeDate(p->mustReply.to, intToQDate(DaysInc(m_today, -6)).toString(QStringLiteral("d/M/yyyy")));
        p->btnSearch->click();
        QVERIFY2(ids(p->searchDb).contains(id), qPrintable(shown()));
        search->close();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(shown()));
    }

    // Notifications › Send Notify to himself, or to his group: the general page shows it and the
    // button counts it when the template's window closes, not at the timer's next pass; Mark Read
    // counts it off. A group's notice reaches each member, who marks his own: another member's
    // stays unread.
    void sentNotificationShowsAtOnce_data()
    {
        QTest::addColumn<bool>("toGroup");
        QTest::newRow("himself") << false;
        QTest::newRow("his group") << true;
    }
    void sentNotificationShowsAtOnce()
    {
        QFETCH(bool, toGroup);
        QVERIFY2(m_session.showMainWindow(false), qPrintable(m_session.errorText()));
        const int group = secUser.Parent_ID;
        QVERIFY(group > 0);
        if (toGroup) {
            // Another member of the administrators' group (made as the archive's owner would).
            QVERIFY(m_session.server().archiveExec(
                QStringLiteral("Insert Into secUsers (User_id, Parent_id, User_name) Select 9001, %1, 'Deputy' "
                               "Where Not Exists (Select 1 From secUsers Where User_id = 9001)")
                    .arg(group)));
        }
        timerPass();
        const int before = counted(main()->btnNotification);
        QVERIFY(before >= 0);
        main()->btnNotification->click();
        QCoreApplication::processEvents();
        auto *inbox = window<TNotificationView>();
        QVERIFY2(inbox, qPrintable(shown()));
        const int listed = inbox->General.db->recordCount();

        const QString subject = toGroup ? QStringLiteral("Meeting at ten") : QStringLiteral("Files for tomorrow");
        m_session.dialog = [toGroup, group, subject](QDialog *d) {
            if (auto *pick = qobject_cast<TSelectUser *>(d)) {
                QVERIFY(pick->Tree->SelectItem(toGroup ? group : secUser.User_id));
                pick->btnOk->click();
                return;
            }
            auto *edit = qobject_cast<TNotificationEdit *>(d);
            QVERIFY(edit);
            edit->xSubject->setText(subject);
            edit->xBody->setPlainText(QStringLiteral("Bring the signed contracts."));
            edit->btnAdd->click();
            edit->btnOk->click();
        };
        inbox->btnSendNotify->click();
        QCoreApplication::processEvents();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(shown()));
        QCOMPARE(inbox->General.db->recordCount(), listed + 1);
        QCOMPARE(counted(main()->btnNotification), before + 1);
        QVERIFY(inbox->General.db->locate(QStringLiteral("Notify_Subject"), subject));
        inbox->General.btnRead->click();
        QCOMPARE(inbox->General.db->recordCount(), listed);
        QCOMPARE(counted(main()->btnNotification), before);
        inbox->close();
        if (toGroup) {
            const QString unread = QStringLiteral("WorkflowInbox.To_User_ID = 9001 and WorkflowInbox.Seen = 0 and "
                                                  "WorkflowInbox.Action_Notify_ID in (Select Notify_ID From Notification "
                                                  "Where Notify_Subject = 'Meeting at ten')");
            QCOMPARE(DCount_S(QStringLiteral("WorkflowInbox"), unread), 1);
            QCOMPARE(DCount_S(QStringLiteral("WorkflowInbox"), QStringLiteral("To_User_ID = %1").arg(group)), 0);
        }
    }
};

CLIENT_PROGRAM_TEST_MAIN(TestFollowUp)

#include "tst_followup.moc"
