// Widget tests of the metadata setup pages and the employee register against the real server,
// in both languages: a class made of fields of every type and a value list, used in a
// document's properties; the deletions and changes the server's checks refuse; the employee
// register's add, edit, move, jump, find and delete with custom fields and its rights.
#include "admin/adminscreens.h"
#include "admin/customfields.h"
#include "admin/deptree.h"
#include "admin/docclasses.h"
#include "admin/employees.h"
#include "admin/valuelists.h"
#include "client/classfields.h"
#include "client/clientsession.h"
#include "core/compressor.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "core/scrambler.h"
#include "data/dataset.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/grids/tx60dbgrid.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>

// Drives the real setup pages and the employee register by clicking their buttons, then checks the
// result with direct queries against the server. The slots run in declaration order and build on
// each other: valueLists() leaves m_listId, customFields() uses it to fill m_fieldIds,
// classInDocument() makes the class and documents from those, and refusals() tries to remove what
// they left in use. employees() adds the departments that employeeRights() selects. Message texts
// gather in the session's script and are emptied before each slot, while m_session.dialog holds
// the code that answers the next modal dialog.
class TestMetaAdmin : public QObject
{
    Q_OBJECT
public:
    // Only passes the engine on; the session starts in initTestCase(), where a failure can be
    // reported as a test result.
    explicit TestMetaAdmin(ServerHarness::Engine engine) : m_session(engine) { }

private:
    ClientSession m_session;
    // Holds the plain files and their packed copies; Qt removes the directory with this object.
    QTemporaryDir m_work;
    // Zero means not created yet. classInDocument() relies on that to build the class once and
    // reuse it in its second data row.
    int m_listId = 0, m_classId = 0, m_folder = 0;
    // The index is the type number, because customFields() appends in type order;
    // m_fieldIds[cftValueList] is therefore the value-list field.
    QList<int> m_fieldIds; // one per type 0..6

    // Returns the live list, so tests can clear it. Yes/no questions are recorded here as well as
    // refusals, which matters wherever a test compares the size.
    QStringList &messages() { return m_session.script.messages; }
    // Reads the current language, so call it after SetApplicationLanguage(); it keeps file names
    // and values of the two data rows apart.
    static QString lang() { return isRightToLeft() ? QStringLiteral("ar") : QStringLiteral("en"); }
    // The answer comes back as text, so numeric columns are compared with strings such as "0" or
    // "1".
    static QString lookup(const char *table, const char *field, const QString &criteria)
    {
        return DLookup_S(QLatin1String(table), QLatin1String(field), criteria).toString();
    }
    // Moves the data set itself: on a match it stays on that record, which the button pressed next
    // will act on; without a match it ends at eof.
    static bool locate(DataSet &d, const char16_t *field, qint64 value)
    {
        for (d.first(); !d.eof(); d.next())
            if (qint64(d.fieldByName(field)->asFloat()) == value)
                return true;
        return false;
    }
    // A document of one page added as the archive window adds files.
    int addDocument(const QString &name)
    {
        const QString plain = m_work.filePath(name);
        QFile f(plain);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write("contract text");
        // The file must be closed, and so flushed, before FCompress() and the size and checksum
        // calls read it by name.
        f.close();
        const QString packed = plain + QStringLiteral(".z");
        if (!FCompress(plain, packed))
            return 0;
        // Shared ownership lets the stream live on for as long as the call below holds it, even
        // after this function returns.
        auto stream = std::make_shared<QFile>(packed);
        if (!stream->open(QIODevice::ReadOnly))
            return 0;
        // The size and CRC describe the plain file while the stream carries the packed one: for
        // "contract text" the size passed is 13, whatever the packed length. A local failure above
        // gives 0, so callers test for a result above 0.
        return docAdmin->DocAddNew(name, m_work.path() + u'/', Currency(), m_folder, int(QFileInfo(plain).size()),
                                   int(GetFileCRC32(plain)), 0, stream, [](const QJsonValue &) {});
    }

private slots:
    void initTestCase()
    {
        // Qt Test runs none of the test functions when a check in this slot fails, so the others
        // may assume a running session and a valid folder.
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        QVERIFY(m_work.isValid());
        m_folder = docAdmin->FolderAdd(0, QStringLiteral("عقود"), QString(), 0);
        QVERIFY2(m_folder > 0, qPrintable(docAdmin->ErrorMessage()));
    }

    // Runs before each data row too, so a message count in a test covers that row alone.
    void init() { messages().clear(); }

    void cleanup()
    {
        // This slot also runs after a failed test, so a language, rights list or scripted answer
        // changed halfway does not reach the next one.
        SetApplicationLanguage(false);
        setScreenSec(allScreenRights(true));
        // Handlers capture locals of the test by reference, so none may stay installed once that
        // test has returned.
        m_session.dialog = nullptr;
        m_session.script.answerYes = true;
    }

