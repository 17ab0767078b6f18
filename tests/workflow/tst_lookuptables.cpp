// Widget tests of the code-table editors against the real server, in both languages: each
// table lists, adds with the next id, saves and deletes through its provider; the page takes
// the editor's caption; rights decide whether an editor is made and whether it may edit; a
// second editor adding at once gets a key of its own; a row the table refuses is reported.
#include "client/clientsession.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/field.h"
#include "ui/formroutines.h"
#include "ui/tx11pagecontrol.h"
#include "workflow/lookuptables.h"

#include <QApplication>
#include <QPushButton>

// Drives the code-table editors through their own add, save and delete buttons and then checks the
// outcome with separate queries by key, so a row that exists only in an editor's dataset does not
// pass. The session, its database and the global rights and language are shared by the tests:
// init() and cleanup() put the globals back, while rows saved by one test stay for the next.
// Messages shown to the user collect in the session's script, and the tests compare that list as a
// whole.
class TestLookupTables : public QObject
{
    Q_OBJECT
public:
    explicit TestLookupTables(ServerHarness::Engine engine) : m_session(engine) {}

private:
    ClientSession m_session;

    struct Page
    {
        // The control is declared before the sheet because the constructor body hands
        // control.get() to the new sheet; nothing here deletes the sheet itself.
        std::unique_ptr<Tx11PageControl> control = std::make_unique<Tx11PageControl>();
        Tx11TabSheet *sheet = nullptr;
        // The control has to be shown: isVisible() on a child widget is false while a parent is
        // hidden, and the button bar checks rest on it.
        Page()
        {
            sheet = new Tx11TabSheet(QStringLiteral("صفحة"), QStringLiteral("Page"), control.get());
            sheet->SetPageControl(control.get());
            control->resize(640, 400);
            control->show();
        }
    };

