// Widget tests of the workflow designer's windows against the real server, in both languages:
// a new condition stores its header before its first row and hands its id back; an empty one
// is refused and stays open; a field used twice is refused by the key; rows applied before a
// cancel stay; the state-property list likewise.
#include "client/clientsession.h"
#include "core/language.h"
#include "data/dataset.h"
#include "data/field.h"
#include "workflow/filteredit.h"

#include <QPushButton>

class TestDesigner : public QObject
{
    Q_OBJECT
public:
    explicit TestDesigner(ServerHarness::Engine engine) : m_session(engine) {}

private:
    ClientSession m_session;

    static int count(const QString &table, const QString &criteria) { return DCount_S(table, criteria); }
    static QString lang() { return isRightToLeft() ? QStringLiteral("ar") : QStringLiteral("en"); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        for (const char *sql : {"Insert Into CustomFields (Field_id, Field_name, Data_type) Values (901, 'Amount', 1)",
                                "Insert Into CustomFields (Field_id, Field_name, Data_type) Values (902, 'Region', 0)"})
            QVERIFY(ClientSession::exec(QLatin1String(sql)));
    }

    void init()
    {
        m_session.script.messages.clear();
        secUser.secFolder.CanAssign = true;
    }

    void cleanup()
    {
        SetApplicationLanguage(false);
        m_session.dialog = nullptr;
    }

    void cleanupTestCase() { m_session.stop(); }

    void newCondition_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }
    void newCondition()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        int headerId = 0;
        m_session.dialog = [&](QDialog *d) {
            auto *f = qobject_cast<TFilterEdit *>(d);
            QVERIFY(f);
            QVERIFY(f->DBHead->isEmpty());
            QVERIFY(f->BottomBar->isVisibleTo(f));
            // The first row stores a header first, so the row carries its id.
            f->rowButtons.add->click();
            headerId = f->FilterId();
            QVERIFY(headerId > 0);
            QCOMPARE(count(QStringLiteral("Filter_condition"), QStringLiteral("Filter_ID = %1").arg(headerId)), 1);
            QCOMPARE(f->DBRows->fieldByName(u"Filter_ID")->asInteger(), headerId);
            f->DBRows->fieldByName(u"Property_ID")->setValue(901);
            f->DBRows->fieldByName(u"Filter_Operator")->setValue(QStringLiteral(">="));
            f->DBRows->fieldByName(u"Filter_Value")->setValue(QStringLiteral("100"));
            QCOMPARE(f->DBRows->fieldByName(u"Property")->asString(), QStringLiteral("Amount"));
            ClientSession::saveShot(f, QStringLiteral("designer-condition-%1-%2.png").arg(lang(), m_session.engineName()));
            f->btnOk->click(); // posts the pending row
        };
        int id = 0;
        QVERIFY(Filter_Edits(id));
        QCOMPARE(id, headerId);
        QCOMPARE(m_session.script.messages, QStringList());
        QCOMPARE(DLookup_S(QStringLiteral("Filter_condition_Properties"), QStringLiteral("Filter_Value"),
                           QStringLiteral("Filter_ID = %1 and Property_ID = 901").arg(id)).toString(),
                 QStringLiteral("100"));

        // Reopened, it shows its rows; a second row naming the same field is refused.
        m_session.dialog = [&](QDialog *d) {
            auto *f = static_cast<TFilterEdit *>(d);
            QCOMPARE(f->FilterId(), id);
            QCOMPARE(f->DBRows->recordCount(), 1);
            f->rowButtons.add->click();
            f->DBRows->fieldByName(u"Property_ID")->setValue(901);
            f->DBRows->fieldByName(u"Filter_Operator")->setValue(QStringLiteral("="));
            f->rowButtons.save->click();
            QCOMPARE(m_session.script.messages.size(), 1);
            f->btnCancel->click();
        };
        int kept = id;
        QVERIFY(!Filter_Edits(kept));
        QCOMPARE(kept, id);
        QCOMPARE(count(QStringLiteral("Filter_condition_Properties"), QStringLiteral("Filter_ID = %1").arg(id)), 1);
    }

    void emptyConditionRefused()
    {
        int headerId = 0;
        m_session.dialog = [&](QDialog *d) {
            auto *f = static_cast<TFilterEdit *>(d);
            f->headButtons.add->click();
            f->DBHead->fieldByName(u"Filter_Name")->setValue(QStringLiteral("No rows"));
            f->btnOk->click();
            QVERIFY(f->isVisible() || !f->result()); // still open
            QCOMPARE(m_session.script.messages, QStringList(QStringLiteral("Filter is empty")));
            headerId = f->FilterId();
            f->btnCancel->click();
        };
        int id = 0;
        QVERIFY(!Filter_Edits(id));
        QCOMPARE(id, 0);
        // What was applied before the cancel stays stored.
        QCOMPARE(count(QStringLiteral("Filter_condition"), QStringLiteral("Filter_ID = %1").arg(headerId)), 1);
    }

    void stateProperties()
    {
        m_session.dialog = [&](QDialog *d) {
            auto *f = qobject_cast<TStatePropertyEdit *>(d);
            QVERIFY(f);
            f->btnOk->click();
            QCOMPARE(m_session.script.messages, QStringList(QStringLiteral("Filter is empty")));
            f->rowButtons.add->click();
            f->DBRows->fieldByName(u"Property_ID")->setValue(902);
            QCOMPARE(f->DBRows->fieldByName(u"Property")->asString(), QStringLiteral("Region"));
            f->btnOk->click();
        };
        QVERIFY(State_PropertyEdits(7, 3));
        QCOMPARE(count(QStringLiteral("workflowStates_Properties"),
                       QStringLiteral("flow_ID = 7 and StateID = 3 and Property_ID = 902")),
                 1);

        // Without the assign right there is no OK bar.
        secUser.secFolder.CanAssign = false;
        m_session.dialog = [&](QDialog *d) {
            auto *f = static_cast<TStatePropertyEdit *>(d);
            QVERIFY(!f->BottomBar->isVisibleTo(f));
            QCOMPARE(f->DBRows->recordCount(), 1);
            d->reject();
        };
        QVERIFY(!State_PropertyEdits(7, 3));
    }
};

CLIENT_SESSION_TEST_MAIN(TestDesigner)
#include "tst_designer.moc"