    void cleanupTestCase() { m_session.stop(); }

    // A list with its own rows; row numbers start again in each list.
    void valueLists()
    {
        TSetupValueList w;
        w.Open();
        QVERIFY(w.DBLists->active());
        // Column titles are captions, never field names.
        for (int i = 0; i < w.GridLists->columnCount(); ++i)
            QVERIFY2(!w.GridLists->Columns(i)->Title()->Caption_e().contains(u'_'),
                     qPrintable(w.GridLists->Columns(i)->Title()->Caption_e()));
        // serve() chooses the data set that the shared Add, Save, Delete and Cancel buttons work
        // on; after Open() it is the lists, not their rows.
        QCOMPARE(w.served(), w.DBLists);
        w.btnAdd->click();
        // The number is given when the record is added, so it can be read before the first save.
        m_listId = w.DBLists->fieldByName(u"List_id")->asInteger();
        QVERIFY(m_listId > 9); // past the seed's lists
        w.btnSave->click();
        QCOMPARE(messages(), QStringList {"List name required"});
        // A refused save keeps the record in Insert, so the name can be filled in and the same
        // record saved under the same number.
        QCOMPARE(w.DBLists->state(), DataSetState::Insert);
        w.DBLists->fieldByName(u"List_name")->setValue(QStringLiteral("الألوان"));
        w.btnSave->click();
        QCOMPARE(lookup("ValueLists", "List_name", QStringLiteral("List_id=%1").arg(m_listId)),
                 QStringLiteral("الألوان"));

        w.serve(w.DBRows);
        // The third, empty colour is meant to be refused. Its pending row stays behind and is
        // dropped by the Cancel below, leaving two rows.
        for (const QString &colour : {QStringLiteral("أحمر"), QStringLiteral("Blue"), QString()}) {
            w.btnAdd->click();
            w.DBRows->fieldByName(u"Row_data")->setValue(colour);
            w.btnSave->click();
        }
        QCOMPARE(messages().last(), QStringLiteral("Field name required"));
        w.btnCancel->click();
        QString list;
        QVERIFY(docAdmin->GetList(m_listId, list));
        // Each entry is the row number, a dot and the text, joined by bars. The same form is a
        // document's value for a list field, as in "2.Blue" in classInDocument().
        QCOMPARE(list, QStringLiteral("1.أحمر|2.Blue"));
        // Posting a pending row before the lists serve again, then a second list starts at 1.
        w.serve(w.DBLists);
        w.btnAdd->click();
        w.DBLists->fieldByName(u"List_name")->setValue(QStringLiteral("Spare"));
        w.btnSave->click();
        // After the save the new record is still current, so this reads the number of "Spare".
        const int spare = w.DBLists->fieldByName(u"List_id")->asInteger();
        w.serve(w.DBRows);
        w.btnAdd->click();
        QCOMPARE(w.DBRows->fieldByName(u"Row_ID")->asInteger(), 1);
        w.DBRows->fieldByName(u"Row_data")->setValue(QStringLiteral("x"));
        w.btnSave->click();
        QCOMPARE(DCount_S(QStringLiteral("ValueListsD"), QStringLiteral("List_id=%1").arg(spare)), 1);
        // An unused list goes with its rows.
        w.serve(w.DBLists);
        // Delete acts on the current record, so the cursor is put on the spare list explicitly;
        // the colours list must survive for the tests that follow.
        QVERIFY(locate(*w.DBLists, u"List_id", spare));
        // The page asks first, and the script's answerYes supplies the answer.
        w.btnDelete->click();
        QCOMPARE(DCount_S(QStringLiteral("ValueLists"), QStringLiteral("List_id=%1").arg(spare)), 0);
        QCOMPARE(DCount_S(QStringLiteral("ValueListsD"), QStringLiteral("List_id=%1").arg(spare)), 0);
        QCOMPARE(messages().size(), 3); // the list's and the row's message, the question
    }

