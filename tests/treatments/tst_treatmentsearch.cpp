// The treatment search, the late treatments and the related-treatment picker against the real
// server program: search by each kind of field, dates in both calendars, hostile input that
// returns exactly the matching rows, the users filter, the late list, the pickers' answers, and
// a user without rights on a folder who does not see its treatments. Screenshots of the search
// window and the late list in both languages.
#include "appserver/codings.h"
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
#include "treatments/treatmentlate.h"
#include "treatments/treatmentprocs.h"
#include "treatments/treatmentrelation.h"
#include "treatments/treatmentscreens.h"
#include "treatments/treatmentsearch.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/lookupcombo.h"
#include "workflow/workflowtimer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTabWidget>
#include <QJsonObject>
#include <QJsonDocument>

#include <tuple>

namespace {

// Treatment ids of the fixture.
enum : int {
    kQuote = 1001,      // "O'Neil; report_1", keyword alpha, subject "50% off", Gregorian date
    kPlain = 1002,      // "ONeil report", keyword beta, subject "50 percent", Hijri date
    kUnder = 1003,      // "Plain a_b", subject "a_b", locked, checked out
    kOther = 1004,      // "Other" in the folder the clerk may not see
    // The ids from 1101 on are the late fixture, kept apart from the search rows above. The search
    // rows are inserted without NeedFollow, so they stay out of the late list until a test sets it
    // for them.
    kLate = 1101,       // follow-up; its open assignment's deadline passed
    kDone = 1102,       // follow-up; its assignment's deadline passed but it is completed
    kNoDeadline = 1103, // follow-up; its assignment has no deadline
    kReplyDue = 1104,   // follow-up; must reply yesterday, no reply, assignment without deadline
    kDueToday = 1105,   // follow-up; must reply today
};

} // namespace

// Qt Test runs the slots in the order they are declared, and all of them work on one server
// session and one set of rows. The tables are filled once in initTestCase, and later slots see
// what earlier ones changed. For example, searchWindow overwrites the Status_date values that
// search() expects, and usersFilterAndClear leaves kOther assigned to the administrator. A new
// test must either restore what it changes or stand after the tests that depend on it.
class TestTreatmentSearch : public QObject
{
    Q_OBJECT
public:
    explicit TestTreatmentSearch(ServerHarness::Engine engine) : m_session(engine) { }

private:
    // Started in initTestCase and stopped in cleanupTestCase. Its script.messages collects the
    // texts the program would show the user, and its dialog hook drives a modal dialog while the
    // code under test waits for it.
    ClientSession m_session;
    // Both folder ids come from the server. m_hidden holds just kOther, while the other fixture
    // rows go to m_folder. m_today is read once, so the fixture's deadlines and the criteria typed
    // later count from the same day.
    int m_folder = 0, m_hidden = 0, m_today = 0;

    static QString lang() { return isRightToLeft() ? QStringLiteral("ar") : QStringLiteral("en"); }
    // Saves a picture under a name made of the screen, the language in force and the engine, such
    // as treatments_late_en_ and the engine's name. Events are processed after show() so that the
    // window is laid out first. The widget stays visible and resized afterwards.
    void shot(QWidget *w, const QString &name)
    {
        w->resize(1100, 700);
        w->show();
        QCoreApplication::processEvents();
        ClientSession::saveShot(w, QStringLiteral("treatments_%1_%2_%3.png").arg(name, lang(), m_session.engineName()));
    }

    // A closed dataset gives an empty set, the same answer as an open one without rows, so callers
    // who care check active() themselves. A row listed twice collapses into one id. The walk
    // leaves the cursor at the end, so a caller must position it again before reading fields.
    static QSet<int> ids(DataSet *db)
    {
        QSet<int> out;
        if (db->active())
            for (db->first(); !db->eof(); db->next())
                out.insert(int(db->fieldByName(u"Treatment_id")->asCurrency().toWhole()));
        return out;
    }

    // The class field editors have no member to reach them by, so they are recognised by their
    // "Hint" property, which begins with the field id and a semicolon. The semicolon belongs to
    // the match: without it, 90 would also find the editor of 901. The answer is null until
    // setClass has created the editors.
    static QLineEdit *fieldEditor(QScrollArea *box, int fieldId)
    {
        const auto edits = box->widget()->findChildren<QLineEdit *>();
        for (QLineEdit *e : edits)
            if (e->property("Hint").toString().startsWith(QString::number(fieldId) + u';'))
                return e;
        return nullptr;
    }

    // The text the late list's grid shows in the current row's column of that English title.
    static QString shownIn(TTreatmentLate *w, const char *title)
    {
        // The English caption is compared whatever the interface language is, so the same call
        // works in the Arabic run. The row is the dataset's current one, so the caller must locate
        // it first.
        for (int c = 0; c < w->G->columnCount(); ++c)
            if (w->G->Columns(c)->Title()->Caption_e() == QLatin1String(title))
                return w->G->cellText(w->searchDb->currentRow(), c);
        // A marker text rather than an empty string, because lateList expects an empty cell for
        // "Reply Date" and would otherwise pass without the column.
        return QStringLiteral("<no column %1>").arg(QLatin1String(title));
    }

    // The extra columns and their values are pasted into the statement as they are. Each therefore
    // begins with a comma, or both are empty, and they must list the same columns in the same
    // order. The serial follows from the id: 1002 becomes 'S-1002', which picker() checks.
    bool addTreatment(int id, int folder, const QString &name, const QString &more = QString(),
                      const QString &values = QString())
    {
        QString n = name;
        // Doubles the quotes for the SQL literal: O'Neil; report_1 is sent as O''Neil; report_1
        // and stored with a single quote.
        n.replace(u'\'', QLatin1String("''"));
        // The name and the values go in through one two-argument arg() call, which fills both
        // places in a single pass. In separate calls, a percent sign followed by a digit in the
        // name would be taken for a placeholder.
        return m_session.archiveExec(
            QStringLiteral("Insert Into Doc_TreatmentStore (Treatment_id, Treatment_id_, Folder_id, "
                           "Treatment_Name, treatment_Serial%1) Values (%2, %2, %3, '%4', 'S-%2'%5)")
                .arg(more)
                .arg(id)
                .arg(folder)
                .arg(n, values));
    }

