// The object-table rules of the client without a server: search conditions from hostile input,
// value-list entries, the generated layout, the placement file (safe names, clamped places,
// independent tables) and the reading of a migration source made here.
#include "core/errors.h"
#include "core/language.h"
#include "core/paths.h"
#include "data/dataset.h"
#include "data/field.h"
#include "objects/controlplacement.h"
#include "objects/objectmigration.h"
#include "objects/objectrules.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace ObjectRules;

// Each test slot with a matching _data slot runs once per row it adds, while the others run once.
// The slots share m_home, which stands for the program's home and disappears with this object.
// Placement files written by one test stay there for the next, so the tests use different table
// names (Contracts, Assets, Fitting) to keep their layouts apart.
class TestObjectRules : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

    // The text a column list is refused with; empty when it is accepted.
    static QString refusal(const QList<MigrationColumn> &selected)
    {
        // The XML is thrown away, since only whether the call throws matters here. An exception of
        // a type other than EAbort or its subclasses passes through and fails the calling test.
        try {
            ObjectMigration::columnListXml(selected);
        } catch (const EAbort &e) {
            return e.reportedText();
        }
        // Acceptance and a refusal without text would both come back empty, so callers compare
        // with the full expected message.
        return QString();
    }

private slots:
    void initTestCase()
    {
        // The variable has to be set before initProgPaths runs, so that the paths worked out there
        // lie in the temporary folder and not in a real user's home.
        qputenv("TARVANE_HOME", m_home.path().toUtf8());
        initProgPaths(QStringLiteral("Tarvane"));
        setErrorReporting(ErrorReporting::Record);
    }

    void searchCondition_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("condition");
        // Digits alone go into the condition without quotes or % signs, even under Like.
        QTest::newRow("whole number with Like is bare") << "Like" << "42" << "([Name] Like 42)";
        // Under Like a text value is also wrapped in % on both sides, so ab*c becomes %ab%c% and
        // matches anywhere in the field.
        QTest::newRow("asterisk becomes %") << "Like" << "ab*c" << "([Name] Like '%ab%c%')";
        QTest::newRow("text compare") << ">=" << "M" << "([Name] >= 'M')";
        // The value holds four quotes. Each is doubled and one more pair encloses the whole, so
        // the OR remains part of the compared text.
        QTest::newRow("quote doubled") << "=" << "x' OR '1'='1" << "([Name] = 'x'' OR ''1''=''1')";
        QTest::newRow("statement stays inside the literal") << "Like" << "'; DROP TABLE T; --"
                                                             << "([Name] Like '%''; DROP TABLE T; --%')";
        // The value starts with digits but is not a whole number, so it must take the quoted path.
        // A check of the first character alone would let the OR through as SQL.
        QTest::newRow("number-like text is text") << "=" << "12 or 1=1" << "([Name] = '12 or 1=1')";
    }
    void searchCondition()
    {
        QFETCH(QString, op);
        QFETCH(QString, value);
        QFETCH(QString, condition);
        // The last argument lists the fields the search may name. Name stands second in it, so the
        // lookup has to go past the first entry.
        QCOMPARE(ObjectRules::searchCondition(QStringLiteral("Name"), op, value, {QStringLiteral("AutoNo"), QStringLiteral("Name")}),
                 condition);
    }

    void searchRefusesWhatTheSchemaLacks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("op");
        QTest::newRow("unknown field") << "Password" << "=";
        // The name contains a valid field, but its brackets would close the quoted identifier
        // early. It must match a listed field as a whole to be accepted.
        QTest::newRow("field with brackets") << "Name] = 1 or [Name" << "=";
        // The field is valid in this row, so the refusal can come only from the operator.
        QTest::newRow("operator from outside") << "Name" << "= 1 or 1 =";
    }
    void searchRefusesWhatTheSchemaLacks()
    {
        QFETCH(QString, field);
        QFETCH(QString, op);
        // The value is plain text that would be accepted elsewhere, which leaves the field or the
        // operator as the cause. The macro passes only for AppError or a type derived from it.
        QVERIFY_THROWS_EXCEPTION(AppError, ObjectRules::searchCondition(field, op, QStringLiteral("v"), {QStringLiteral("Name")}));
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "Contracts_2026" << true;
        // Qt Test turns a narrow literal into the QString column as UTF-8, so this source has to
        // stay saved as UTF-8 for the row to hold Arabic letters.
        QTest::newRow("Arabic") << "العقود" << true;
        QTest::newRow("quote") << "T'x" << false;
        QTest::newRow("brackets") << "[T]" << false;
        // Digits are accepted later in a name, as in Contracts_2026, but not as its first
        // character.
        QTest::newRow("digit first") << "1T" << false;
        QTest::newRow("blank inside") << "my table" << false;
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(isObjectName(name), valid);
    }

    void valueListEntries()
    {
        // Each entry is split at its first dot only, so the dot after Dr stays in the text. Blanks
        // around an entry are trimmed, and 9. (no text) and x (no dot) are dropped without leaving
        // a gap.
        QCOMPARE(ObjectRules::valueListEntries(QStringLiteral("1.Mr|4.Dr. Ali| 7. Eng. Sara |9.|x")),
                 (QStringList{QStringLiteral("Mr"), QStringLiteral("Dr. Ali"), QStringLiteral("Eng. Sara")}));
        QVERIFY(ObjectRules::valueListEntries(QString()).isEmpty());
    }

    void layout()
    {
        // Default widths, left to right: the first three fields and the fourth back in column 0.
        const ColumnPlace c0 = columnPlace(0, 120, 120, 1000, false), c1 = columnPlace(1, 120, 120, 1000, false),
                          c2 = columnPlace(2, 120, 120, 1000, false);
        // Each pair is a label's x and its control's x. With a width of 120, the first control
        // starts at 5 + 120 + 5 = 130 and the third at 695 + 120 + 5 = 820, while the middle
        // column leaves a gap of 10: 370 + 120 + 10 = 500.
        QCOMPARE(QList<int>({c0.label, c0.control, c1.label, c1.control, c2.label, c2.control}),
                 QList<int>({5, 130, 370, 500, 695, 820}));
        // The steps are uneven: row 0 to row 1 is 25, but row 1 to row 6 is 150, or 30 a row on
        // average. A formula of 5 plus a fixed step would miss one of the three values.
        QCOMPARE(rowTop(0), 5);
        QCOMPARE(rowTop(1), 30);
        QCOMPARE(rowTop(6), 180);
        const ColumnPlace r0 = columnPlace(0, 120, 120, 1000, true);
        // Mirrored, the label stands at 860 and ends 20 short of the right edge. The control
        // stands at 730 and ends at 850, 10 before the label.
        QCOMPARE(r0.label, 1000 - 120 - 20);
        QCOMPARE(r0.control, 1000 - 120 - 120 - 30);
    }

    void placementFileStaysInTheHome_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("parent folder") << "../../etc/passwd";
        QTest::newRow("separators") << "a/b\\c";
        QTest::newRow("quotes and brackets") << "T'[x]\"";
        // An empty table name must still give a file name with the .ini ending, not the folder
        // itself.
        QTest::newRow("empty") << "";
    }
    void placementFileStaysInTheHome()
    {
        QFETCH(QString, table);
        const QFileInfo f(placementFileName(table));
        // A separator that survived in the name would move the file into another folder and change
        // this path, so the comparison covers both kinds of slash where the platform treats them
        // as separators.
        QCOMPARE(f.absolutePath(), QDir(ProgPath()).absolutePath());
        QVERIFY(!f.fileName().contains(QLatin1String("..")));
        QVERIFY(f.fileName().endsWith(QLatin1String(".ini")));
    }

    void placementRoundTrip()
    {
        // Every call builds the same controls with the same object names and starting geometry, so
        // a position other than (130, 5) after initialize can come only from a stored placement.
        auto build = [](QWidget &box) {
            box.setObjectName(QStringLiteral("ScrollBox1"));
            box.resize(600, 400);
            auto *label = new QLabel(QStringLiteral("Name"), &box);
            label->setObjectName(QStringLiteral("Name_lbl"));
            label->setGeometry(5, 5, 120, 25);
            auto *edit = new QLineEdit(&box);
            edit->setObjectName(QStringLiteral("Name_Memo"));
            edit->setGeometry(130, 5, 120, 25);
            return edit;
        };
        // No file yet: the generated layout stays.
        QWidget box;
        QLineEdit *edit = build(box);
        ControlPlacement p;
        p.initialize(&box, QStringLiteral("Contracts"), true);
        QCOMPARE(edit->geometry(), QRect(130, 5, 120, 25));
        // Dragged above and left of the origin: kept inside the container when read back.
        p.setMovable(true);
        // The press at (5, 5) inside the edit fixes the point that the drag is measured from.
        QTest::mousePress(edit, Qt::LeftButton, {}, QPoint(5, 5));
        // The event keeps its local position at (5, 5) and moves only the global one, by (-200,
        // -50) from the press. The edit therefore goes from (130, 5) to (-70, -45), and the code
        // must work from global coordinates to get there.
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), edit->mapToGlobal(QPointF(-195, -45)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(edit, &move);
        QTest::mouseRelease(edit, Qt::LeftButton, {}, QPoint(5, 5));
        // The position is not clamped during the drag. The limit is applied when the placement is
        // read back, which the second box checks.
        QCOMPARE(edit->pos(), QPoint(-70, -45));
        p.setMovable(false);
        p.writePlacement();

        QWidget again;
        QLineEdit *edit2 = build(again);
        ControlPlacement p2;
        p2.initialize(&again, QStringLiteral("Contracts"), true);
        // Both negative coordinates come back as 0, and the size is unchanged.
        QCOMPARE(edit2->geometry(), QRect(0, 0, 120, 25));
        // Another table keeps its own (generated) layout.
        QWidget other;
        QLineEdit *edit3 = build(other);
        ControlPlacement p3;
        p3.initialize(&other, QStringLiteral("Assets"), true);
        QCOMPARE(edit3->geometry(), QRect(130, 5, 120, 25));
        // A locked layout does not move.
        QTest::mousePress(edit3, Qt::LeftButton, {}, QPoint(5, 5));
        // p3 was never made movable, so this drag by (45, 45) must leave the edit where it was.
        QMouseEvent move2(QEvent::MouseMove, QPointF(5, 5), edit3->mapToGlobal(QPointF(50, 50)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(edit3, &move2);
        QCOMPARE(edit3->pos(), QPoint(130, 5));
    }

    // The placement as the form class of the data-entry window offers it: moved while
    // unlocked, written when the form goes if asked to.
    void formComponentFitting()
    {
        QLineEdit *edit = nullptr;
        {
            // The inner block ends the form's life before the second form is built. The placement
            // is written on destruction, so without the block the second form would find nothing
            // to read.
            TFormComponent_Fitting form;
            auto *box = new QWidget(&form);
            box->setObjectName(QStringLiteral("ScrollBox1"));
            box->resize(600, 400);
            edit = new QLineEdit(box);
            edit->setObjectName(QStringLiteral("Price_Memo"));
            edit->setGeometry(130, 5, 120, 25);
            form.IntializeComponentContainer(QStringLiteral("Fitting"), box, true);
            QCOMPARE(form.TbName(), QStringLiteral("Fitting"));
            QCOMPARE(form.findChildren<QWidget *>(QStringLiteral("Node7")).size(), 1);
            // Moving is off until it is asked for, so the drag below needs setChkPositionRunTime
            // first.
            QVERIFY(!form.chkPositionRunTime());
            form.setChkPositionRunTime(true);
            QTest::mousePress(edit, Qt::LeftButton, {}, QPoint(5, 5));
            // The pointer goes from (5, 5) to (25, 15), a move of (20, 10), which takes the edit
            // from (130, 5) to (150, 15).
            QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), edit->mapToGlobal(QPointF(25, 15)), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(edit, &move);
            QTest::mouseRelease(edit, Qt::LeftButton, {}, QPoint(5, 5));
            QCOMPARE(edit->pos(), QPoint(150, 15));
            // Setting the flag after the drag is early enough, because it takes effect when the
            // form is destroyed at the end of this block.
            form.SaveComponetPosition = true;
        }
        TFormComponent_Fitting again;
        auto *box = new QWidget(&again);
        box->setObjectName(QStringLiteral("ScrollBox1"));
        box->resize(600, 400);
        auto *edit2 = new QLineEdit(box);
        edit2->setObjectName(QStringLiteral("Price_Memo"));
        edit2->setGeometry(130, 5, 120, 25);
        again.IntializeComponentContainer(QStringLiteral("Fitting"), box, true);
        QCOMPARE(edit2->pos(), QPoint(150, 15));
    }

    void migrationSource()
    {
        const QString path = m_home.filePath(QStringLiteral("source.db"));
        {
            // The connection and the query live in this block because Qt wants every object using
            // a connection gone before removeDatabase is called for it.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE People (Name VARCHAR(50), Bio VARCHAR(300), Price DECIMAL(10,2), "
                                          "Born DATETIME, Age INTEGER, Photo BLOB)")));
            // The two rows differ on purpose: one date has a time and the other has none, and Age
            // is filled in one and NULL in the other.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO People VALUES ('سارة', 'x', 12.75, '1990-03-05 10:20:00', 36, NULL)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO People VALUES ('Ali', NULL, 0.5, '2001-12-31', NULL, NULL)")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("make"));

        ObjectMigration::Source src;
        // SQLite normally creates a missing file when it opens a database, so the source has to
        // refuse the path itself. The same Source object must still open a good file afterwards.
        QVERIFY(!src.open(QStringLiteral("QSQLITE"), m_home.filePath(QStringLiteral("missing.db"))));
        QVERIFY(!QFile::exists(m_home.filePath(QStringLiteral("missing.db"))));
        QVERIFY2(src.open(QStringLiteral("QSQLITE"), path), qPrintable(src.errorText()));
        QCOMPARE(src.tables(), QStringList{QStringLiteral("People")});
        const QList<MigrationColumn> cols = src.columns(QStringLiteral("People"));
        QCOMPARE(cols.size(), 6);
        // The codes and lengths follow the types declared in CREATE TABLE. SQLite does not enforce
        // VARCHAR(50), so the limit of 50 can be learnt only from the declaration.
        QCOMPARE(cols[0].dataType, 200);
        QCOMPARE(cols[0].maxLength, 50);
        QCOMPARE(cols[1].dataType, 201); // longer than 255: unlimited text
        QCOMPARE(cols[2].dataType, 131);
        QCOMPARE(cols[3].dataType, 135);
        QCOMPARE(cols[4].dataType, 3);
        QCOMPARE(cols[5].dataType, 128);

        int reported = 0;
        // The callback overwrites reported at each call, so the check below proves that the last
        // count passed was the full 2 rows.
        std::unique_ptr<DataSet> rows = src.readRows(QStringLiteral("People"), cols, [&](int n) { reported = n; return true; });
        QCOMPARE(rows->recordCount(), 2);
        QCOMPARE(reported, 2);
        rows->first();
        QCOMPARE(rows->fieldByName(u"Name")->asString(), QStringLiteral("سارة"));
        QCOMPARE(rows->fieldByName(u"Price")->asFloat(), 12.75);
        // The stored text has a time of day, which asDate drops. The second row shows that a date
        // without a time is read as well.
        QCOMPARE(rows->fieldByName(u"Born")->asDate(), QDate(1990, 3, 5));
        rows->next();
        QCOMPARE(rows->fieldByName(u"Born")->asDate(), QDate(2001, 12, 31));
        // A NULL number must stay null and not turn into 0.
        QVERIFY(rows->fieldByName(u"Age")->isNull());

        // The column list starts with the seven fixed columns; a name twice is refused.
        DataSet list;
        list.loadFromXml(ObjectMigration::columnListXml(cols));
        // Six source columns and the seven fixed ones make 13.
        QCOMPARE(list.recordCount(), 13);
        list.first();
        QCOMPARE(list.fieldByName(u"COLUMN_NAME")->asString(), QStringLiteral("AutoNo"));
        // The refusal names the later column's table and the column.
        QCOMPARE(refusal(cols + QList<MigrationColumn>{{QStringLiteral("name"), 200, 10, 0, 0, QStringLiteral("Staff")}}),
                 QStringLiteral("Field with the same name already selected ::Staff.name"));
        // Only one column is selected here, so the clash is with a fixed column and not with
        // another selected one.
        QCOMPARE(refusal({{QStringLiteral("User_Id"), 3, 0, 0, 0, QStringLiteral("People")}}),
                 QStringLiteral("Field with the same name already selected ::People.User_Id"));
        setProgramLanguage(Arabic);
        QCOMPARE(refusal({{QStringLiteral("AutoNo"), 3, 0, 0, 0, QStringLiteral("People")}}),
                 QStringLiteral("تم اختيار حقل بنفس الاسم مسبقا : :People.AutoNo"));
        setProgramLanguage(English);
    }
};

// The macro creates a QApplication, which the placement tests need for their widgets.
QTEST_MAIN(TestObjectRules)
#include "tst_objectrules.moc"