    // Fields of every type; the rules of a value-list field.
    void customFields()
    {
        // Fails early when valueLists() has not run, because the list field below needs a real
        // list.
        QVERIFY(m_listId > 0);
        TSetupProperitiesForm w;
        w.Open();
        QVERIFY(w.DBFields->active());
        // Indexed by type number. The empty name sits at the value-list type, whose record gets
        // its name from the list.
        const QStringList names = {"نص", "Number", "Date", "Time", "Check", "", "Auto"};
        for (int type = 0; type <= cftAutoinc; ++type) {
            w.btnAdd->click();
            QVERIFY(w.DBFields->state() == DataSetState::Insert);
            w.DBFields->fieldByName(u"Field_name")->setValue(names[type]);
            w.DBFields->fieldByName(u"Data_type")->setValue(type);
            if (type == cftValueList) {
                w.btnSave->click(); // neither a name nor a list
                // Both the name and the list are missing, but only the name is reported. Once the
                // list is set, the same record saves with no name typed.
                QCOMPARE(messages().value(0), QStringLiteral("Properity name required"));
                w.DBFields->fieldByName(u"List_id")->setValue(m_listId);
            } else {
                w.DBFields->fieldByName(u"List_id")->setValue(m_listId); // cleared: not a list field
            }
            // Read while the record is still pending; the append order is what ties an index in
            // m_fieldIds to its type.
            m_fieldIds << w.DBFields->fieldByName(u"Field_id")->asInteger();
            w.btnSave->click();
            QCOMPARE(w.DBFields->state(), DataSetState::Browse);
        }
        // The one message is the refused list field, so the other six types were saved without
        // any.
        QCOMPARE(messages().size(), 1);
        const QString listCri = QStringLiteral("Field_id=%1").arg(m_fieldIds[cftValueList]);
        QCOMPARE(lookup("CustomFields", "Field_name", listCri), QStringLiteral("الألوان")); // named after its list
        QCOMPARE(lookup("CustomFields", "List_id", listCri), QString::number(m_listId));
        // The list number set on the text field was not kept: the table holds 0, although the loop
        // assigned m_listId before saving.
        QCOMPARE(lookup("CustomFields", "List_id", QStringLiteral("Field_id=%1").arg(m_fieldIds[0])),
                 QStringLiteral("0"));
        // Name, type and, for a value list, the list are required.
        w.btnAdd->click();
        w.DBFields->fieldByName(u"Field_name")->setValue(QStringLiteral("x"));
        // With a name but no type the type is asked for; with the list type then set, the list is
        // asked for. The two saves give the two messages in that order.
        w.btnSave->click();
        w.DBFields->fieldByName(u"Data_type")->setValue(int(cftValueList));
        w.btnSave->click();
        // mid(1) skips the name message left by the loop above.
        QCOMPARE(messages().mid(1), (QStringList {"Please select data type", "Please select list name"}));
        w.btnCancel->click();
        // The lookups show the type's and the list's names.
        QVERIFY(locate(*w.DBFields, u"Field_id", m_fieldIds[cftValueList]));
        QCOMPARE(w.DBFields->fieldByName(u"DataType_e")->asString(), QStringLiteral("Value list"));
        QCOMPARE(w.DBFields->fieldByName(u"ListName")->asString(), QStringLiteral("الألوان"));
        // "Duplicate" toggles, "Save" posts it.
        HandleErrors([&] { w.toggleDuplicate(); });
        w.btnSave->click();
        QCOMPARE(lookup("CustomFields", "Duplicate", listCri), QStringLiteral("1"));
    }

