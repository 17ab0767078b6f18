// Shared records: rights masks, the user and screen-rights strings, the registries and the
// rights check.
#include <QtTest>

#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "core/userstring.h"

namespace {
// Checks how rights travel between bit masks, records and text, and how the registered screens and
// the current user's rights decide what is allowed. The screen registry, the list behind
// ScreenSec(), the language and the error reporting mode outlast a single test. initTestCase
// registers captions once, and cleanup resets language and error state after each test. The list
// of rights is not reset, so a test that reads it has to fill it first, as rightsCheck does. This
// helper builds one entry of that list with empty captions and every right closed that is not
// named.
TzSecUsersFormPreviliges screen(const QString &key, bool open, bool add = false, bool edit = false, bool del = false)
{
    return {key, QString(), QString(), open, add, edit, del};
}
} // namespace

class TestRecords : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        AddToScreenList(QStringLiteral("Doc_Find"), QStringLiteral("Find documents"), QStringLiteral("بحث الوثائق"));
        AddToScreenList(QStringLiteral("Doc_Treatment_Admin"), QStringLiteral("Treatments"), QStringLiteral("المعاملات"));
        // The second entry for this key is deliberate: registeredScreens expects both captions,
        // and formNames expects the first.
        AddToScreenList(QStringLiteral("Doc_Treatment_Admin"), QStringLiteral("Assigned"), QStringLiteral("المحالة"));
    }
    // Runs after every test and every data row, also after a failed one, so a test may switch the
    // language or the error mode without setting it back.
    void cleanup()
    {
        setProgramLanguage(English);
        setErrorReporting(ErrorReporting::Show);
        clearLastErrorText();
    }

    void masks_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("users");
        QTest::addColumn<int>("folder");
        QTest::addColumn<int>("doc");
        // 4095 has twelve bits set, and each kind of right keeps only its own: six for users, five
        // for folders and eight for documents.
        QTest::newRow("all") << 4095 << 63 << 31 << 255;
        QTest::newRow("none") << 0 << 0 << 0 << 0;
        QTest::newRow("bit 8 only") << 256 << 0 << 0 << 0;
        // 33 is bits 0 and 5. Folder rights end at bit 4, so only bit 0 is left and the result is
        // 1.
        QTest::newRow("bits 0 and 5") << 33 << 33 << 1 << 33;
    }
    void masks()
    {
        QFETCH(int, mask);
        // The mask goes into a record and back out, so a bit read into one field but written from
        // another would show.
        QTEST(maskOf(usersPreviligesFromMask(mask)), "users");
        QTEST(maskOf(folderPreviligesFromMask(mask)), "folder");
        QTEST(maskOf(docPreviligesFromMask(mask)), "doc");
    }

    void featuresMask()
    {
        TzSecUserInfo r;
        r.secUser.CanAddUser = true;
        r.secUser.CanViewUserLog = true;
        int features = 0;
        GetUserPremMainValues(r, features);
        // Two rights give two bits: 36 is 32 + 4.
        QCOMPARE(features, 36);
        TzSecUserInfo back;
        // Bit 6, worth 64, belongs to no user right and must be ignored on the way back.
        GetUserPremRecValues(features | 64, back);
        QCOMPARE(back.secUser, r.secUser);
    }

    void userStringRoundTrip()
    {
        TzSecUserInfo u;
        u.User_id = 12;
        u.Dept_ID = Currency::fromWhole(2);
        u.Dept_Name = QStringLiteral("الإدارة");
        u.Emp_Id = Currency::fromWhole(5000000000LL);  // beyond 32 bits: read back in full
        u.Emp_Name = QStringLiteral("أحمد");
        u.User_name = QStringLiteral("ahmad");
        u.Parent_ID = 3;
        u.Group_Name = QStringLiteral("Admins");
        u.secUser.CanAddGroup = u.secUser.CanDelGroup = true;
        const QList<TzSecUsersFormPreviliges> rights{screen(QStringLiteral("Doc_Find"), true),
                                                     screen(QStringLiteral("User_Log"), true, true, true, true)};
        QString user, screens;
        RecToString(u, rights, user, screens);
        // Eight fields of the account come first and the six user rights last, here with the group
        // rights CanAddGroup and CanDelGroup in front.
        QCOMPARE(user, QStringLiteral("12|2|الإدارة|5000000000|أحمد|ahmad|3|Admins|TRUE|TRUE|FALSE|FALSE|FALSE|FALSE"));
        QCOMPARE(screens, QStringLiteral("Doc_Find|TRUE|FALSE|FALSE|FALSE|User_Log|TRUE|TRUE|TRUE|TRUE"));

        TzSecUserInfo back;
        // A value left over in the record must be overwritten by the one in the text.
        back.User_id = 99;
        // This call does more than fill the record: it also replaces the list of rights that
        // ScreenSec() returns, which is read below.
        StringToRec(user, screens, back);
        TzSecUserInfo expected = u;
        // The texts carry no folder, document or treatment rights, so reading them back grants all
        // of these, although u itself has none set.
        expected.secFolder = folderPreviligesFromMask(AllRightsMask);
        expected.secDoc = expected.secTreat = docPreviligesFromMask(AllRightsMask);
        QCOMPARE(back, expected);
        const QList<TzSecUsersFormPreviliges> sec = ScreenSec();
        QCOMPARE(sec.size(), 2);
        QCOMPARE(sec[0].ScreenKey, QStringLiteral("Doc_Find"));
        // The caption is not part of the text either. It is looked up by key among the captions
        // from initTestCase.
        QCOMPARE(sec[0].ScreenNameE, QStringLiteral("Find documents"));
        QVERIFY(sec[1].CanDel);
    }

    void userStringReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("userId");
        QTest::addColumn<qint64>("deptId");
        QTest::addColumn<QString>("userName");
        QTest::addColumn<bool>("canAddGroup");
        QTest::newRow("empty") << "" << 0 << qint64(0) << "" << false;
        // The text ends after the third field, so the name stays empty and the right stays false.
        QTest::newRow("short") << "7|4|Dept" << 7 << qint64(4) << "" << false;
        QTest::newRow("mixed-case flag") << "1|1|d|1|e|u|1|g|tRuE" << 1 << qint64(1) << "u" << true;
        // Only the word TRUE, in any mix of cases, grants a right; 1 does not.
        QTest::newRow("flag written 1") << "1|1|d|1|e|u|1|g|1" << 1 << qint64(1) << "u" << false;
        // The id must be a whole number: 2.5 gives 0 and is not cut to 2.
        QTest::newRow("fraction reads 0") << "1|2.5|d" << 1 << qint64(0) << "" << false;
        QTest::newRow("id beyond 32 bits") << "1|9000000000" << 1 << qint64(9000000000LL) << "" << false;
        QTest::newRow("not a number") << "x|y" << 0 << qint64(0) << "" << false;
    }
    void userStringReading()
    {
        QFETCH(QString, text);
        TzSecUserInfo u;
        getUserMainStringToRec(text, u);
        QTEST(u.User_id, "userId");
        QTEST(u.Dept_ID.toWhole(), "deptId");
        QTEST(u.User_name, "userName");
        QTEST(u.secUser.CanAddGroup, "canAddGroup");
    }

    void screenRightsReading()
    {
        // Empty and "|": no screen listed, so every screen is closed.
        QVERIFY(screenRightsFromString(QString()).isEmpty());
        QVERIFY(screenRightsFromString(QStringLiteral("|")).isEmpty());
        // A last key without rights gets four false rights.
        const auto cut = screenRightsFromString(QStringLiteral("Doc_Find|TRUE|TRUE|TRUE|TRUE|User_Log"));
        QCOMPARE(cut.size(), 2);
        QCOMPARE(cut[1].ScreenKey, QStringLiteral("User_Log"));
        QVERIFY(!cut[1].CanOperate && !cut[1].CanAdd && !cut[1].CanEdit && !cut[1].CanDel);
    }

    void rightsCheck_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("open, lower-case operation") << "Doc_Find" << "open" << true;
        QTest::newRow("add refused") << "Doc_Find" << "Add" << false;
        QTest::newRow("edit") << "Doc_Find" << "EDIT" << true;
        QTest::newRow("other operation") << "Doc_Find" << "Print" << false;
        // The operation is compared without regard to case, but the key must match exactly.
        QTest::newRow("key in other case is absent") << "doc_find" << "Open" << false;
        // The list below holds User_Log twice, first closed and then open. The first entry is
        // used, so the answer is no.
        QTest::newRow("first duplicate decides") << "User_Log" << "Open" << false;
        QTest::newRow("absent key is closed") << "Treatment_Edit" << "Delete" << false;
        QTest::newRow("unregistered key is closed") << "Main_Setup" << "Open" << false;
    }
    void rightsCheck()
    {
        QFETCH(QString, key);
        QFETCH(QString, operation);
        // The list is set again for each row, so the rows do not depend on what another test left
        // there.
        setScreenSec({screen(QStringLiteral("Doc_Find"), true, false, true, false),
                      screen(QStringLiteral("User_Log"), false), screen(QStringLiteral("User_Log"), true, true, true, true)});
        QTEST(CanUserDoOperation(key, operation), "allowed");
    }

    // One list of screens in core: registration order, a key registered twice listed twice,
    // captions from the modules (the key where none gave one); a key outside it is not listed.
    void registeredScreens()
    {
        AddToScreenList(QStringLiteral("Not_A_Screen"), QStringLiteral("x"), QStringLiteral("x"));
        const QList<TScreen_List> all = ScreenNames();
        // 55 entries for 54 different keys, because Doc_Treatment_Admin is listed twice. The
        // refused Not_A_Screen adds nothing.
        QCOMPARE(all.size(), 55);
        QCOMPARE(all.first().Key, QStringLiteral("Dep_Tree"));
        QCOMPARE(all.first().ScreenNameE, QStringLiteral("Dep_Tree"));
        QCOMPARE(registeredScreenKeys().size(), 54);
        QVERIFY(!isRegisteredScreen(QStringLiteral("Not_A_Screen")));
        QVERIFY(!isRegisteredScreen(QStringLiteral("doc_find")));
        QStringList captions;
        for (const TScreen_List &s : all)
            if (s.Key == QLatin1String("Doc_Treatment_Admin"))
                captions << s.ScreenNameE;
        QCOMPARE(captions, (QStringList{QStringLiteral("Treatments"), QStringLiteral("Assigned")}));
        // What an account holds: its list, then every other screen closed, each key once.
        const QList<TzSecUsersFormPreviliges> held = completeScreenRights({screen(QStringLiteral("Doc_Find"), true)});
        // The one screen given and 53 closed ones make 54. The given one stays first, so the loop
        // below starts at 1.
        QCOMPARE(held.size(), 54);
        QCOMPARE(held.first(), screen(QStringLiteral("Doc_Find"), true));
        for (int i = 1; i < held.size(); ++i)
            QVERIFY(!held[i].CanOperate && !held[i].CanAdd && !held[i].CanEdit && !held[i].CanDel);
        const QList<TzSecUsersFormPreviliges> open = allScreenRights(true);
        QCOMPARE(open.size(), 54);
        QVERIFY(std::all_of(open.cbegin(), open.cend(), [](const TzSecUsersFormPreviliges &e) { return e.CanDel; }));
    }

    void formNames()
    {
        // With two captions for one key, the first one registered is used.
        QCOMPARE(GetFormName(QStringLiteral("Doc_Treatment_Admin")), QStringLiteral("Treatments"));
        setProgramLanguage(Arabic);
        QCOMPARE(GetFormName(QStringLiteral("Doc_Treatment_Admin")), QStringLiteral("المعاملات"));
        // A key in another case is not found, and the result is an empty text, not the key.
        QCOMPARE(GetFormName(QStringLiteral("doc_treatment_admin")), QString());
    }

    void refusalNamesWhatIsMissing()
    {
        // The screen's own text, then a line naming the screen and the operation, in the
        // program's language.
        QCOMPARE(screenRightRefusal(QStringLiteral("Doc_Treatment_Admin"), QStringLiteral("add")),
                 QStringLiteral("You do not have permission to do this task\nMissing right: Add on the screen \"Treatments\""));
        setProgramLanguage(Arabic);
        const QString arabic = screenRightRefusal(QStringLiteral("Doc_Treatment_Admin"), QStringLiteral("Delete"));
        QVERIFY(arabic.startsWith(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة\n")));
        QVERIFY(arabic.contains(QStringLiteral("المعاملات")));
        QVERIFY(arabic.contains(QStringLiteral("حذف")));
        setScreenSec({screen(QStringLiteral("Doc_Find"), true, false, true, false)});
        // In this mode the message is kept for takeLastErrorText, which lets the test read it
        // after the exception.
        setErrorReporting(ErrorReporting::Record);
        QVERIFY_THROWS_EXCEPTION(EAbort, requireScreenOperation(QStringLiteral("Doc_Find"), QStringLiteral("Add")));
        QVERIFY(takeLastErrorText().contains(u'\n'));
        // Editing is allowed, so this must return without throwing; an exception here would fail
        // the test.
        requireScreenOperation(QStringLiteral("Doc_Find"), QStringLiteral("Edit"));
    }

    void procedures()
    {
        setErrorReporting(ErrorReporting::Record);
        // Nothing is registered under this name yet, so the call returns false and leaves a
        // message naming it.
        QVERIFY(!ExecProc(QStringLiteral("WorkFlowEdit")));
        QCOMPARE(takeLastErrorText(), QStringLiteral("The specified procedure [WorkFlowEdit] not registered."));
        int first = 0, second = 0;
        RegisterProc(QStringLiteral("WorkFlowEdit"), [&] { ++first; });
        // Names are compared without regard to case, so this is a second entry for the same name.
        // The first one stays in force, as the counters show.
        RegisterProc(QStringLiteral("workflowedit"), [&] { ++second; });
        QVERIFY(ExecProc(QStringLiteral("workflowedit")));
        QCOMPARE(first, 1);
        QCOMPARE(second, 0);
        QVERIFY(!ExecProc(QStringLiteral("StateEdit")));
        QCOMPARE(takeLastErrorText(), QStringLiteral("The specified procedure [StateEdit] not registered."));
    }

    void currencyText_data()
    {
        QTest::addColumn<qint64>("scaled");
        QTest::addColumn<QString>("text");
        // The stored number is the value times 10000, so 20000 is 2. Zeros at the end are dropped,
        // and with them the point when nothing follows it.
        QTest::newRow("whole") << qint64(20000) << "2";
        QTest::newRow("fraction") << qint64(25000) << "2.5";
        // The whole part is 0 here, so the sign cannot come from it, and the zeros after the point
        // have to be kept: -5 / 10000 is -0.0005.
        QTest::newRow("small negative") << qint64(-5) << "-0.0005";
        QTest::newRow("negative") << qint64(-12500) << "-1.25";
    }
    void currencyText()
    {
        QFETCH(qint64, scaled);
        QTEST(Currency::fromScaled(scaled).toString(), "text");
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