    // Counts in the table by name, independent of what an editor's dataset holds at that moment.
    static int rowsOf(const LookupTable &t, const QString &criteria)
    {
        return DCount_S(t.table, criteria);
    }

private slots:
    // The session must be up before the screens are registered and the rows inserted. Entity 90
    // gives one table a key to exceed, and state 91 is the row that standAloneStateEditor() looks
    // up by name.
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        RegisterLookupTableScreens();
        QVERIFY(ClientSession::exec(QStringLiteral("Insert Into Treat_Entity (Entity_ID, Entity_Name) Values (90, 'Ministry')")));
        QVERIFY(ClientSession::exec(QStringLiteral("Insert Into States (state_ID, State_name) Values (91, 'Received')")));
    }

    // Messages are emptied because the tests compare the complete list, and CanAssign is set again
    // because rights() turns it off and cleanup() does not touch it.
    void init()
    {
        m_session.script.messages.clear();
        secUser.secFolder.CanAssign = true;
    }

    // Qt Test calls this after a failed test as well, so an early return from a QVERIFY cannot
    // leave Arabic or a closed screen behind for the next test.
    void cleanup()
    {
        SetApplicationLanguage(false);
        setScreenSec(allScreenRights(true));
    }

    void cleanupTestCase() { m_session.stop(); }

    // Makes one row per table. Treat_Entity runs in Arabic and the others in English, so both
    // languages are covered without doubling the run.
    void editEveryTable_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("arabic");
        for (const LookupTable &t : lookupTables())
            QTest::newRow(qPrintable(t.screenKey)) << t.screenKey << (t.screenKey == QLatin1String("Treat_Entity"));
    }
    void editEveryTable()
    {
        QFETCH(QString, key);
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        const LookupTable &t = lookupTableOf(key);
        Page page;
        TLookupTableEdit *e = embedLookupTable(key, page.sheet);
        QVERIFY(e);
        // Polls while events are processed, since the dataset need not be active yet when the
        // editor is returned.
        QTRY_VERIFY(e->DB->active());
        QVERIFY(e->Buttons->isVisible());
        if (key == QLatin1String("State_Edit")) {
            QCOMPARE(page.sheet->captionE(), QStringLiteral("Page")); // the state page keeps its own
        } else {
            QCOMPARE(page.sheet->captionE(), t.captionE);
            QCOMPARE(page.sheet->captionA(), t.captionA);
        }
        const int before = e->DB->recordCount();
        // Starting at 0 lets an empty table through: the new key must then be at least 1.
        int largest = 0;
        for (e->DB->first(); !e->DB->eof(); e->DB->next())
            largest = qMax(largest, e->DB->fieldByName(t.idColumn)->asInteger());
        e->buttons.add->click();
        // The key is read before saving, so it must already be in the new row right after the
        // click.
        const int expected = e->DB->fieldByName(t.idColumn)->asInteger();
        QVERIFY(expected > largest); // the server reserves a key above every one in use
        // Arabic letters and single quotes together show that the text survives the save
        // unchanged; a quote that broke the statement would show up as a message or a different
        // name.
        e->DB->fieldByName(t.nameColumn)->setValue(QStringLiteral("قيمة 'جديدة'"));
        e->buttons.save->click();
        QCOMPARE(m_session.script.messages, QStringList());
        QCOMPARE(rowsOf(t, QStringLiteral("%1 = %2").arg(t.idColumn).arg(expected)), 1);
        QCOMPARE(DLookup_S(t.table, t.nameColumn, QStringLiteral("%1 = %2").arg(t.idColumn).arg(expected)).toString(),
                 QStringLiteral("قيمة 'جديدة'"));
        QCOMPARE(e->DB->recordCount(), before + 1);
        // Taken between save and delete, so the picture includes the new row.
        if (key == QLatin1String("Treat_Entity") || key == QLatin1String("State_Edit"))
            ClientSession::saveShot(page.control.get(), QStringLiteral("lookup-%1-%2-%3.png")
                                                            .arg(key, arabic ? QStringLiteral("ar") : QStringLiteral("en"),
                                                                 m_session.engineName()));

        // Nothing has moved the dataset since the save, so the click is expected to hit the row
        // just added; the count by key below confirms it.
        e->buttons.del->click();
        QCOMPARE(m_session.script.messages, QStringList());
        QCOMPARE(rowsOf(t, QStringLiteral("%1 = %2").arg(t.idColumn).arg(expected)), 0);
    }

    void rights()
    {
        // No Open right: nothing is made and nothing is said.
        TzSecUsersFormPreviliges closed;
        closed.ScreenKey = QStringLiteral("Treat_type");
        // The entry for the closed screen goes in front of the full list. The checks below hold
        // only if it decides for Treat_type while the remaining keys keep their full rights.
        setScreenSec(QList<TzSecUsersFormPreviliges>{closed} + allScreenRights(true));
        {
            Page page;
            QVERIFY(!Treat_typedits_(page.sheet));
            QVERIFY(page.sheet->findChildren<TLookupTableEdit *>().isEmpty());
            QCOMPARE(page.sheet->captionE(), QStringLiteral("Page"));
        }
        // The temporary page lives until the end of the full expression, long enough to test the
        // returned pointer, which must not be kept.
        QVERIFY(Treat_EntityEdits_(Page().sheet)); // other keys stay open
        setScreenSec(allScreenRights(true));

        // Without the assign right the list is read-only and has no button bar.
        secUser.secFolder.CanAssign = false;
        // Built after CanAssign is cleared, so the editor is made under the reduced right.
        Page page;
        TLookupTableEdit *e = Treat_EntityEdits_(page.sheet);
        QVERIFY(e);
        QTRY_VERIFY(e->DB->active());
        QVERIFY(!e->Buttons->isVisible());
        QVERIFY(!e->DB->canModify());
        QCOMPARE(m_session.script.messages, QStringList());
    }

    void twoUsersAddingAtOnce()
    {
        // Each new row's key is reserved by the server when the row is made, so two editors
        // adding at once never collide and both rows are kept.
        Page a, b;
        TLookupTableEdit *first = Treat_DirectionEdits_(a.sheet);
        TLookupTableEdit *second = Treat_DirectionEdits_(b.sheet);
        QTRY_VERIFY(first->DB->active() && second->DB->active());
        first->buttons.add->click();
        second->buttons.add->click();
        const int one = first->DB->fieldByName(u"Treat_Direction_ID")->asInteger();
        const int two = second->DB->fieldByName(u"Treat_Direction_ID")->asInteger();
        QVERIFY(one != two);
        first->DB->fieldByName(u"Treat_Direction_Name")->setValue(QStringLiteral("Incoming"));
        second->DB->fieldByName(u"Treat_Direction_Name")->setValue(QStringLiteral("Outgoing"));
        // Saved in the opposite order to the adds, so a key that depended on the order of saving
        // would be noticed.
        second->buttons.save->click();
        first->buttons.save->click();
        QCOMPARE(m_session.script.messages, QStringList());
        QCOMPARE(DLookup_S(QStringLiteral("Treat_Direction"), QStringLiteral("Treat_Direction_Name"),
                           QStringLiteral("Treat_Direction_ID = %1").arg(one)).toString(),
                 QStringLiteral("Incoming"));
        QCOMPARE(DLookup_S(QStringLiteral("Treat_Direction"), QStringLiteral("Treat_Direction_Name"),
                           QStringLiteral("Treat_Direction_ID = %1").arg(two)).toString(),
                 QStringLiteral("Outgoing"));
    }

    void invalidRowRefused()
    {
        // A row the table refuses (a name too long for its column on PostgreSQL, a key taken
        // meanwhile on both) is reported and not kept.
        Page page;
        TLookupTableEdit *e = Treat_typedits_(page.sheet);
        QTRY_VERIFY(e->DB->active());
        e->buttons.add->click();
        const int id = e->DB->fieldByName(u"Type_ID")->asInteger();
        // Takes the reserved key behind the editor's back: if the add gave 12, a row 12 named
        // 'taken' now exists and the editor's own insert of 12 must fail.
        QVERIFY(ClientSession::exec(QStringLiteral("Insert Into Treat_type (Type_ID, type_Name) Values (%1, 'taken')").arg(id)));
        e->DB->fieldByName(u"type_Name")->setValue(QStringLiteral("mine"));
        e->buttons.save->click();
        QCOMPARE(m_session.script.messages.size(), 1);
        // The stored name must still be 'taken', so the refused save has not overwritten the other
        // row.
        QCOMPARE(DLookup_S(QStringLiteral("Treat_type"), QStringLiteral("type_Name"),
                           QStringLiteral("Type_ID = %1").arg(id)).toString(),
                 QStringLiteral("taken"));
    }

    void standAloneStateEditor()
    {
        QVERIFY(ExecProc(QStringLiteral("StateEdit")));
        QTRY_VERIFY(FormLoaded(QStringLiteral("StateEdit")));
        // Counted while the editor is open, so a second window made by the next call would raise
        // the number.
        const int windows = QApplication::topLevelWidgets().size();
        QVERIFY(ExecProc(QStringLiteral("StateEdit"))); // raises the open one
        QCOMPARE(QApplication::topLevelWidgets().size(), windows);
        TLookupTableEdit *e = nullptr;
        // The window is searched by object name because ExecProc() gives back no pointer to it.
        for (QWidget *w : QApplication::allWidgets())
            if (w->objectName() == QLatin1String("StateEdit"))
                e = qobject_cast<TLookupTableEdit *>(w);
        QVERIFY(e);
        QTRY_VERIFY(e->DB->active());
        QVERIFY(e->DB->locate(QStringLiteral("State_name"), QStringLiteral("Received"), {}));
        e->close();

        TzSecUsersFormPreviliges closed;
        closed.ScreenKey = QStringLiteral("State_Edit");
        setScreenSec(QList<TzSecUsersFormPreviliges>{closed} + allScreenRights(true));
        // Waits until the closed window is really gone; otherwise the next call could meet the
        // open form instead of the missing right.
        QTRY_VERIFY(!FormLoaded(QStringLiteral("StateEdit")));
        ExecProc(QStringLiteral("StateEdit"));
        QCOMPARE(m_session.script.messages,
                 QStringList(QStringLiteral("You do not have permission to do this task\n"
                                            "Missing right: Open on the screen \"State list Edit\"")));
    }
};

CLIENT_SESSION_TEST_MAIN(TestLookupTables)
#include "tst_lookuptables.moc"