    // A class made of those fields, then used by a document's properties.
    void classInDocument_data()
    {
        // The English row comes first and creates the class; the Arabic row opens the same class
        // and only reads it.
        QTest::addColumn<bool>("arabic");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }
    void classInDocument()
    {
        QFETCH(bool, arabic);
        // Needs the seven fields of customFields(); the loops below index m_fieldIds and values up
        // to 6.
        QCOMPARE(m_fieldIds.size(), 7);
        SetApplicationLanguage(arabic);
        TSetupClasses w;
        w.Open();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Entered by the first row only. The second finds m_classId set and skips the creation
        // together with its two messages.
        if (m_classId == 0) {
            w.btnAdd->click();
            w.btnSave->click();
            QCOMPARE(messages(), QStringList {arabic ? "مطلوب اسم الفئة" : "Class name required"});
            m_classId = w.DBClasses->fieldByName(u"Class_id")->asInteger();
            QVERIFY(m_classId > 6);
            w.DBClasses->fieldByName(u"Class_name")->setValue(QStringLiteral("عقد"));
            w.btnSave->click();
            // Places the cursor on the new class so that DBFields, which shows the fields of the
            // current class, starts empty for it.
            QVERIFY(locate(*w.DBClasses, u"Class_id", m_classId));
            QCOMPARE(w.DBFields->recordCount(), 0);
            int next = 0;
            // Called when the page opens its field picker. Because next is captured by reference,
            // the loop below decides which field each opening chooses.
            m_session.dialog = [&](QDialog *d) {
                auto *f = qobject_cast<TCustomFieldSearch *>(d);
                QVERIFY(f);
                QVERIFY(locate(*f->DB, u"Field_id", m_fieldIds[next]));
                f->btnOk->click();
            };
            // From here Add, Save and Cancel work on the class's fields instead of the classes.
            w.serve(w.DBFields);
            for (next = 0; next < m_fieldIds.size(); ++next) {
                w.btnAdd->click(); // a choice on a current row replaces its field
                // Enter on the field column opens the field picker (so do F2 and a double-click).
                w.GridFields->setSelectedIndex(1);
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                // sendEvent() delivers the key at once, so the picker has been opened, answered
                // and closed before the loop moves on.
                QApplication::sendEvent(w.GridFields, &enter);
            }
            QCOMPARE(w.DBFields->recordCount(), 7);
            // Still only the missing class name; adding seven different fields raised nothing.
            QCOMPARE(messages().size(), 1);
            // The same field twice is refused; changing only the inherit flag is accepted.
            next = 0;
            w.serve(w.DBFields);
            w.btnAdd->click();
            // The picker answers with field 0 again, which the class already holds, so the
            // duplicate check has to speak.
            HandleErrors([&] { w.chooseField(); });
            QCOMPARE(messages().last(), arabic ? QStringLiteral("هذا الحقل موجود بالفعل.")
                                               : QStringLiteral("This Class Field alredy exist."));
            // Drops the refused row before another record is edited.
            w.btnCancel->click();
            QVERIFY(locate(*w.DBFields, u"Field_id", m_fieldIds[0]));
            HandleErrors([&] { w.toggleInherit(); });
            w.btnSave->click();
            // The count stays at two, which shows that the duplicate check does not take a row for
            // a duplicate of itself when only its flag changes.
            QCOMPARE(messages().size(), 2);
            QCOMPARE(lookup("ClassFields", "Allow_Inhirit",
                            QStringLiteral("Class_id=%1 and Field_id=%2").arg(m_classId).arg(m_fieldIds[0]))
                         .toInt(),
                     1);
        }
        // Both rows reach this point; in the second it shows that a newly opened page reads the
        // stored class with its fields.
        QVERIFY(locate(*w.DBClasses, u"Class_id", m_classId));
        QCOMPARE(w.DBFields->recordCount(), 7);
        ClientSession::saveShot(&w, QStringLiteral("setup-classes-%1-%2.png").arg(lang(), m_session.engineName()));

        // A document of the class with a value of every field, through the server's methods.
        const int doc = addDocument(QStringLiteral("contract-%1.txt").arg(lang()));
        QVERIFY2(doc > 0, qPrintable(docAdmin->ErrorMessage()));
        // One value for each type in m_fieldIds order; the sixth is a list entry in the
        // "number.text" form that GetList() returns.
        const QStringList values = {"نص حر", "42", "15/03/2026", "14:30", "True", "2.Blue", "7"};
        QStringList items;
        // Each item is the field number, a semicolon and the value: field 12 with value 42 becomes
        // "12;42". The items are then joined by bars into one string.
        for (int i = 0; i < 7; ++i)
            items << QStringLiteral("%1;%2").arg(m_fieldIds[i]).arg(values[i]);
        QVERIFY2(docAdmin->UpdateFolderDocProp(doc, m_folder, Currency(), QStringLiteral("r"), QStringLiteral("عقد"),
                                               items.join(u'|'), m_classId, 0),
                 qPrintable(docAdmin->ErrorMessage()));
        int docFolder = 0, docClass = 0, folderClass = 0;
        QString remark, className, folderClassName, keywords, classData, folderData;
        QVERIFY(docAdmin->GetFolderDocProp(m_folder, doc, 0, docFolder, remark, docClass, className, folderClass,
                                           folderClassName, keywords, classData, folderData));
        QCOMPARE(docClass, m_classId);
        QCOMPARE(className, QStringLiteral("عقد"));
        QStringList stored = classData.split(u'|', Qt::SkipEmptyParts);
        // Both sides are sorted because only the set of pairs is checked, not the order in which
        // the server returns them.
        stored.sort();
        items.sort();
        QCOMPARE(stored, items);
        // The properties' editors: one per field, the list field offering the list's entries.
        QScrollArea box;
        box.resize(400, 300);
        // Built from the string read back from the server, not from the one sent, so the check
        // covers saving, loading, showing and collecting in one pass.
        CreateClassControls(&box, &box, classData, QString::number(m_classId));
        int editors = 0;
        // An editor is recognised by a non-empty "Hint" property; child widgets without one are
        // not counted.
        for (QWidget *e : box.widget()->findChildren<QWidget *>())
            editors += e->property("Hint").toString().isEmpty() ? 0 : 1;
        QCOMPARE(editors, 7);
        const auto combos = box.widget()->findChildren<QComboBox *>();
        bool listShown = false;
        // Searches all combo boxes, since the test does not assume which of them belongs to the
        // list field.
        for (QComboBox *c : combos)
            for (int i = 0; i < c->count(); ++i)
                listShown = listShown || c->itemText(i).contains(QStringLiteral("Blue"));
        QVERIFY(listShown);
        // What the editors show is what they give back.
        QStringList collected = UpdateClassDataString(&box).split(u'|', Qt::SkipEmptyParts);
        collected.sort();
        QCOMPARE(collected, items);
        ClientSession::saveShot(&box, QStringLiteral("class-fields-%1-%2.png").arg(lang(), m_session.engineName()));
        // The English row made the class and so saw the missing name and the duplicate field; the
        // Arabic row reused it and saw nothing.
        QCOMPARE(messages().size(), arabic ? 0 : 2);
    }