    // The treatment's current assignment: to the administrator, with the deadline given.
    bool assign(int treatment, int deadline, bool completed, const QString &users = QString())
    {
        // The assignment is saved first because the update below needs row.assignmentId to point
        // the treatment at it. Saving alone would not make it the current assignment. Without a
        // users list the administrator gets it, and a deadline of 0 stands for none.
        WorkflowCalls::AssignmentRow row;
        row.treatmentId = Currency::fromWhole(treatment);
        row.nameTitle = QStringLiteral("follow");
        row.assignedToIds = users.isEmpty() ? QString::number(secUser.User_id) : users;
        row.deadline = deadline;
        row.completed = completed;
        if (!WorkflowCalls::SaveAssignment(row)) {
            qWarning("%s", qPrintable(WorkflowCalls::lastError()));
            return false;
        }
        return m_session.archiveExec(
            QStringLiteral("Update Doc_TreatmentStore Set Current_Assignment_Id = %1 Where Treatment_id = %2")
                .arg(row.assignmentId)
                .arg(treatment));
    }

    // Adds users as the user editor does: through its provider, so the server keeps the password.
    // Each (id, group, name, password); a group is a row without a parent and password.
    static bool addUsers(const QList<std::tuple<int, int, QString, QString>> &users)
    {
        // The select on User_ID=0 is there for the columns: the new users are appended to it and
        // handed over together at the end.
        DataSet db;
        SetTable(db, QStringLiteral("SecUser1"), QStringLiteral("select * from [secUsers]  Where User_ID=0"), QString(),
                 true);
        if (!db.active())
            return false;
        for (const auto &[id, group, name, password] : users) {
            db.append();
            db.fieldByName(u"User_id")->setValue(id);
            db.fieldByName(u"Parent_id")->setValue(group);
            db.fieldByName(u"User_name")->setValue(name);
            // A row without a password leaves User_pass unset instead of storing a scrambled empty
            // text; groups are added this way.
            if (!password.isEmpty())
                db.fieldByName(u"User_pass")->setValue(EncryptStr(password));
            // The four rights masks start at 0, so a new user holds just what a test grants
            // afterwards. noRightsNoRows depends on this.
            for (const char16_t *mask : {u"Features", u"Folder_perm", u"Doc_perm", u"Treat_perm"})
                db.fieldByName(QStringView(mask))->setValue(0);
            db.post();
        }
        // post() completes a row in the dataset; this call passes the rows on to the provider, and
        // its answer is the method's answer.
        return AfterPost_(db, QStringLiteral("SecUser1"));
    }

private slots:
    // The order matters: the session must run before anything reaches the server, the folders must
    // exist before treatments can name them, and the lookup rows come before the treatments that
    // use their ids.
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        RegisterTreatmentScreens();
        m_today = todayInt();
        m_folder = docAdmin->FolderAdd(1, QStringLiteral("الوارد"), QString(), 0);
        m_hidden = docAdmin->FolderAdd(1, QStringLiteral("Secret"), QString(), 0);
        // The new folders are added under folder 1, so an id that is not above 1 counts as a
        // failure and the server's message is shown.
        QVERIFY2(m_folder > 1 && m_hidden > 1, qPrintable(docAdmin->ErrorMessage()));
        // The ids here are used literally by later tests: field 901 belongs to class 3 and is the
        // "subject" of search(), 51 and 52 are treatment types, and 707 is the state the late list
        // must name. RelationShips_Type has its own 51 and 52, and relationPicker chooses 52,
        // 'Follows'.
        const QStringList sql = {
            "insert into CustomFields (Field_id, Field_name, Data_type, Duplicate) values (901, 'Subject', 0, 1)",
            "insert into ClassFields (Field_id, Class_id, Allow_Inhirit) values (901, 3, 0)",
            "insert into Treat_type (Type_ID, type_Name) values (51, 'Letter')",
            "insert into Treat_type (Type_ID, type_Name) values (52, 'Memo')",
            "insert into States (state_ID, State_name) values (707, 'Under review')",
            "insert into RelationShips_Type (Rel_id, Rel_Name) values (51, 'Reply to')",
            "insert into RelationShips_Type (Rel_id, Rel_Name) values (52, 'Follows')",
        };
        for (const QString &s : sql)
            QVERIFY(ClientSession::exec(s));
        // The value lists below follow this order. For kQuote that reads: type 51, class 3,
        // treatment date 20240105, status date 20240110, status 0, not locked, state 707. Dates
        // are whole numbers of year, month and day.
        const QString cols = QStringLiteral(
            ", Treat_type_Id, Class_id, Treatment_Date, Status_date, Status_id, Locked, State_ID");
        QVERIFY(addTreatment(kQuote, m_folder, QStringLiteral("O'Neil; report_1"), cols,
                             QStringLiteral(", 51, 3, 20240105, 20240110, 0, 0, 707")));
        // Both dates are Hijri: 14450312 is day 12 of month 3 of 1445. They share the columns with
        // Gregorian numbers, so a search has to find the date in the calendar it was stored in.
        QVERIFY(addTreatment(kPlain, m_folder, QStringLiteral("ONeil report"), cols,
                             QStringLiteral(", 52, 3, 14450310, 14450312, 0, 0, 0")));
        // The one row with Status_id 1 and Locked 1, which is why the "checked out" and "locked"
        // searches expect it alone.
        QVERIFY(addTreatment(kUnder, m_folder, QStringLiteral("Plain a_b"), cols,
                             QStringLiteral(", 52, 3, 20240201, 20240201, 1, 1, 0")));
        // The status date is one day after that of kQuote, so the search for 20240110 must return
        // kQuote without this row.
        QVERIFY(addTreatment(kOther, m_hidden, QStringLiteral("Other"), cols,
                             QStringLiteral(", 51, 3, 20240105, 20240111, 0, 0, 0")));
        const struct
        {
            int id;
            const char *keyword, *subject;
        } values[] = {{kQuote, "alpha", "50% off"},
                      {kPlain, "beta", "50 percent"},
                      {kUnder, "", "a_b"},
                      {kOther, "gamma", "other"}};
        for (const auto &v : values) {
            // An empty keyword gets no row in Keywords at all, so kUnder has none.
            if (*v.keyword)
                QVERIFY(ClientSession::exec(
                    QStringLiteral(
                        "insert into Keywords (Keyword, Doc_id, Folder_ID, Treatment_id) values ('%1', 0, 0, %2)")
                        .arg(QLatin1String(v.keyword))
                        .arg(v.id)));
            // The subject is stored as the value of field 901. It is filled in after the id, so
            // the percent sign in "50% off" is not scanned for placeholders again.
            QVERIFY(ClientSession::exec(
                QStringLiteral("insert into VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Emp_ID, Dept_ID, Field_id, "
                               "Field_data) values (0, 0, %1, 0, 0, 901, '%2')")
                    .arg(v.id)
                    .arg(QString::fromUtf8(v.subject).replace(u'\'', QLatin1String("''")))));
        }
        // The late fixture: every one needs follow-up and is assigned to the administrator.
        const QString follow = QStringLiteral(", NeedFollow, FollowMustReplyDate, FollowReplyDate, State_ID");
        // Must-reply dates are set relative to today, so the expected late days stay the same
        // whatever day the tests run.
        const int yesterday = DaysInc(m_today, -1);
        QVERIFY(addTreatment(kLate, m_folder, QStringLiteral("Late one"), follow, QStringLiteral(", 1, 0, 0, 707")));
        QVERIFY(addTreatment(kDone, m_folder, QStringLiteral("Done one"), follow, QStringLiteral(", 1, 0, 0, 707")));
        QVERIFY(
            addTreatment(kNoDeadline, m_folder, QStringLiteral("Open one"), follow, QStringLiteral(", 1, 0, 0, 707")));
        QVERIFY(addTreatment(kReplyDue, m_folder, QStringLiteral("Reply due"), follow,
                             QStringLiteral(", 1, %1, 0, 707").arg(yesterday)));
        QVERIFY(addTreatment(kDueToday, m_folder, QStringLiteral("Due today"), follow,
                             QStringLiteral(", 1, %1, 0, 707").arg(m_today)));
        // kLate and kDone get the same passed deadline and differ only in the completed flag, so a
        // list that ignored the flag would show both. kNoDeadline has neither a deadline nor a
        // must-reply date, and kReplyDue is late by its must-reply date alone.
        QVERIFY(assign(kLate, DaysInc(m_today, -3), false));
        QVERIFY(assign(kDone, DaysInc(m_today, -3), true));
        QVERIFY(assign(kNoDeadline, 0, false));
        QVERIFY(assign(kReplyDue, 0, false));
        // A deadline two days ahead, together with a must-reply date of today, keeps this row just
        // short of late. It shows that the due day itself does not count as passed.
        QVERIFY(assign(kDueToday, DaysInc(m_today, 2), false));
    }

    // Runs before each test and each data row, so a check on script.messages sees the messages of
    // its own row.
    void init() { m_session.script.messages.clear(); }
    // Runs also after a failed check. The dialog hook must go because picker() gives it a lambda
    // that refers to a local variable, and the language must go back to English for the tests that
    // do not set it.
    void cleanup()
    {
        SetApplicationLanguage(false);
        m_session.dialog = nullptr;
    }
    void cleanupTestCase() { m_session.stop(); }

    // Each kind of field, the calendars of stored dates, and typed text that must stay data.
    void search_data()
    {
        // Each row fills at most a few criteria; an empty text or a field of 0 leaves the
        // criterion untouched. Two rows ending with the same ids may still prove different things,
        // so the names of the rows matter when one fails.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("treatmentId");
        QTest::addColumn<int>("field"); // 1 type, 2 status, 3 locked, 4 last modification, 5 check-in, 6 must reply
        QTest::addColumn<int>("value");
        QTest::addColumn<QList<int>>("expected");
        const QList<int> none;
        // The typed name matches from the beginning of the stored one. "O'Neil; report_1" is not
        // found because the quote stands between O and N.
        QTest::newRow("name start") << "ONeil"
                                    << ""
                                    << ""
                                    << "" << 0 << 0 << QList<int> {kPlain};
        // The star stands for any run of characters, the empty one included, so "O*Neil" covers
        // both the name with the quote and the one without.
        QTest::newRow("star in the name") << "O*Neil"
                                          << ""
                                          << ""
                                          << "" << 0 << 0 << QList<int> {kQuote, kPlain};
        // Two words with two spaces between them: a treatment with either word is found, and the
        // extra space adds no empty keyword that would change the result.
        QTest::newRow("keywords") << ""
                                  << "alpha  beta"
                                  << ""
                                  << "" << 0 << 0 << QList<int> {kQuote, kPlain};
        QTest::newRow("field value with star") << ""
                                               << ""
                                               << "50*"
                                               << "" << 0 << 0 << QList<int> {kQuote, kPlain};
        QTest::newRow("treatment id") << ""
                                      << ""
                                      << "" << QString::number(kUnder) << 0 << 0 << QList<int> {kUnder};
        QTest::newRow("type") << ""
                              << ""
                              << ""
                              << "" << 1 << 52 << QList<int> {kPlain, kUnder};
        QTest::newRow("checked out") << ""
                                     << ""
                                     << ""
                                     << "" << 2 << 1 << QList<int> {kUnder};
        QTest::newRow("locked") << ""
                                << ""
                                << ""
                                << "" << 3 << 1 << QList<int> {kUnder};
        QTest::newRow("Gregorian last modification") << ""
                                                     << ""
                                                     << ""
                                                     << "" << 4 << 20240110 << QList<int> {kQuote};
        QTest::newRow("Hijri last modification") << ""
                                                 << ""
                                                 << ""
                                                 << "" << 4 << 14450312 << QList<int> {kPlain};
        // clang-format off
        QTest::newRow("check-in date without versions") << "" << "" << "" << "" << 5 << 20240105 << none;
        // The range runs from yesterday to today with both ends included. kLate, kDone and
        // kNoDeadline also need follow-up, but their must-reply date is 0 and lies outside it.
        QTest::newRow("need follow, must reply from yesterday") << "" << "" << "" << "" << 6 << DaysInc(m_today, -1)
                                                                << QList<int>{kReplyDue, kDueToday};
        // clang-format on
        // Hostile input: exactly the matching rows, never an error.
        QTest::newRow("quote and semicolon") << "O'Neil;"
                                             << ""
                                             << ""
                                             << "" << 0 << 0 << QList<int> {kQuote};
        QTest::newRow("literal underscore") << "Plain a_"
                                            << ""
                                            << ""
                                            << "" << 0 << 0 << QList<int> {kUnder};
        // Taken as a pattern, a lone percent sign would match each name in the table. The empty
        // result shows that it is looked for as a character.
        QTest::newRow("percent is literal") << "%"
                                            << ""
                                            << ""
                                            << "" << 0 << 0 << none;
        QTest::newRow("underscore is literal") << "_"
                                               << ""
                                               << ""
                                               << "" << 0 << 0 << none;
        QTest::newRow("backslash") << "O\\"
                                   << ""
                                   << ""
                                   << "" << 0 << 0 << none;
        // No name begins with this text, so no row is expected. The row count that search() takes
        // before and after shows that the table was left as it was.
        QTest::newRow("SQL in the name") << "a'); delete from Doc_TreatmentStore; --"
                                         << ""
                                         << ""
                                         << "" << 0 << 0 << none;
        QTest::newRow("or 1=1 in the name") << "x' or '1'='1"
                                            << ""
                                            << ""
                                            << "" << 0 << 0 << none;
        // The percent sign is literal and the star is the wildcard, so "50% off" matches and "50
        // percent" does not. If the percent sign worked as a wildcard too, both would be returned.
        QTest::newRow("field: literal percent") << ""
                                                << ""
                                                << "50%*"
                                                << "" << 0 << 0 << QList<int> {kQuote};
        QTest::newRow("field: literal underscore") << ""
                                                   << ""
                                                   << "a_b"
                                                   << "" << 0 << 0 << QList<int> {kUnder};
        // The text looks like the placeholders of QString::arg. It has to reach the query
        // unchanged, though the statement may be put together with such calls.
        QTest::newRow("field: placeholders") << ""
                                             << ""
                                             << "%1 %2"
                                             << "" << 0 << 0 << none;
        // The word alpha still finds kQuote, and the rest of the text adds no rows. A condition
        // that became true for all rows would bring kPlain as well.
        QTest::newRow("keywords with SQL keep the word") << ""
                                                         << "alpha') or ('1'='1"
                                                         << ""
                                                         << "" << 0 << 0 << QList<int> {kQuote};
        // The id is not a number and drops out as a criterion, while the name goes on filtering:
        // kPlain alone is expected, neither nothing nor the whole table.
        QTest::newRow("id that is not a number") << "ONeil"
                                                 << ""
                                                 << ""
                                                 << "1 or 1=1" << 0 << 0 << QList<int> {kPlain};
    }
    void search()
    {
        QFETCH(QString, name);
        QFETCH(QString, keywords);
        QFETCH(QString, subject);
        QFETCH(QString, treatmentId);
        QFETCH(int, field);
        QFETCH(int, value);
        QFETCH(QList<int>, expected);
        // Counted before the search and compared at the end, so typed text that managed to change
        // the table would show even if the result list looked right.
        const int before = DCount_S(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treatment_id>0"));
        // A new window for each data row, so no criterion is carried over from the row before.
        TTreatmentsearch w;
        TTreatmentMainSearch *p = w.Panel;
        p->xDocName->setText(name);
        p->xKeyword->setText(keywords);
        p->xTreatment_ID->setText(treatmentId);
        // setClass must come first, because it creates the editors of the class's fields. Class 3
        // is the one field 901 was attached to in initTestCase.
        if (!subject.isEmpty()) {
            p->setClass(3, QStringLiteral("class"));
            QLineEdit *e = fieldEditor(p->ScrollBox1, 901);
            QVERIFY(e);
            e->setText(subject);
        }
        if (field == 1)
            p->cmbTreat_type->SetData(QString::number(value));
        // The list's entries are one position behind the stored value: status 1, checked out, is
        // chosen at index 2.
        if (field == 2)
            p->lbStatus->setCurrentIndex(value + 1);
        if (field == 3)
            p->lbLocked->setCurrentIndex(value == 1 ? 1 : 2);
        if (field == 4) {
            p->cbLastModify->setChecked(true);
            // When intToQDate gives no valid date, the digits are split as they stand: 14450312
            // becomes year 1445 (value / 10000), month 3 (value / 100 % 100) and day 12 (value %
            // 100).
            p->xLastModify->setDate(intToQDate(value).isValid() ? intToQDate(value)
                                                                : QDate(value / 10000, value / 100 % 100, value % 100));
        }
        if (field == 5) {
            p->cbCheckIn->setChecked(true);
            p->xCheckindate->setDate(intToQDate(value));
        }
        if (field == 6) {
            p->ChNeedFollow->setChecked(true);
            p->mustReply.check->setChecked(true);
            p->mustReply.from->setDate(intToQDate(value));
            p->mustReply.to->setDate(intToQDate(m_today));
        }
        p->btnSearch->click();
        // An error would reach the user as a message, so an empty list shows that the typed text
        // caused none. The texts are joined to appear in the failure report.
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QVERIFY(p->searchDb->active());
        QSet<int> want(expected.begin(), expected.end());
        // Compared as sets, because the order of the rows is not part of what this test promises.
        QCOMPARE(ids(p->searchDb), want);
        // The count follows the rows.
        QTRY_VERIFY(p->xRecordCount->text().endsWith(QString::number(expected.size())));
        QCOMPARE(DCount_S(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treatment_id>0")), before);
    }

    // No criterion lists every treatment; "Employee under my manage" narrows to the user's own
    // folders and assignments; Clear empties the criteria and closes the result.
    void usersFilterAndClear()
    {
        TTreatmentsearch w;
        TTreatmentMainSearch *p = w.Panel;
        p->btnSearch->click();
        const int all = DCount_S(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treatment_id>0"));
        // The whole table is expected here, kOther included, since the administrator holds both
        // folders at this point. The narrowing further down is measured against this.
        QCOMPARE(p->searchDb->recordCount(), all);
        // The administrator's group holds the folders; a folder nobody of them holds shows only
        // the treatments assigned to him.
        QVERIFY(ClientSession::exec(
            QStringLiteral("Delete From SecFolderDoc Where Folder_ID = %1 and User_id <> 99").arg(m_hidden)));
        QVERIFY(ClientSession::exec(
            QStringLiteral("Insert Into SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID, Folder_perm, Doc_perm) "
                           "Values (99, %1, 0, 0, 0, 0)")
                .arg(m_hidden)));
        // Gives the folder back to the administrator even when a check below ends the test early.
        // It removes user 99's row first, and it does not touch the assignments made to kOther.
        const auto restore = qScopeGuard([this] {
            ClientSession::exec(QStringLiteral("Delete From SecFolderDoc Where Folder_ID = %1").arg(m_hidden));
            ClientSession::exec(
                QStringLiteral(
                    "Insert Into SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID, Folder_perm, Doc_perm) "
                    "Values (%1, %2, 0, 0, 4095, 4095)")
                    .arg(secUser.User_id)
                    .arg(m_hidden));
        });
        p->ChUnderMyCntr->setChecked(true);
        p->btnSearch->click();
        // Must come before the first assign() to kOther: with neither the folder nor an assignment
        // there is no reason to show it. kQuote, in a folder that was left alone, proves that the
        // filter does not simply empty the list.
        QVERIFY(!ids(p->searchDb).contains(kOther));
        QVERIFY(ids(p->searchDb).contains(kQuote));
        // A list naming another user whose id holds his digits does not name him.
        const int namesake = secUser.User_id * 11;
        // For an administrator with id 1 the namesake gets id 11. The lists "11" and "11,11"
        // contain the digit 1 but not the user 1, so a plain text search in the list would wrongly
        // show the treatment.
        QVERIFY(addUsers({{namesake, 0, QStringLiteral("Namesake"), QString()}}));
        for (const QString &list : {QString::number(namesake), QStringLiteral("%1,%1").arg(namesake)}) {
            QVERIFY(assign(kOther, 0, false, list));
            p->btnSearch->click();
            QVERIFY(!ids(p->searchDb).contains(kOther));
        }
        // Named among others, first, last or inside the list, it shows although the folder is
        // not his.
        const QString me = QString::number(secUser.User_id), other = QString::number(namesake);
        // Each position needs its own case, because the comma stands on a different side of the
        // id: "1,11", "11,1" and "11,1,11" for id 1.
        for (const QString &list : {me + u',' + other, other + u',' + me, other + u',' + me + u',' + other}) {
            QVERIFY(assign(kOther, 0, false, list));
            p->btnSearch->click();
            QVERIFY2(ids(p->searchDb).contains(kOther), qPrintable(list));
        }
        // Assigned to him alone, too.
        QVERIFY(assign(kOther, 0, false));
        p->btnSearch->click();
        QVERIFY(ids(p->searchDb).contains(kOther));

        // The criterion is typed after the last search, so Clear has both an edited field and an
        // open result to deal with.
        p->xDocName->setText(QStringLiteral("x"));
        p->btnClear->click();
        QVERIFY(!p->searchDb->active());
        QVERIFY(p->xDocName->text().isEmpty());
        QVERIFY(p->xRecordCount->text().isEmpty());
    }

    // Also supplies the rows for departmentInTheInterfacesLanguage and lateList, so a language
    // added here runs in all three.
    void searchWindow_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }
    void searchWindow()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        // These two updates are not undone. They replace the status dates that the "last
        // modification" rows of search() look for, so this test has to stay after search().
        QVERIFY(m_session.archiveExec(QStringLiteral("Update Doc_TreatmentStore set Status_date = 20261217 where Treatment_id = %1").arg(kQuote)));
        QVERIFY(m_session.archiveExec(QStringLiteral("Update Doc_TreatmentStore set Status_date = 0 where Treatment_id = %1").arg(kPlain)));
        TTreatmentsearch w;
        w.Panel->xDocName->setText(QStringLiteral("O*Neil"));
        w.Panel->btnSearch->click();
        QCOMPARE(w.Panel->searchDb->recordCount(), 2);
        QCOMPARE(w.Panel->searchDb->fieldByName(u"type_Name")->asString().isEmpty(), false);
        // The status date reads as every screen shows dates; none for a treatment without one.
        int statusColumn = -1;
        // The field name is compared by its beginning, so a column whose name carries more after
        // "Status_date" is found too. The check below fails if there is no such column.
        for (int c = 0; c < w.Panel->G->columnCount(); ++c)
            if (w.Panel->G->Columns(c)->FieldName().startsWith(QLatin1String("Status_date")))
                statusColumn = c;
        QVERIFY(statusColumn >= 0);
        DataSet *found = w.Panel->searchDb;
        for (int r = 0; r < found->rowCount(); ++r) {
            found->moveToRow(r);
            // Row r is made current first, so the id read from the dataset belongs to the cell
            // being compared. kQuote must show 17 December 2026 in the usual form, and kPlain,
            // whose date is 0, an empty cell.
            QCOMPARE(w.Panel->G->cellText(r, statusColumn),
                     found->fieldByName(u"Treatment_id")->asCurrency().toWhole() == kQuote ? DateToString(20261217) : QString());
        }
        shot(&w, QStringLiteral("search"));
        w.Panel->Print();
        // A locked treatment is not opened for editing.
        w.Panel->xDocName->setText(QStringLiteral("Plain"));
        w.Panel->btnSearch->click();
        w.Panel->btnEdit->click();
        // "Plain" finds just kUnder, the locked row. The whole message list is compared, so this
        // also shows that the search and the printing before it reported nothing.
        QCOMPARE(m_session.script.messages, QStringList {arabic ? QStringLiteral("هذه المعاملة مغلقة")
                                                                : QStringLiteral("This treatment is locked")});
    }

    // Every treatment list names the department in the interface's language, falling back to
    // the other name when it has none, as the treatment history does; the department criterion
    // offers the names the same way. The range's two date boxes are as wide as each other.
    void departmentInTheInterfacesLanguage_data() { searchWindow_data(); }
    void departmentInTheInterfacesLanguage()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        // The test runs once for each language, so the departments of the first run are removed
        // before they are inserted again.
        QVERIFY(ClientSession::exec(QStringLiteral("Delete From department Where Dept_id in (71, 72)")));
        QVERIFY(ClientSession::exec(QStringLiteral("Insert Into department (Dept_id, Name_a, Name_e) Values (71, 'الشؤون', 'Affairs')")));
        // The English name is empty, so kPlain must show the Arabic one in both runs. Department
        // 71 has both names and must change with the language.
        QVERIFY(ClientSession::exec(QStringLiteral("Insert Into department (Dept_id, Name_a, Name_e) Values (72, 'المالية', '')")));
        QVERIFY(m_session.archiveExec(QStringLiteral("Update Doc_TreatmentStore set Dept_id = 71 where Treatment_id = %1").arg(kQuote)));
        QVERIFY(m_session.archiveExec(QStringLiteral("Update Doc_TreatmentStore set Dept_id = 72 where Treatment_id = %1").arg(kPlain)));
        const auto restore = qScopeGuard([this] {
            m_session.archiveExec(QStringLiteral("Update Doc_TreatmentStore set Dept_id = 0 where Treatment_id in (%1, %2)").arg(kQuote).arg(kPlain));
        });
        const QMap<int, QString> expected {{kQuote, arabic ? QStringLiteral("الشؤون") : QStringLiteral("Affairs")},
                                           {kPlain, QStringLiteral("المالية")}};
        // Maps each treatment to the department text in its grid row. Without a department column
        // the map stays empty, which makes the comparison fail instead of passing unnoticed.
        const auto departmentsShown = [](Tx60DBGrid *grid, DataSet *rows) {
            QMap<int, QString> shown;
            int column = -1;
            for (int c = 0; c < grid->columnCount(); ++c)
                if (grid->Columns(c)->FieldName().startsWith(QLatin1String("Department")))
                    column = c;
            for (int r = 0; column >= 0 && r < rows->rowCount(); ++r) {
                rows->moveToRow(r);
                shown.insert(int(rows->fieldByName(u"Treatment_id")->asCurrency().toWhole()), grid->cellText(r, column));
            }
            return shown;
        };

        TTreatmentsearch w;
        w.Panel->xDocName->setText(QStringLiteral("O*Neil"));
        w.Panel->btnSearch->click();
        QCOMPARE(departmentsShown(w.Panel->G, w.Panel->searchDb), expected);
        // values() holds the stored ids and itemText() the names shown, both at the same index, so
        // the position of "71" leads to the name the user sees.
        const int affairs = w.Panel->cmbDepartment->values().indexOf(QStringLiteral("71"));
        QVERIFY(affairs >= 0);
        QCOMPARE(w.Panel->cmbDepartment->itemText(affairs), expected.value(kQuote));

        // The late list: the two become late for the user, who registered them.
        QVERIFY(m_session.archiveExec(QStringLiteral("Update Doc_TreatmentStore set NeedFollow = 1, FollowMustReplyDate = %1, "
                                                     "FollowReplyDate = 0, Registrar_User_ID = %4 where Treatment_id in (%2, %3)")
                                          .arg(DaysInc(m_today, -1))
                                          .arg(kQuote)
                                          .arg(kPlain)
                                          .arg(secUser.User_id)));
        // Must be undone: lateList, which runs later, expects exactly kLate and kReplyDue and
        // would otherwise get these two rows as well.
        const auto notLate = qScopeGuard([this] {
            m_session.archiveExec(QStringLiteral("Update Doc_TreatmentStore set NeedFollow = 0, FollowMustReplyDate = 0, Registrar_User_ID = 0 "
                                                 "where Treatment_id in (%1, %2)").arg(kQuote).arg(kPlain));
        });
        TTreatmentLate late(false);
        // The deadline criterion is switched off because kQuote and kPlain have no assignment, so
        // their must-reply date is what finds them.
        late.chDeadeLine_Date->setChecked(false);
        late.mustReply.check->setChecked(true);
        // From and to are the same day, yesterday, so kDueToday with its date of today stays out.
        late.mustReply.from->setDate(intToQDate(DaysInc(m_today, -1)));
        late.mustReply.to->setDate(intToQDate(DaysInc(m_today, -1)));
        late.ChUnderMyCntr->setChecked(false);
        late.btnSearch->click();
        QMap<int, QString> lateShown = departmentsShown(late.G, late.searchDb);
        // kReplyDue was due yesterday too and is rightly in the list. It is taken out so that just
        // the two treatments with departments are compared.
        lateShown.remove(kReplyDue);
        QCOMPARE(lateShown, expected);

        // The range's boxes, shown, are as wide as each other in both windows.
        w.show();
        late.show();
        for (TTreatmentsearch *window : {&w}) {
            // The range's boxes are on the second tab. It has to be the current one, and events
            // must have run, before their widths mean anything.
            window->Panel->findChild<QTabWidget *>()->setCurrentIndex(1);
            QCoreApplication::processEvents();
            QCOMPARE(window->Panel->mustReply.from->width(), window->Panel->mustReply.to->width());
        }
        QCoreApplication::processEvents();
        QCOMPARE(late.mustReply.from->width(), late.mustReply.to->width());
    }

    // Both hosts embed their panel through ShowTreatment_Search: it fills the owner panel and
    // becomes TreatmentMainSearch.
    void showTreatmentSearch()
    {
        QWidget owner;
        owner.resize(700, 500);
        TTreatmentMainSearch *panel = ShowTreatment_Search(&owner);
        QCOMPARE(panel->parentWidget(), &owner);
        // TreatmentMainSearch refers to the panel made last. The window created below takes it
        // over although the first panel still exists, so code that uses it works on the newest
        // panel.
        QCOMPARE(TreatmentMainSearch.data(), panel);
        QVERIFY(owner.layout() && owner.layout()->indexOf(panel) >= 0);
        QCOMPARE(owner.layout()->contentsMargins(), QMargins());
        TTreatmentsearch w;
        QCOMPARE(TreatmentMainSearch.data(), w.Panel);
        QCOMPARE(w.Panel->parentWidget()->objectName(), QStringLiteral("PanelHost"));
    }

    // The picker answers the chosen row; OK without a row refuses; Cancel answers nothing.
    void picker()
    {
        int step = 0;
        // SelectTreatment2 does not return until its dialog closes, so this hook plays the user
        // meanwhile. step chooses the part: 0 picks a treatment, 1 cancels. It is captured by
        // reference, so changing it below affects the next call.
        m_session.dialog = [&step](QDialog *d) {
            auto *f = qobject_cast<TTreatmentFind *>(d);
            QVERIFY(f);
            QCOMPARE(TreatmentMainSearch.data(), f->Panel);
            QVERIFY(!f->Panel->btnPrint->isVisibleTo(f));
            if (step == 1) {
                f->Panel->btnCancel->click();
                return;
            }
            // Pressed before any search, this must give the one message checked below and leave
            // the dialog unaccepted, so that the same dialog can go on to a real choice.
            f->Panel->btnOk->click(); // nothing searched yet
            QVERIFY(f->isVisible() || f->result() != QDialog::Accepted);
            f->Panel->xDocName->setText(QStringLiteral("ONeil"));
            f->Panel->btnSearch->click();
            f->Panel->btnOk->click();
        };
        Currency id;
        QString serial, name;
        QVERIFY(SelectTreatment2(id, serial, name));
        QCOMPARE(m_session.script.messages, QStringList {QStringLiteral("You must Select treatment")});
        // "ONeil" finds one treatment, kPlain, so OK answers with it, and the three values must
        // come from that one row.
        QCOMPARE(id, Currency::fromWhole(kPlain));
        QCOMPARE(serial, QStringLiteral("S-%1").arg(kPlain));
        QCOMPARE(name, QStringLiteral("ONeil report"));
        step = 1;
        QVERIFY(!SelectTreatment2(id, serial, name));
    }

    // The related-treatment picker: its checks in order, then its four values by name.
    void relationPicker()
    {
        const Currency self = Currency::fromWhole(kQuote);
        {
            TGetRelationData f(self);
            // okClick is called directly, without running the dialog. HandleErrors stands around
            // it so that a refusal ends up in script.messages instead of breaking off the test.
            HandleErrors([&] { f.okClick(); }); // nothing chosen
        }
        QCOMPARE(m_session.script.messages.value(0), QStringLiteral("You must select Treatment"));
        m_session.script.messages.clear();
        {
            TGetRelationData f(self);
            // The related treatment is the same as the one being edited, which is refused before
            // the type is looked at. Replacing it with kPlain lets the next call get as far as the
            // missing type, so the two messages come in this order.
            f.setRelatedTreatment(self, QStringLiteral("S"), QStringLiteral("me"));
            HandleErrors([&] { f.okClick(); });
            f.setRelatedTreatment(Currency::fromWhole(kPlain), QStringLiteral("S-1002"),
                                  QStringLiteral("ONeil report"));
            HandleErrors([&] { f.okClick(); });
        }
        QCOMPARE(m_session.script.messages,
                 (QStringList {QStringLiteral("Treatment Already exist"), QStringLiteral("You must select Type")}));

        // One hook serves both dialogs. Pressing btnTreatment in the relation dialog opens the
        // finder inside it, which calls the hook again; the first branch answers that inner call
        // and returns.
        m_session.dialog = [](QDialog *d) {
            if (auto *find = qobject_cast<TTreatmentFind *>(d)) {
                find->Panel->xTreatment_ID->setText(QString::number(kPlain));
                find->Panel->btnSearch->click();
                find->Panel->btnOk->click();
                return;
            }
            auto *f = qobject_cast<TGetRelationData *>(d);
            QVERIFY(f);
            f->btnTreatment->click();
            QCOMPARE(f->xTreatment->text(), QStringLiteral("(S-%1)ONeil report").arg(kPlain));
            f->cmbType->SetData(QStringLiteral("52"));
            // The apostrophe has to come back unchanged in remarks, along with type 52 and its
            // name 'Follows'.
            f->xRemark->setPlainText(QStringLiteral("see ' the reply"));
            f->btnOk->click();
        };
        Currency rel;
        QString remarks, relName;
        int relId = 0;
        QVERIFY(callGetTreatmentRelationData(self, rel, remarks, relId, relName));
        QCOMPARE(rel, Currency::fromWhole(kPlain));
        QCOMPARE(remarks, QStringLiteral("see ' the reply"));
        QCOMPARE(relId, 52);
        QCOMPARE(relName, QStringLiteral("Follows"));
        m_session.dialog = [](QDialog *d) { d->reject(); };
        QVERIFY(!callGetTreatmentRelationData(self, rel, remarks, relId, relName));
    }

    // Opened from the main window the late list runs the automatic expression at once; the next
    // search uses the check boxes.
    void lateList_data() { searchWindow_data(); }
    void lateList()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        QVERIFY(ExecProc(QStringLiteral("SearchTreatmentLate")));
        TTreatmentLate *w = nullptr;
        // ExecProc does not hand back the window it opens, so it is looked up among the top-level
        // widgets.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *l = qobject_cast<TTreatmentLate *>(top))
                w = l;
        QVERIFY(w);
        QVERIFY(!w->iShowLatetreatment);
        // kLate is there for its passed open deadline and kReplyDue for its passed must-reply
        // date. kDone is completed, kNoDeadline has no date to miss, and kDueToday is due today
        // with a deadline still two days off.
        QCOMPARE(ids(w->searchDb), (QSet<int> {kLate, kReplyDue}));
        // The main window's late counter counts what the list it opens shows.
        QCOMPARE(readWorkflowCounters().lateTreatments, 2);
        // The status column shows the workflow state; late days count from the must-reply date.
        QVERIFY(w->searchDb->locate(QStringLiteral("Treatment_id"), kReplyDue));
        QCOMPARE(w->searchDb->fieldByName(u"State_name")->asString(), QStringLiteral("Under review"));
        QCOMPARE(w->searchDb->fieldByName(u"LateDayes")->asInteger(), 1);
        // The follow-up dates as every screen shows dates, none for a reply not yet made.
        QCOMPARE(shownIn(w, "Must Reply Date"), displayDate(DaysInc(m_today, -1)));
        QCOMPARE(shownIn(w, "Reply Date"), QString());
        shot(w, QStringLiteral("late"));
        // The check boxes: follow-up needed and the open assignment's deadline passed.
        w->btnSearch->click();
        // kReplyDue drops out because its assignment has no deadline, and the check boxes ask for
        // a passed one. This tells the check boxes' search apart from the automatic one.
        QCOMPARE(ids(w->searchDb), QSet<int> {kLate});
        w->chDeadeLine_Date->setChecked(false);
        w->mustReply.check->setChecked(true);
        w->mustReply.from->setDate(intToQDate(DaysInc(m_today, -1)));
        w->mustReply.to->setDate(intToQDate(m_today));
        w->btnSearch->click();
        // With the deadline box off, the range from yesterday to today takes both rows whose
        // must-reply date lies in it. kLate has 0 there and drops out.
        QCOMPARE(ids(w->searchDb), (QSet<int> {kReplyDue, kDueToday}));
        w->Print();
        w->btnClear->click();
        QVERIFY(!w->searchDb->active());
        QVERIFY(m_session.script.messages.isEmpty());
        // The test owns the window from here on. If it stayed, the lookup among the top-level
        // widgets in the next language's run could find this one instead of the new one.
        delete w;
    }

    // A treatment nobody was assigned is late for the user who registered it, whoever locks,
    // unlocks or moves it after.
    void lateForItsRegistrar()
    {
        // The counter is compared with its value before the save, so the test does not depend on
        // how many treatments are late already.
        const int before = readWorkflowCounters().lateTreatments;
        WireClient rpc;
        QString error;
        QVERIFY2(m_session.server().connectClient(rpc, false, &error), qPrintable(error));
        // The must-reply date lies two days back and no assignment is ever made, so the treatment
        // can be late just for the one who registers it.
        const QVariantMap row{{"Treatment_Name", "Unassigned"}, {"Dept_id", 1}, {"NeedFollow", 1},
                              {"FollowMustReplyDate", DaysInc(m_today, -2)}};
        const QString json = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(row)).toJson(QJsonDocument::Compact));
        const auto url = [](const QString &s) { return Value::string(encodeArgument(ArgCoding::UrlScrambled, s)); };
        // Saved through the server's own call rather than by SQL, so that the server records who
        // registered it. The empty currency stands in the place of the id, and the id given to the
        // new treatment comes back as the first output value.
        const CallResult saved = rpc.call(QStringLiteral("TdocAdmin.TreatmentSave"),
                                          {Value::currency(Currency()), Value::int32(m_folder), Value::int32(0), url(json),
                                           url(QString()), url(QString()), url(QString()), Value::int32(0), Value(), Value(), Value()});
        QVERIFY2(saved.ok() && saved.result.toBool(), qPrintable(rpc.errorMessage()));
        const Currency id = saved.out(0).toCurrency();
        // The treatment has to go again at the end: the next test expects exactly kLate and
        // kReplyDue in the list and a count of 2.
        const auto removed = qScopeGuard([id] { docAdmin->TreatmentDelete(id, 0); });
        // Checks the list and the counter in one value. The counter is returned when the list
        // shows the treatment, and otherwise -1, which can't equal before + 1. Each call opens a
        // new window, so the list is read afresh after each change.
        const auto late = [id] {
            TTreatmentLate w(true);
            return ids(w.searchDb).contains(int(id.toWhole())) ? readWorkflowCounters().lateTreatments : -1;
        };
        QCOMPARE(late(), before + 1);
        QVERIFY(docAdmin->TreatmentLock(id, 0));
        QCOMPARE(late(), before + 1);
        QVERIFY(docAdmin->TreatmentUnLock(id, 0));
        QCOMPARE(late(), before + 1);
        const int moved = docAdmin->FolderAdd(1, QStringLiteral("Moved"), QString(), 0);
        QVERIFY2(moved > 1, qPrintable(docAdmin->ErrorMessage()));
        QVERIFY2(docAdmin->TreatmentMove(id, m_folder, moved, 0), qPrintable(docAdmin->ErrorMessage()));
        QCOMPARE(late(), before + 1);
    }

    // A late treatment whose assignment names the user among others is listed and counted.
    void lateListNamesUserAmongOthers()
    {
        const int other = secUser.User_id * 13;
        QVERIFY(addUsers({{other, 0, QStringLiteral("Colleague"), QString()}}));
        // For an administrator with id 1 the colleague gets id 13 and the list reads "13,1,13":
        // the user stands in the middle, with a longer id holding his digit on both sides.
        const QString list = QStringLiteral("%1,%2,%1").arg(other).arg(secUser.User_id);
        QVERIFY(assign(kLate, DaysInc(m_today, -3), false, list));
        // Gives kLate back to the administrator alone, with the same deadline, whether or not the
        // checks pass.
        const auto restore = qScopeGuard([this] { assign(kLate, DaysInc(m_today, -3), false); });
        // With true the window fills its list as it is created, so there is no search button to
        // press first.
        TTreatmentLate w(true);
        QCOMPARE(ids(w.searchDb), (QSet<int> {kLate, kReplyDue}));
        QCOMPARE(readWorkflowCounters().lateTreatments, 2);
    }

    // A user without rights on a folder sees none of its treatments, whatever his criteria say.
    void noRightsNoRows()
    {
        const QString password = QStringLiteral("Clerk-Pw1");
        // A group of his own holds no folder.
        QVERIFY(addUsers({{78, 0, QStringLiteral("Clerks"), QString()}, {77, 78, QStringLiteral("Clerk"), password}}));
        QVERIFY(ClientSession::exec(
            QStringLiteral("Insert Into SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID, Folder_perm, Doc_perm) "
                           "Values (77, %1, 0, 0, 4095, 4095)")
                .arg(m_folder)));
        // ... and the treatments' screen, which shows him every treatment of the folders he holds.
        QVERIFY(ClientSession::exec(QStringLiteral("Update secUsersList Set Features = 15 Where User_id = 77 "
                                                   "And Sec_name = 'Doc_Treatment_Admin'")));
        // A separate connection for the clerk, so that the rows below are cut by his rights while
        // the administrator's session stays logged in.
        WireClient clerk(m_session.server().tcpPort());
        QVERIFY(clerk.ok());
        QString error;
        QVERIFY2(clerk.login(QStringLiteral("Clerk"), password, &error), qPrintable(error));
        // Sends a condition to the search provider and returns the ids it answers. A refused
        // condition, a failed call and a result without rows all give an empty set, so the checks
        // that expect rows are what prove the route works.
        const auto rows = [&clerk](const QString &where) {
            QSet<int> out;
            if (!clerk.boolean(QStringLiteral("SetProviderParams"),
                               {Value::string(QStringLiteral("Treatment_Searchdb")), Value::string(where)}))
                return out;
            const CallResult r = clerk.call(QStringLiteral("Provider_Open"),
                                            {Value::string(QStringLiteral("Treatment_Searchdb"))});
            if (!r.ok())
                return out;
            DataSet ds;
            ds.loadFromPacket(r.result.toBytes());
            return ids(&ds);
        };
        // Every treatment of the folder he holds, none of the other, whatever the condition says.
        const QSet<int> visible {kQuote, kPlain, kUnder, kLate, kDone, kNoDeadline, kReplyDue, kDueToday};
        QCOMPARE(rows(QStringLiteral("Where 1=1")), visible);
        // AND binds tighter than OR, so a folder limit simply joined to this text would not cover
        // the part after "or". The full condition has to be enclosed before the limit is added,
        // and then the result is the same as for "Where 1=1".
        QCOMPARE(rows(QStringLiteral("Where ([Doc_TreatmentStore].Treatment_ID=%1) or 1=1").arg(kOther)), visible);
        QCOMPARE(rows(QStringLiteral("Where [Doc_TreatmentStore].Treatment_ID=%1").arg(kOther)), QSet<int> {});
        // A condition that tries to leave its parentheses is refused, not widened.
        QVERIFY(!rows(QStringLiteral("Where 1=1) or (1=1")).contains(kOther));
    }
};

// The class with Q_OBJECT is defined in this source and not in a header, so its moc output is
// included below, where the complete class is known.
CLIENT_SESSION_TEST_MAIN(TestTreatmentSearch)
#include "tst_treatmentsearch.moc"