    // What is in use stays: each refusal says so and changes nothing.
    void refusals()
    {
        QVERIFY(m_classId > 0);
        {
            // Each page lives in its own block and is closed before the next opens, so each reads
            // the tables afresh.
            TSetupClasses w;
            w.Open();
            QVERIFY(locate(*w.DBClasses, u"Class_id", m_classId));
            w.serve(w.DBClasses);
            // The documents added by classInDocument() carry this class, so the deletion is
            // refused.
            w.btnDelete->click();
            // A field holding a value for a document of the class.
            QVERIFY(locate(*w.DBFields, u"Field_id", m_fieldIds[1]));
            w.serve(w.DBFields);
            w.btnDelete->click();
        }
        {
            TSetupProperitiesForm w;
            w.Open();
            QVERIFY(locate(*w.DBFields, u"Field_id", m_fieldIds[1]));
            w.btnDelete->click(); // a class uses it
            w.DBFields->edit();
            w.DBFields->fieldByName(u"Data_type")->setValue(int(cftText));
            w.btnSave->click(); // values are stored under the number type
            // The refused change leaves the record in Edit, which is why it is cancelled before
            // the cursor moves on.
            QCOMPARE(w.DBFields->state(), DataSetState::Edit);
            w.btnCancel->click();
            // Backspace in the list column: a field without values becomes a text field.
            QVERIFY(locate(*w.DBFields, u"Field_id", m_fieldIds[cftValueList]));
            // Removes the stored values of the list field directly. With them in place, clearing
            // its list further down would meet the same refusal as the type change above.
            QVERIFY(docAdmin->Exec(
                QStringLiteral("Delete From VelmoraInfo Where Field_id=%1").arg(m_fieldIds[cftValueList])));
        }
        {
            TSetupValueList w;
            w.Open();
            QVERIFY(locate(*w.DBLists, u"List_id", m_listId));
            // Must come before clearList() below, because that call sets the field's List_id to 0
            // and so ends the use being tested.
            w.btnDelete->click(); // a field uses it
        }
        const QString used = "This record can't be deleted because it's aleady used";
        // The order is class, class field, property, type change, value list. The texts are
        // compared letter by letter, including the trailing space in the third, so a changed
        // wording must be changed here too.
        QCOMPARE(messages(),
                 (QStringList {used, used, "This record can't be deleted because it is already used ",
                               "The type of this properity can't be changed because values are stored in it.",
                               "This record can't be deleted because it's already used"}));
        QCOMPARE(DCount_S(QStringLiteral("Classes"), QStringLiteral("Class_id=%1").arg(m_classId)), 1);
        // All seven fields are still there, read from the table and not from a page's own records.
        QCOMPARE(DCount_S(QStringLiteral("ClassFields"), QStringLiteral("Class_id=%1").arg(m_classId)), 7);
        QCOMPARE(lookup("CustomFields", "Data_type", QStringLiteral("Field_id=%1").arg(m_fieldIds[1])),
                 QStringLiteral("1"));
        QCOMPARE(DCount_S(QStringLiteral("ValueLists"), QStringLiteral("List_id=%1").arg(m_listId)), 1);

        TSetupProperitiesForm w;
        w.Open();
        QVERIFY(locate(*w.DBFields, u"Field_id", m_fieldIds[cftValueList]));
        // No Save follows, yet the lookups below find type 0 and list 0 in the table: clearList()
        // stores its change itself.
        HandleErrors([&] { w.clearList(); });
        const QString cri = QStringLiteral("Field_id=%1").arg(m_fieldIds[cftValueList]);
        QCOMPARE(lookup("CustomFields", "Data_type", cri), QStringLiteral("0"));
        QCOMPARE(lookup("CustomFields", "List_id", cri), QStringLiteral("0"));
        QCOMPARE(messages().size(), 5);
    }

    // Without the page's right the host stays empty; the register's procedure is registered.
    void pageRights()
    {
        // Only the key is set, so this entry grants nothing for its screen.
        TzSecUsersFormPreviliges r;
        r.ScreenKey = QStringLiteral("Setup_Classes");
        // The entry stands ahead of the full list, which also covers this screen; the test depends
        // on the first match deciding.
        setScreenSec(QList<TzSecUsersFormPreviliges>{r} + allScreenRights(true));
        QWidget host;
        ShowSetupClasses_(&host);
        // The refusal is silent here: no page is created in the host, and the message list is
        // still empty at the end of the test.
        QVERIFY(host.findChildren<TSetupClasses *>().isEmpty());
        ShowSetupValueList_(&host);
        // The other screen keeps its right, so its page is created as a child of the same host.
        QCOMPARE(host.findChildren<TSetupValueList *>().size(), 1);
        RegisterAdminScreens();
        QVERIFY(procRegistered(QStringLiteral("EmpList")));
        QCOMPARE(messages(), QStringList());
    }

    void employees_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }
    void employees()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        // A new archive holds its first department; the refusal below needs none at all.
        if (DCount_S(QStringLiteral("department"), QStringLiteral("Dept_id = 3")) == 0)
            QVERIFY(ClientSession::exec(QStringLiteral("Delete From department")));
        // True only on a run that finds the table empty; in the second row departments 3 and 50
        // are already there and the block is skipped.
        if (DCount_S(QStringLiteral("department"), QString()) == 0) {
            // No departments yet: the register refuses to open.
            TEmpList empty;
            QVERIFY(!empty.FxBeforeOpen());
            QCOMPARE(messages(),
                     QStringList {arabic
                                      ? "لاتوجد بيانات للفروع والإدارات. من فضلك قم بإعداد شجرة الفروع والإدارات أولاً."
                                      : "No records for departments. Please define departments first."});
            // Starts the count at zero again, so the comparisons below hold for both rows.
            messages().clear();
            // Department 3 carries class 4, which a new employee there must take over; department
            // 50 has class 0 and holds employees 1 and 2.
            for (const char *sql :
                 {"Insert Into department (Dept_id, Dept_Code, Parent_id, Name_a, Name_e, Class_id) "
                  "Values (3, '3', 0, 'الإدارة', 'Management', 4)",
                  "Insert Into department (Dept_id, Dept_Code, Parent_id, Name_a, Name_e, Class_id) "
                  "Values (50, '050', 0, 'المخازن', 'Stores', 0)",
                  "Insert Into Employees (Emp_id, Dept_ID, Name_a, Name_e) Values (1, 50, 'موظف', 'Clerk')",
                  "Insert Into Employees (Emp_id, Dept_ID, Name_a, Name_e) Values (2, 50, 'أمين', 'Keeper')"})
                QVERIFY(ClientSession::exec(QString::fromUtf8(sql)));
        }
        // Undoes the moves of the previous row, which ends with employee 1 in department 50 and
        // employee 2 in department 3. Otherwise department 3 would not be empty below. In the
        // first row it changes nothing.
        QVERIFY(ClientSession::exec(QStringLiteral("Update Employees Set Dept_ID=50 Where Emp_id in (1, 2)")));
        TEmpList w;
        QVERIFY(w.FxBeforeOpen());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.AdminPanel->isVisible()); // the administrator sees the login and manager columns
        QVERIFY(w.Tree->SelectItem(3));
        QCOMPARE(w.DBEmp->recordCount(), 0);

        // A new employee: the next number, the department's class, no password.
        w.btnAdd->click();
        const qint64 number = w.DBEmp->fieldByName(u"Emp_id")->asCurrency().toWhole();
        QVERIFY(number > 2);
        QCOMPARE(w.DBEmp->fieldByName(u"Class_id")->asInteger(), 4);
        QVERIFY(w.DBEmp->fieldByName(u"Password")->isNull());
        // Three saves of the same pending record, each refused for another reason: no name, number
        // 1 taken, number 0.
        w.btnSave->click(); // no name
        w.DBEmp->fieldByName(u"Name_e")->setValue(QStringLiteral("Nadia"));
        w.DBEmp->fieldByName(u"Emp_id")->setAsCurrency(Currency::fromWhole(1)); // taken
        w.btnSave->click();
        w.DBEmp->fieldByName(u"Emp_id")->setAsCurrency(Currency::fromWhole(0));
        w.btnSave->click();
        QCOMPARE(messages(),
                 arabic ? (QStringList {"اسم الموظف غير صحيح.", "لا يمكن تكرار رقم البطاقة", "رقم الموظف غير صحيح"})
                        : (QStringList {"Incorrect employee name.", "Duplicate Badge id not allowed",
                                        "Incorrect employee no."}));
        QCOMPARE(w.DBEmp->state(), DataSetState::Insert);
        // Gives each row its own number clear of the seeded ones: if the next number is 3, English
        // uses 13 and Arabic 14, later renumbered to 113 and 114.
        const qint64 id = number + 10 + (arabic ? 1 : 0);
        w.DBEmp->fieldByName(u"Emp_id")->setAsCurrency(Currency::fromWhole(id));
        QTest::keyClicks(w.edtEmpNo, QStringLiteral("x")); // digits only
        QVERIFY(!w.edtEmpNo->text().contains(u'x'));
        const auto edits = w.ScrollBox1->widget()->findChildren<QLineEdit *>();
        QVERIFY(!edits.isEmpty()); // class 4's fields
        edits.first()->setText(QStringLiteral("قيمة %1").arg(lang()));
        w.btnSave->click();
        QCOMPARE(messages().size(), 3);
        const QString cri = QStringLiteral("Emp_id=%1").arg(id);
        // Only the English name was entered; saving filled the Arabic one from it. The badge
        // checked next likewise took the employee number.
        QCOMPARE(lookup("Employees", "Name_a", cri), QStringLiteral("Nadia")); // the English name for both
        QCOMPARE(lookup("Employees", "Badge", cri), QString::number(id));
        QVERIFY(QStringList({"", "0"}).contains(lookup("Employees", "Password", cri))); // nothing stored
        // The value typed into the class field is stored under the employee's number by the same
        // Save.
        QCOMPARE(lookup("VelmoraInfo", "Field_data", QStringLiteral("Emp_ID=%1").arg(id)),
                 QStringLiteral("قيمة %1").arg(lang()));
        ClientSession::saveShot(&w, QStringLiteral("employees-%1-%2.png").arg(lang(), m_session.engineName()));

        // Renumbering to a used number is refused, to a free one accepted.
        w.DBEmp->edit();
        w.DBEmp->fieldByName(u"Emp_id")->setAsCurrency(Currency::fromWhole(2));
        w.btnSave->click();
        QCOMPARE(messages().size(), 4);
        // No second edit() is needed, as the refused save left the record open for editing.
        w.DBEmp->fieldByName(u"Emp_id")->setAsCurrency(Currency::fromWhole(id + 100));
        w.btnSave->click();
        QCOMPARE(messages().size(), 4);
        QCOMPARE(DCount_S(QStringLiteral("Employees"), QStringLiteral("Emp_id=%1").arg(id + 100)), 1);

        // Jump, find, and their refusals.
        m_session.dialog = [&](QDialog *d) {
            auto *f = qobject_cast<TFormAskFor *>(d);
            QVERIFY(f);
            f->edtData->setText(QStringLiteral("2"));
            f->btnOk->click();
        };
        // The click returns only after the handler has answered the dialog. The jump changes the
        // department as well: it moves from 3 to 50 and then to employee 2.
        w.btnSelect->click();
        QCOMPARE(w.DBDept->fieldByName(u"Dept_id")->asInteger(), 50);
        QCOMPARE(w.DBEmp->fieldByName(u"Emp_id")->asInteger(), 2);
        // Each round yields two messages, one for the empty answer and one for the typed text.
        // "999" is a number nobody has, while "2 or 1=1" is not a number at all.
        for (const QString &typed : {QStringLiteral("999"), QStringLiteral("2 or 1=1")}) {
            m_session.dialog = [&](QDialog *d) {
                auto *f = static_cast<TFormAskFor *>(d);
                f->edtData->clear();
                f->btnOk->click(); // refused while empty
                // A refused empty answer must leave the dialog open so that the text can still be
                // typed.
                QVERIFY(f->isVisible());
                f->edtData->setText(typed);
                f->btnOk->click();
            };
            w.btnSelect->click();
        }
        m_session.dialog = [](QDialog *d) {
            auto *f = static_cast<TFormAskFor *>(d);
            // The star stands for the rest of the name, so "Nad*" finds Nadia under her new
            // number.
            f->edtData->setText(QStringLiteral("Nad*"));
            f->btnOk->click();
        };
        w.btnFind->click();
        QCOMPARE(w.DBEmp->fieldByName(u"Emp_id")->asInteger(), id + 100);
        m_session.dialog = [](QDialog *d) {
            auto *f = static_cast<TFormAskFor *>(d);
            // The quotes belong to the name searched for, so the text matches nobody and the
            // search ends with the not-found message.
            f->edtData->setText(QStringLiteral("nobody' or '1'='1"));
            f->btnOk->click();
        };
        w.btnFind->click();
        // Skips the four refusals from the saves. Of the five left, 0 and 2 are the empty answers,
        // 1 and 3 the two numbers and 4 the unknown name.
        const QStringList asked = messages().mid(4);
        QCOMPARE(asked.size(), 5);
        QCOMPARE(asked.at(1),
                 arabic ? QStringLiteral("رقم الموظف غير موجود.") : QStringLiteral("Employee number doesn't exist."));
        QCOMPARE(asked.at(3),
                 arabic ? QStringLiteral("رقم الموظف غير صحيح") : QStringLiteral("Incorrect employee no."));
        QCOMPARE(asked.at(4),
                 arabic ? QStringLiteral("اسم الموظف غير موجود.") : QStringLiteral("Employee name doesn't exist."));
        // The moves below add no message, so the final count of two is just the two delete
        // questions.
        messages().clear();

        // Moving the two selected employees of department 50 to department 3 in one statement.
        QVERIFY(w.Tree->SelectItem(50));
        QCOMPARE(w.DBEmp->recordCount(), 2);
        // Only the current row can be marked, so the loop walks the data set and marks each record
        // as it passes.
        for (w.DBEmp->first(); !w.DBEmp->eof(); w.DBEmp->next())
            w.Grid->SelectedRows().setCurrentRowSelected(true);
        m_session.dialog = [](QDialog *d) {
            auto *f = qobject_cast<TDepSelect *>(d);
            QVERIFY(f);
            QVERIFY(f->Tree->SelectItem(3));
            f->btnOk->click();
        };
        HandleErrors([&] { w.moveToDept(); });
        // The tree still shows department 50, so an empty grid means the records were reloaded
        // after the move.
        QCOMPARE(w.DBEmp->recordCount(), 0);
        QCOMPARE(DCount_S(QStringLiteral("Employees"), QStringLiteral("Dept_ID=3 and Emp_id in (1, 2)")), 2);
        QVERIFY(w.Tree->SelectItem(3));
        m_session.dialog = [](QDialog *d) {
            static_cast<TDepSelect *>(d)->Tree->SelectItem(50);
            static_cast<TDepSelect *>(d)->btnOk->click();
        };
        // With no row marked the current record is the one moved, so it has to be employee 1.
        QVERIFY(locate(*w.DBEmp, u"Emp_id", 1));
        HandleErrors([&] { w.moveToDept(); }); // no selection: the current one
        QCOMPARE(DCount_S(QStringLiteral("Employees"), QStringLiteral("Dept_ID=50 and Emp_id=1")), 1);

        // Delete after the question: No keeps him, Yes removes him and his values.
        QVERIFY(locate(*w.DBEmp, u"Emp_id", id + 100));
        // The scripted answer No must leave the record in the table; the same click with Yes then
        // removes it.
        m_session.script.answerYes = false;
        w.btnDelete->click();
        QCOMPARE(DCount_S(QStringLiteral("Employees"), QStringLiteral("Emp_id=%1").arg(id + 100)), 1);
        m_session.script.answerYes = true;
        w.btnDelete->click();
        QCOMPARE(DCount_S(QStringLiteral("Employees"), QStringLiteral("Emp_id=%1").arg(id + 100)), 0);
        QCOMPARE(messages().size(), 2);
    }

    // Without the rights: a refused add says so; a user without CanEditPerm sees no login or
    // manager controls and his new employee leaves those columns to the archive's defaults.
    void employeeRights()
    {
        TzSecUsersFormPreviliges r;
        r.ScreenKey = QStringLiteral("Emp_List");
        // The screen may be opened, but the right to add is left out, so the refusal comes from
        // the button and not from FxBeforeOpen().
        r.CanOperate = true;
        setScreenSec(QList<TzSecUsersFormPreviliges>{r} + allScreenRights(true));
        {
            TEmpList w;
            QVERIFY(w.FxBeforeOpen());
            w.btnAdd->click();
            // The refusal names the screen and the operation missing.
            QCOMPARE(messages(),
                     QStringList {"You do not have permission to do this task\nMissing right: Add on the screen \"Employees List\""});
            QCOMPARE(w.DBEmp->state(), DataSetState::Browse);
        }
        setScreenSec(allScreenRights(true));
        // secUser is shared by the whole program, so the copy is put back below; cleanup() resets
        // the rights, language and script but not this record.
        const TzSecUserInfo saved = secUser;
        secUser.secUser.CanEditPerm = false;
        TEmpList w;
        QVERIFY(w.FxBeforeOpen());
        w.show();
        // Checked after show(), because isVisible() is false for each child of a window that has
        // not been shown.
        QVERIFY(!w.AdminPanel->isVisible());
        // Department 50 was inserted by employees(), which therefore has to run first.
        QVERIFY(w.Tree->SelectItem(50));
        w.btnAdd->click();
        // Null, not false: the columns are left unset in the new record.
        QVERIFY(w.DBEmp->fieldByName(u"IsManager")->isNull());
        QVERIFY(w.DBEmp->fieldByName(u"AllowLogin")->isNull());
        QVERIFY(w.DBEmp->fieldByName(u"Password")->isNull());
        w.btnCancel->click();
        secUser = saved;
        // A refused screen right opens nothing and names the right.
        r.CanOperate = false;
        setScreenSec(QList<TzSecUsersFormPreviliges>{r} + allScreenRights(true));
        // The register w is still open and counts in both numbers, so equal counts mean that
        // EmpList created no further window.
        const int before = QApplication::topLevelWidgets().size();
        HandleErrors(EmpList);
        QCOMPARE(QApplication::topLevelWidgets().size(), before);
        // The first message is the refused Add from the start of this test, the second the refused
        // opening.
        QCOMPARE(messages().size(), 2);
        QCOMPARE(messages().last(),
                 QStringLiteral("You do not have permission to do this task\nMissing right: Open on the screen \"Employees List\""));
    }
};

CLIENT_SESSION_TEST_MAIN(TestMetaAdmin)
#include "tst_metaadmin.moc"
