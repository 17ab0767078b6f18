// Data-aware controls over a real dataset: the label, edits, check boxes, drop lists and
// combos of both families in both languages, the data-action buttons (a failed apply is shown
// and its changes cancelled) and the tree view built whatever the order of its rows.
#include <QtTest>

#include "gridfixtures.h"

#include "ui/dbaware/tx11adodataset.h"
#include "ui/dbaware/tx11dbbuttons.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/dbaware/tx60dbcontrols.h"
#include "ui/modal.h"
#include "ui/msgdialogs.h"
#include "ui/tx11form.h"

#include <QLabel>
#include <QVBoxLayout>

using TreeRows = QList<std::tuple<int, int, QString>>;

namespace {

// A window with the item list behind it: a test adds and binds its controls, then calls show().
// The member order matters: layout needs window, and src needs ds. On destruction src and ds go
// first and window last, so the controls, being children of window, see their data source go
// before them.
struct Form
{
    QWidget window;
    QVBoxLayout *layout = new QVBoxLayout(&window);
    DataSet ds;
    DataSource src{&ds};

    explicit Form(bool rightToLeft = false)
    {
        window.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        makeItems(ds);
    }
    template <typename W>
    W *add(W *w)
    {
        // The layout makes w a child of window, which deletes it; a test therefore creates
        // controls with new and never frees them.
        layout->addWidget(w);
        return w;
    }
    void show()
    {
        // setFocus() gives the focus at once only in the active window, and many tests check
        // hasFocus() or rely on a control being left. Handling the pending events lets the layout
        // settle before a test looks at geometry or text.
        window.show();
        QApplication::setActiveWindow(&window);
        QCoreApplication::processEvents();
    }
};

// The using declaration makes GetLabelText public here, so a test can compare the label's text
// directly.
class TextProbe : public Tx11dbText
{
public:
    using Tx11dbText::GetLabelText;
};

// Replaces the text of edit as a user would. The old text is selected, so the first key overwrites
// it; an empty text sends no key and leaves the old one standing. The result is still only typed:
// it reaches the field when the edit is left, or when updateRecord() or a save asks for it.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    // Key by key, as typed; non-Latin letters travel as the text of the key events.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
}

// Tree rows (id, parent, English caption, Arabic caption).
void makeTree(DataSet &ds, const QList<std::tuple<int, int, QString>> &rows)
{
    ds.setFieldDefs({{QStringLiteral("Node"), FieldType::Integer},
                     {QStringLiteral("Parent"), FieldType::Integer},
                     {QStringLiteral("Cap_e"), FieldType::String, 30},
                     {QStringLiteral("Cap_a"), FieldType::String, 30}});
    ds.createDataSet();
    // Rows go in exactly in the order given, parents first or not, as that order is what the tree
    // tests vary. The Arabic caption is the English one with "ع " ahead, so "Root" and "ع Root"
    // tell which field a node was filled from.
    for (const auto &[id, parent, caption] : rows)
        ds.appendRecord({id, parent, caption, QStringLiteral("ع ") + caption});
    ds.mergeChangeLog();
    ds.first();
}

// Writes the tree as one line per node, depth first, with two spaces for each level: a node two
// levels below the top, such as Payroll, becomes "    Payroll". One list comparison then checks
// captions, nesting and the order of siblings together.
QStringList treeLines(QTreeWidget *tree)
{
    QStringList lines;
    // A std::function, since a lambda held in auto could not name itself to call itself for the
    // children.
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
        lines << QString(depth * 2, u' ') + item->text(0);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return lines;
}

} // namespace

// Each test builds its own datasets and controls, so the tests share no data. What they do share
// is set for the whole process: the default locale, the error presenter and the modal dialog hook.
// A test that changes one of these has to put it back, or the tests after it run under its
// settings.
class TestDbAware : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Numbers are shown and read by the default locale. Fixing it here, before the first test,
        // keeps the machine's own settings out of the compared texts.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void labelFollowsLanguage()
    {
        Form f;
        auto *label = f.add(new TextProbe);
        label->set_DataField_a(QStringLiteral("Name_a"));
        label->set_DataField_e(QStringLiteral("Name_e"));
        label->setDataSource(&f.src);
        f.show();
        QCOMPARE(label->GetLabelText(), QString("Pen"));
        // The direction is set on the window, not on the label: it spreads to the children, and
        // the label has to notice the change by itself and turn from Name_e to Name_a.
        f.window.setLayoutDirection(Qt::RightToLeft);
        QCoreApplication::processEvents();
        QCOMPARE(label->GetLabelText(), QStringLiteral("قلم"));
        f.ds.next();
        QCOMPARE(label->GetLabelText(), QStringLiteral("حبر"));
        label->set_DataField_a(QStringLiteral("NoSuchField"));  // the label keeps showing something sane
        QCOMPARE(label->GetLabelText(), QString());
    }

    void editFixedWidths_data()
    {
        // The expected widths follow 104 * code - 3: code 1 gives 101, code 3 gives 312 - 3 = 309
        // and code 6 gives 624 - 3 = 621.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("width");
        QTest::newRow("1") << 1 << 101;
        QTest::newRow("3") << 3 << 309;
        QTest::newRow("6") << 6 << 621;
    }
    void editFixedWidths()
    {
        QFETCH(int, code);
        QFETCH(int, width);
        Tx11dbEdit edit;
        edit.set_FixedSize(code);
        // Asks for a size the edit must not take: with a code set, the width comes from the code
        // and the height stays 21.
        edit.resize(700, 50);
        QCOMPARE(edit.width(), width);
        QCOMPARE(edit.height(), 21);
        // Code 0 frees the width, so 250 is kept, while the height is still held at 21.
        edit.set_FixedSize(0);
        edit.resize(250, 50);
        QCOMPARE(edit.width(), 250);
        QCOMPARE(edit.height(), 21);
    }

    void editWritesOnExitAndMovesOnEnter_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored");
        QTest::newRow("English") << "en_US" << "2.75" << 2.75;
        QTest::newRow("comma locale") << "de_DE" << "2,75" << 2.75;
        // In German the point groups thousands, so a plain reading by the locale could refuse
        // "2.75" or take it as 275. The edit has to store 2.75 all the same.
        QTest::newRow("comma locale, point typed") << "de_DE" << "2.75" << 2.75;
    }
    void editWritesOnExitAndMovesOnEnter()
    {
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        QFETCH(double, stored);
        // Set before the controls exist, so that showing, typing and reading all go by the row's
        // locale.
        QLocale::setDefault(QLocale(locale));
        Form f;
        auto *price = f.add(new Tx11dbEdit);
        price->setDataSource(&f.src);
        price->setDataField(QStringLiteral("Price"));
        auto *qty = f.add(new Tx11dbEdit);
        qty->setDataSource(&f.src);
        qty->setDataField(QStringLiteral("Qty"));
        f.show();
        typeInto(price, typed);
        // Typing alone puts the dataset into Edit; the field itself gets the value when the edit
        // is left.
        QCOMPARE(f.ds.state(), DataSetState::Edit);
        QTest::keyClick(price, Qt::Key_Return);  // Enter moves on, which writes the value
        QVERIFY(qty->hasFocus());
        // The text is written anew from the stored value: under de_DE it reads "2,75" whether a
        // comma or a point was typed.
        QCOMPARE(price->text(), QLocale().toString(stored));
        QCOMPARE(f.ds.fieldByName(u"Price")->asFloat(), stored);
        // Up goes back to the control before, the opposite of Enter.
        QTest::keyClick(qty, Qt::Key_Up);
        QVERIFY(price->hasFocus());
        // The tests that follow compare texts in the English format.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void editAlignsToLanguageOnEntry_data()
    {
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }
    void editAlignsToLanguageOnEntry()
    {
        QFETCH(bool, rightToLeft);
        Form f(rightToLeft);
        auto *edit = f.add(new Tx11dbEdit);
        edit->setDataSource(&f.src);
        edit->setDataField(QStringLiteral("Name_e"));
        f.show();
        edit->setFocus();
        // Entering the edit aligns the field as well as the control, so both are checked. The mask
        // leaves out the vertical flags, which would otherwise make the comparison fail.
        const Qt::Alignment side = rightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        QCOMPARE(f.ds.fieldByName(u"Name_e")->alignment(), side);
        QCOMPARE(edit->alignment() & (Qt::AlignLeft | Qt::AlignRight), side);
    }

    void editKeepsFocusOnBadValue()
    {
        Form f;
        ErrorCatcher errors;
        auto *qty = f.add(new Tx11dbEdit);
        qty->setDataSource(&f.src);
        qty->setDataField(QStringLiteral("Qty"));
        auto *other = f.add(new Tx11dbEdit);
        f.show();
        typeInto(qty, QStringLiteral("12x"));
        // Leaving the edit tries to write "12x" into an integer field. The write fails, one
        // message is shown and the focus comes back, while the record keeps 1234.
        other->setFocus();
        QCOMPARE(errors.messages.size(), 1);
        QVERIFY(qty->hasFocus());
        QCOMPARE(qty->text(), QString("12x"));  // nothing the user typed is lost
        QCOMPARE(f.ds.fieldByName(u"Qty")->asInteger(), 1234);
    }

    void editColours()
    {
        Tx11dbEdit edit;
        // The colour is given while the edit is enabled and shows once it is disabled; enabling it
        // again must bring white back.
        edit.set_ColorDisabled(Qt::gray);
        edit.setEnabled(false);
        QCOMPARE(edit.palette().color(QPalette::Base), QColor(Qt::gray));
        edit.setEnabled(true);
        QCOMPARE(edit.palette().color(QPalette::Base), QColor(Qt::white));
    }

    void editButton()
    {
        Form f;
        auto *e = f.add(new Tx11dbEditButton);
        int clicks = 0;
        e->set_OnButtonClick([&](QObject *sender) {
            // The sender handed to the handler is the edit, not the small button inside it.
            QCOMPARE(sender, e);
            ++clicks;
        });
        f.show();
        QCOMPARE(e->button()->text(), QString("..."));
        // A button that took the focus would make the edit lose it on every click, and losing it
        // writes the field. That is also why the edit must have the focus after the click below.
        QCOMPARE(e->button()->focusPolicy(), Qt::NoFocus);
        // QRect::right() is left + width - 1, so a button flush with the edge ends at width() - 1.
        QCOMPARE(e->button()->geometry().right(), e->width() - 1);
        e->button()->click();
        QCOMPARE(clicks, 1);
        QVERIFY(e->hasFocus());
        f.window.setLayoutDirection(Qt::RightToLeft);
        QCoreApplication::processEvents();
        QCOMPARE(e->button()->geometry().left(), 0);  // the button moves to the other side
        e->setEnabled(false);
        // Called directly, past the button's own disabled state: the edit must check that it is
        // enabled itself, so the count stays at 1.
        e->ButtonClick();
        QCOMPARE(clicks, 1);
    }

    void checkBoxValueLists()
    {
        Form f;
        auto *box = f.add(new Tx11dbCheckBox);
        // A list of texts parted by semicolons, with the space after the separator ignored. Any of
        // them reads as ticked, but the first is what a tick writes: row 2 goes from "N" to "Y",
        // not to "Yes".
        box->setValueChecked(QStringLiteral("Y; Yes"));
        box->setValueUnchecked(QStringLiteral("N"));
        box->setDataSource(&f.src);
        box->setDataField(QStringLiteral("Flag"));
        f.show();
        QVERIFY(box->checked());  // "yes" matches "Yes" without regard to case
        f.ds.next();
        QVERIFY(!box->checked());
        box->Click();
        QVERIFY(box->checked());
        f.ds.post();
        QCOMPARE(f.ds.fieldByName(u"Flag")->asString(), QString("Y"));
        // A field text holding the separator is compared whole, never split.
        f.ds.edit();
        f.ds.fieldByName(u"Flag")->setAsString(QStringLiteral("N;Y"));
        f.ds.post();
        QVERIFY(!box->checked());
        // A read-only box does not change.
        box->setReadonly(true);
        // The click must not even begin an edit, hence the check that the dataset is still in
        // Browse.
        box->Click();
        QVERIFY(!box->checked());
        QCOMPARE(f.ds.state(), DataSetState::Browse);
    }

    void readOnlyDataSetChangesNothing()
    {
        Form f;
        ErrorCatcher errors;
        // Read-only belongs to the dataset here, not to the controls: each of them has to find out
        // from its source that it may not write. None may start an edit or show an error, as
        // nothing has failed.
        f.ds.setReadOnly(true);
        auto *edit = f.add(new Tx11dbEdit);
        edit->setDataSource(&f.src);
        edit->setDataField(QStringLiteral("Name_e"));
        auto *box = f.add(new Tx11dbCheckBox);
        box->setDataSource(&f.src);
        box->setDataField(QStringLiteral("Active"));
        auto *list = f.add(new Tx11dbFixedDropList);
        list->SetFItemsE({QStringLiteral("Yes"), QStringLiteral("No")});
        // Values pair with the items by position: "-1" is the true of a boolean field and belongs
        // to Yes, "0" is the false and belongs to No.
        list->SetValues({QStringLiteral("-1"), QStringLiteral("0")});
        list->set_DataSource(&f.src);
        list->set_DataField(QStringLiteral("Active"));
        f.show();
        QVERIFY(edit->isReadOnly());
        box->Click();
        QVERIFY(box->checked());
        // Stands for the user picking No while the record says true.
        list->setCurrentIndex(1);
        QCOMPARE(list->currentIndex(), 0);  // the list goes back to the record's value
        QCOMPARE(f.ds.state(), DataSetState::Browse);
        QVERIFY(errors.messages.isEmpty());
    }

    // The guarded dataset: deleting and inserting switched off end silently; a row whose lock
    // field is true is neither edited nor deleted, with the owner form's message; a delete
    // asks first (No keeps the row). Without a form companion the message says so.
    void guardedDataSet()
    {
        QWidget owner;
        // The form companion is a child of owner. The dataset, created with the same owner, takes
        // its message texts from there by number.
        auto *fx = new Tx11Form(&owner);
        fx->BiStrings().Add(7, QStringLiteral("السجل مغلق"), QStringLiteral("The row is locked"));
        fx->BiStrings().Add(8, QStringLiteral("سيتم الحذف"), QStringLiteral("The row will be deleted"));
        Tx11AdoDataSet ds(&owner);
        makeItems(ds);
        ErrorCatcher errors;
        QStringList questions;
        bool answer = false;
        // Answers the dialogs in the user's place, so that none waits for input. Each one ends
        // with the current value of answer, No at first and Yes later; the text is noted for
        // message forms.
        setModalDialogHook([&](QDialog *d) {
            if (auto *m = qobject_cast<TT11FormMsg *>(d))
                questions << m->Info->text();
            d->done(answer ? QDialog::Accepted : QDialog::Rejected);
        });
        // The hook refers to locals of this test, so it has to go before they do; the guard also
        // removes it when a failed check returns early.
        const auto unhook = qScopeGuard([] { setModalDialogHook({}); });

        ds.AllowInsert = false;
        ds.AllowDelete = false;
        // EAbort ends an operation without a message, so the refusals leave the record count at 3
        // and the catcher empty.
        QVERIFY_THROWS_EXCEPTION(EAbort, ds.append());
        QVERIFY_THROWS_EXCEPTION(EAbort, ds.insert());
        QVERIFY_THROWS_EXCEPTION(EAbort, ds.deleteRecord());
        QCOMPARE(ds.recordCount(), 3);
        QVERIFY(errors.messages.isEmpty());
        ds.AllowInsert = true;
        ds.AllowDelete = true;

        // Row 1 (Active true) is locked; row 2 is not.
        ds.LockedField = QStringLiteral("Active");
        ds.LockedMsgID = 7;
        ds.first();
        // Editing and deleting each show the lock message once before they abort, which makes the
        // two equal messages expected below.
        QVERIFY_THROWS_EXCEPTION(EAbort, ds.edit());
        QVERIFY_THROWS_EXCEPTION(EAbort, ds.deleteRecord());
        QCOMPARE(errors.messages, QStringList({QStringLiteral("The row is locked"), QStringLiteral("The row is locked")}));
        QCOMPARE(ds.state(), DataSetState::Browse);
        ds.next();
        // Row 2 has Active false, so the lock lets the edit through; cancel() returns to Browse
        // with the row unchanged, ready for the delete.
        ds.edit();
        ds.cancel();

        // The row is still the unlocked second one, so the question alone decides about the
        // delete.
        ds.ConfirmDel = true;
        ds.ConfirmMsgID = 8;
        QVERIFY_THROWS_EXCEPTION(EAbort, ds.deleteRecord()); // No
        QCOMPARE(ds.recordCount(), 3);
        answer = true;
        ds.deleteRecord();
        QCOMPARE(ds.recordCount(), 2);
        // Asked twice, once for the No and once for the Yes.
        QCOMPARE(questions, QStringList({QStringLiteral("The row will be deleted"), QStringLiteral("The row will be deleted")}));

        QCOMPARE(GetFormBiMsg(&owner, 8), QStringLiteral("The row will be deleted"));
        // A window without a companion gets a fixed text instead of an empty one, so a missing
        // companion shows itself.
        QWidget bare;
        QCOMPARE(GetFormBiMsg(&bare, 8), QStringLiteral("Can't find Tx11Form component in the form!."));
    }

    void checkBoxOnBooleanField()
    {
        Form f;
        // No value lists are set here: on a boolean field the tick stands for the value itself.
        auto *box = f.add(new Tx11dbCheckBox);
        box->setDataSource(&f.src);
        box->setDataField(QStringLiteral("Active"));
        f.show();
        QVERIFY(box->checked());
        box->Click();
        f.ds.post();
        QCOMPARE(f.ds.fieldByName(u"Active")->asBoolean(), false);
    }

    void dropListOnBooleanField_data()
    {
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }
    void dropListOnBooleanField()
    {
        QFETCH(bool, rightToLeft);
        Form f(rightToLeft);
        auto *list = f.add(new Tx11dbFixedDropList);
        // Both languages share one list of values, so the items must come in the same order in
        // each: index 0 is yes and index 1 is no, whatever the language shown.
        list->SetFItemsA({QStringLiteral("نعم"), QStringLiteral("لا")});
        list->SetFItemsE({QStringLiteral("Yes"), QStringLiteral("No")});
        list->SetValues({QStringLiteral("-1"), QStringLiteral("0")});
        list->set_DataSource(&f.src);
        list->set_DataField(QStringLiteral("Active"));
        f.show();
        QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(list->currentText(), rightToLeft ? QStringLiteral("نعم") : QStringLiteral("Yes"));
        QCOMPARE(f.ds.state(), DataSetState::Browse);  // filling and showing write nothing
        // A change of index writes to the field at once, without the list being left.
        list->setCurrentIndex(1);
        QCOMPARE(f.ds.fieldByName(u"Active")->asBoolean(), false);
        f.ds.post();
        f.ds.next();
        // Row 2 holds false, so the list must follow the record as it moves, not only when it is
        // first filled.
        QCOMPARE(list->currentIndex(), 1);
    }

    void tx60EditFollowsLanguage()
    {
        Form f;
        auto *edit = f.add(new Tx60DBEdit);
        edit->setDataSource(&f.src);
        edit->set_DataField_a(QStringLiteral("Name_a"));
        edit->set_DataField_e(QStringLiteral("Name_e"));
        f.show();
        QCOMPARE(edit->text(), QString("Pen"));
        f.window.setLayoutDirection(Qt::RightToLeft);
        QCoreApplication::processEvents();
        // The edit has a single current field, which the direction switches between the two names;
        // from here on typing goes to Name_a.
        QCOMPARE(edit->DataField(), QString("Name_a"));
        QCOMPARE(edit->text(), QStringLiteral("قلم"));
        QCOMPARE(f.ds.fieldByName(u"Name_a")->alignment(), Qt::Alignment(Qt::AlignRight));
        typeInto(edit, QStringLiteral("أقلام"));
        // The focus stays in the edit, so updateRecord() does what leaving it would: it carries
        // the typed text to the field before the post.
        edit->updateRecord();
        f.ds.post();
        QCOMPARE(f.ds.fieldByName(u"Name_a")->asString(), QStringLiteral("أقلام"));
    }

    // A box bound to a number column (a flag kept as smallint) writes 1 or 0; a tick its field
    // refuses is shown once and undone, and the focus moves on.
    void checkBoxOnOtherFields()
    {
        // One box goes through two bindings: first the number column, where every tick can be
        // stored, then a text too short for what the box writes.
        Form f;
        ErrorCatcher errors;
        auto *box = f.add(new Tx60DBCheckBox);
        auto *next = f.add(new QLineEdit);
        box->setDataSource(&f.src);
        box->setDataField(QStringLiteral("Qty"));
        f.show();
        QVERIFY(box->isChecked()); // 1234
        box->setFocus();
        box->click();
        next->setFocus();
        QCOMPARE(f.ds.fieldByName(u"Qty")->asInteger(), 0);
        box->setFocus();
        // Any number but 0 shows as ticked, yet a new tick writes 1: Qty goes from 1234 to 0 and
        // then to 1, and the old number does not return.
        box->click();
        next->setFocus();
        QCOMPARE(f.ds.fieldByName(u"Qty")->asInteger(), 1);
        QVERIFY(errors.messages.isEmpty());

        // A text field of two characters. "x" matches no ticked value, so the box starts empty
        // there, and the tick that cannot be stored has to fall back to that state.
        DataSet tiny;
        tiny.setFieldDefs({{QStringLiteral("Tiny"), FieldType::String, 2}});
        tiny.createDataSet();
        tiny.appendRecord({QStringLiteral("x")});
        DataSource tinySource(&tiny);
        box->setDataSource(&tinySource);
        box->setDataField(QStringLiteral("Tiny"));
        box->setFocus();
        box->click(); // "True" does not fit in two characters
        next->setFocus();
        // One message for the whole exit: had the box kept its tick, each further attempt to leave
        // it would fail and show the error again.
        QCOMPARE(errors.messages.size(), 1);
        QVERIFY(next->hasFocus());
        QVERIFY(!box->isChecked());
        QCOMPARE(tiny.fieldByName(u"Tiny")->asString(), QStringLiteral("x"));
        // tinySource and tiny are destroyed before f and its controls, so the box is unbound while
        // they still exist.
        box->setDataSource(nullptr);
    }

    void tx60CheckBoxAndCombo()
    {
        Form f;
        auto *box = f.add(new Tx60DBCheckBox);
        auto *controlled = f.add(new QLineEdit);
        // The linked control is enabled while the box is ticked and disabled otherwise.
        box->SetControl(controlled);
        box->setDataSource(&f.src);
        box->setDataField(QStringLiteral("Active"));
        auto *combo = f.add(new Tx60DBFixedLookupCombo);
        combo->addItems({QStringLiteral("Open"), QStringLiteral("Closed")});
        // This family matches a boolean field by the words "True" and "False", where the drop list
        // of the other family takes "-1" and "0".
        combo->SetValues({QStringLiteral("True"), QStringLiteral("False")});
        combo->set_DataSource(&f.src);
        combo->set_DataField(QStringLiteral("Active"));
        f.show();
        QVERIFY(box->isChecked());
        QCOMPARE(combo->currentText(), QString("Open"));
        box->click();
        QVERIFY(!box->isChecked());
        QVERIFY(!controlled->isEnabled());
        // The box needs the focus first, otherwise the next line would not be an exit from it and
        // nothing would be written.
        box->setFocus();
        combo->setFocus();  // leaving the box writes the record
        QCOMPARE(f.ds.fieldByName(u"Active")->asBoolean(), false);
        QCOMPARE(combo->currentText(), QString("Closed"));
        // Unlike the box, the combo writes its choice at once, with no change of focus.
        combo->setCurrentIndex(0);
        QCOMPARE(f.ds.fieldByName(u"Active")->asBoolean(), true);
        f.ds.post();
        box->setReadonly(true);
        // The post above left Active true, so the read-only box is ticked and must stay so.
        box->click();
        QVERIFY(box->isChecked());
    }

    void tx60ComboFillsFromListDataSet()
    {
        Form f;
        DataSet classes;
        classes.setFieldDefs({{QStringLiteral("Cid"), FieldType::Integer},
                              {QStringLiteral("Dept"), FieldType::Integer},
                              {QStringLiteral("Cname_a"), FieldType::String, 20},
                              {QStringLiteral("Cname_e"), FieldType::String, 20}});
        classes.createDataSet();
        // The keys equal the Qty values of the item list. Two classes belong to department 1 and
        // one to department 0, so the number of entries tells which filter was used.
        classes.appendRecord({1234, 1, QStringLiteral("رسائل"), QStringLiteral("Letters")});
        classes.appendRecord({1000, 1, QStringLiteral("عقود"), QStringLiteral("Contracts")});
        classes.appendRecord({5, 0, QStringLiteral("أخرى"), QStringLiteral("Other")});
        DataSet params;
        params.setFieldDefs({{QStringLiteral("Dept"), FieldType::Integer}});
        params.createDataSet();
        params.appendRecord({1});
        DataSource paramSrc(&params);
        auto *combo = f.add(new Tx60ADOLookupCombo);
        combo->setListDataSet(&classes);
        combo->set_ListKey(QStringLiteral("Cid"));
        combo->set_ListField_a(QStringLiteral("Cname_a"));
        combo->set_ListField_e(QStringLiteral("Cname_e"));
        // The parameter source narrows the list: its current Dept becomes the filter, so 1 keeps
        // Letters and Contracts and leaves out Other.
        combo->set_ParamSource(&paramSrc);
        combo->set_ParamField(QStringLiteral("Dept"));
        combo->set_DataSource(&f.src);
        combo->set_DataField(QStringLiteral("Qty"));
        f.show();
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentFilter(), QString("Dept=1"));
        QCOMPARE(combo->currentText(), QString("Letters"));  // Qty 1234 is the key of Letters
        QCOMPARE(f.ds.state(), DataSetState::Browse);
        f.window.setLayoutDirection(Qt::RightToLeft);
        QCoreApplication::processEvents();
        // The entries are filled again in Arabic, and the choice is kept by key: Letters, still at
        // index 0, now reads "رسائل".
        QCOMPARE(combo->itemText(0), QStringLiteral("رسائل"));
        QCOMPARE(combo->currentIndex(), 0);
        params.edit();
        // A null parameter counts as 0 instead of switching the filter off; only Other, with
        // department 0, is left.
        params.fieldByName(u"Dept")->clear();
        params.post();
        QCOMPARE(combo->currentFilter(), QString("Dept=0"));
        QCOMPARE(combo->count(), 1);
        combo->set_ListField_e(QString());
        combo->FillDataList();  // without an English list field it never fills
        // The refused fill leaves the earlier list alone: the one entry from the Dept=0 filter is
        // still there.
        QCOMPARE(combo->count(), 1);
    }

    void buttonsEnableFromState()
    {
        Form f;
        auto *save = f.add(new Tx11dbSpeedButton);
        // A contrary rule is set first on purpose: choosing the save action afterwards must
        // replace it with txEditing.
        save->set_EnabledWhen(txAllways);
        save->set_DataAction(atSave);  // the action's rule wins
        QCOMPARE(save->_EnabledWhen(), txEditing);
        save->set_DataSource(&f.src);
        auto *del = f.add(new Tx11dbIconButton);
        del->set_DataAction(atDelete);
        del->set_DataSource(&f.src);
        auto *add = f.add(new Tx11dbBitBtn);
        add->set_DataAction(atAdd);
        add->set_DataSource(&f.src);
        auto *user = f.add(new Tx11dbSpeedButton);
        user->set_EnabledWhen(txBrowsing);
        // This action has no rule of its own, so the one set before it stays.
        user->set_DataAction(atUserOnClick);
        QCOMPARE(user->_EnabledWhen(), txBrowsing);
        f.show();
        QVERIFY(!save->isEnabled());
        QVERIFY(del->isEnabled());
        QVERIFY(add->isEnabled());
        // Save is the mirror of the other two: it needs an edit under way, while delete and add
        // need Browse.
        f.ds.edit();
        QVERIFY(save->isEnabled());
        QVERIFY(!del->isEnabled());
        QVERIFY(!add->isEnabled());
        f.ds.cancel();
        // Delete also needs a record. The dataset is open and in Browse here, so the missing row
        // alone turns it off.
        f.ds.emptyDataSet();
        QVERIFY(!del->isEnabled());
        f.ds.close();
        // With the dataset closed no rule can hold, whatever state the buttons had before.
        QVERIFY(!save->isEnabled() && !del->isEnabled() && !add->isEnabled());
    }

    void saveButtonPostsTypedValue()
    {
        Form f;
        auto *name = f.add(new Tx11dbEdit);
        name->setDataSource(&f.src);
        name->setDataField(QStringLiteral("Name_e"));
        auto *save = f.add(new Tx11dbSpeedButton);
        save->set_DataAction(atSave);
        save->set_DataSource(&f.src);
        f.show();
        typeInto(name, QStringLiteral("Pencil"));
        QVERIFY(save->isEnabled());
        // "Pencil" is still only in the edit at this point. The save has to fetch it into the
        // field before posting, or the record would keep "Pen".
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(f.ds.state(), DataSetState::Browse);
        QCOMPARE(f.ds.fieldByName(u"Name_e")->asString(), QString("Pencil"));
    }

    // A change the server refuses is shown, never taken for success, and the pending change is
    // cancelled so the row shows what the server holds.
    void failedApplyIsShownAndCancelled_data()
    {
        // The action travels as an int in the data table and is cast back to TxActionType in the
        // test.
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("applyAfter");
        QTest::newRow("save with _ApplyUpdates") << int(atSave) << true;
        QTest::newRow("apply-updates button") << int(atApplyUpdates) << false;
    }
    void failedApplyIsShownAndCancelled()
    {
        QFETCH(int, action);
        QFETCH(bool, applyAfter);
        Form f;
        FakeProvider provider;
        f.ds.setRemoteServer(&provider);
        f.ds.setProviderName(QStringLiteral("Items_Edit"));
        ErrorCatcher errors;
        auto *button = f.add(new Tx11dbBitBtn);
        // The save button posts and, with this flag, applies as well. The apply-updates button
        // applies by itself, so its row leaves the flag off.
        button->set_ApplyUpdates(applyAfter);
        button->set_DataAction(TxActionType(action));
        button->set_DataSource(&f.src);
        f.show();
        f.ds.edit();
        f.ds.fieldByName(u"Name_e")->setAsString(QStringLiteral("Changed"));
        // The apply-updates button sends changes that are already posted, so the test posts first;
        // the save button has to do that itself.
        if (action == atApplyUpdates)
            f.ds.post();
        provider.refuse = true;
        QTest::mouseClick(button, Qt::LeftButton);
        // One click makes one apply: a refusal is not tried again.
        QCOMPARE(provider.applyCalls, 1);
        QCOMPARE(errors.messages, QStringList({"Error: Violation of PRIMARY KEY constraint"}));
        // No pending change is left, so the refused text cannot be sent along with a later apply.
        QCOMPARE(f.ds.changeCount(), 0);
        QCOMPARE(f.ds.fieldByName(u"Name_e")->asString(), QString("Pen"));
        // And an accepted change goes through silently.
        errors.messages.clear();
        provider.refuse = false;
        // The same button is used again after the failure, which shows that the cancel left the
        // dataset fit for editing. The provider's counter runs on, hence 2 below.
        f.ds.edit();
        f.ds.fieldByName(u"Name_e")->setAsString(QStringLiteral("Kept"));
        if (action == atApplyUpdates)
            f.ds.post();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(provider.applyCalls, 2);
        QVERIFY(errors.messages.isEmpty());
        QCOMPARE(f.ds.fieldByName(u"Name_e")->asString(), QString("Kept"));
    }

    void closeButtonClosesFormOfDataSource()
    {
        QWidget owner;
        auto *src = new DataSource(&owner);
        DataSet ds;
        makeItems(ds);
        src->setDataSet(&ds);
        owner.show();
        QWidget other;
        // The button stands on one window and its data source belongs to another. The one to close
        // is the window owning the source, so other must stay visible.
        auto *close = new Tx11dbIconButton(&other);
        close->set_DataAction(atCloseForm);
        close->set_DataSource(src);
        other.show();
        QVERIFY(close->isEnabled());
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!owner.isVisible());
        QVERIFY(other.isVisible());
    }

    void userClickThenApply()
    {
        Form f;
        FakeProvider provider;
        f.ds.setRemoteServer(&provider);
        auto *b = f.add(new Tx11dbSpeedButton);
        // No data action is set, so the click runs the handler given below; the flag adds an apply
        // after it.
        b->set_ApplyUpdates(true);
        b->set_DataSource(&f.src);
        QStringList order;
        b->setOnClick([&] {
            order << "click";
            f.ds.edit();
            f.ds.fieldByName(u"Qty")->setAsInteger(7);
            f.ds.post();
        });
        f.show();
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(order, QStringList({"click"}));
        QCOMPARE(provider.applyCalls, 1);
        // This proves the order: had the apply run before the handler, the posted Qty 7 would
        // still be pending.
        QCOMPARE(f.ds.changeCount(), 0);
    }

    void treeBuildsWhateverTheRowOrder_data()
    {
        // The alias is needed because QFETCH is a macro: the commas of the full tuple type would
        // be taken as separators between its arguments.
        QTest::addColumn<TreeRows>("rows");
        QTest::addColumn<QStringList>("lines");
        using R = TreeRows;
        // Parent 0 marks a top-level node; any other parent must be the id of a row, here one that
        // comes later.
        QTest::newRow("child just before parent")
            << R{{2, 1, "Finance"}, {1, 0, "Head office"}} << QStringList{"Head office", "  Finance"};
        // The grandchild and child before their ancestors: a single reordering pass loses them.
        QTest::newRow("reverse chain")
            << R{{3, 2, "Payroll"}, {2, 1, "Finance"}, {1, 0, "Head office"}}
            << QStringList{"Head office", "  Finance", "    Payroll"};
        // Parent 99 has no row. The lost node must neither appear at the top level nor keep the
        // later Child from being placed.
        QTest::newRow("orphan not shown")
            << R{{1, 0, "Root"}, {5, 99, "Lost"}, {2, 1, "Child"}} << QStringList{"Root", "  Child"};
        // 7 and 8 name each other as parent, so neither ever finds a placed one. The building has
        // to end all the same and drop both.
        QTest::newRow("cycle not shown")
            << R{{1, 0, "Root"}, {7, 8, "A"}, {8, 7, "B"}} << QStringList{"Root"};
        // D has id 4 and C has id 3, so a tree sorted by id or caption would turn them round; the
        // order of the rows decides.
        QTest::newRow("siblings keep their order")
            << R{{4, 1, "D"}, {1, 0, "Root"}, {3, 1, "C"}, {2, 0, "Root2"}}
            << QStringList{"Root", "  D", "  C", "Root2"};
    }
    void treeBuildsWhateverTheRowOrder()
    {
        QFETCH(TreeRows, rows);
        QFETCH(QStringList, lines);
        DataSet ds;
        DataSource src;
        Tx11dbTreeView tree;
        tree.set_Node_id(QStringLiteral("Node"));
        tree.set_Parent_id(QStringLiteral("Parent"));
        tree.set_NodeText_e(QStringLiteral("Cap_e"));
        tree.set_NodeText_a(QStringLiteral("Cap_a"));
        // The source has no dataset yet. The field names are all in place before one arrives, as
        // the tree is built from them at that moment.
        tree.set_DataSource(&src);
        makeTree(ds, rows);
        src.setDataSet(&ds);  // the tree is built when its dataset becomes active
        QCOMPARE(treeLines(&tree), lines);
    }

    void treeFollowsDataSet()
    {
        DataSet empty, ds;
        DataSource src(&empty);
        Tx11dbTreeView tree;
        tree.set_Node_id(QStringLiteral("Node"));
        tree.set_Parent_id(QStringLiteral("Parent"));
        tree.set_NodeText_e(QStringLiteral("Cap_e"));
        tree.set_NodeText_a(QStringLiteral("Cap_a"));
        // Puts the id ahead of the caption while the tree is built, so row 12 reads "12: Finance".
        tree.set_ShowKey(true);
        tree.set_DataSource(&src);
        // An active dataset without rows must give an empty tree, not an error.
        makeTree(empty, {});
        QCOMPARE(tree.topLevelItemCount(), 0);
        makeTree(ds, {{12, 0, "Finance"}, {13, 12, "Payroll"}, {14, 0, "Archive"}});
        src.setDataSet(&ds);
        QCOMPARE(tree.topLevelItemCount(), 2);
        QCOMPARE(tree.topLevelItem(0)->text(0), QString("12: Finance"));
        // Selecting works in both directions: SelectItem() moves the dataset to the node's row,
        // and last() below moves the tree to the row's node. An unknown id answers false.
        QVERIFY(tree.SelectItem(13));
        QCOMPARE(ds.fieldByName(u"Node")->asInteger(), 13);
        QVERIFY(!tree.SelectItem(99));
        ds.last();
        QCOMPARE(Tx11dbTreeView::nodeId(tree.currentItem()), 14);
        ds.edit();
        ds.fieldByName(u"Cap_e")->setAsString(QStringLiteral("Records"));
        ds.post();
        QCOMPARE(tree.itemOfId(14)->text(0), QString("Records"));
        // Closing the dataset must empty the tree, so that no node is left standing for a row that
        // is gone.
        ds.close();
        QCOMPARE(tree.topLevelItemCount(), 0);
    }

    void treeCaptionsByLanguage()
    {
        DataSet ds;
        DataSource src;
        Tx11dbTreeView tree;
        // Set before the dataset arrives, so the first build already has to take its captions from
        // Cap_a.
        tree.setLayoutDirection(Qt::RightToLeft);
        tree.set_Node_id(QStringLiteral("Node"));
        tree.set_Parent_id(QStringLiteral("Parent"));
        tree.set_NodeText_e(QStringLiteral("Cap_e"));
        tree.set_NodeText_a(QStringLiteral("Cap_a"));
        tree.set_DataSource(&src);
        makeTree(ds, {{1, 0, "Root"}});
        src.setDataSet(&ds);
        QCOMPARE(tree.topLevelItemCount(), 1);
        QCOMPARE(tree.topLevelItem(0)->text(0), QStringLiteral("ع Root"));
    }
};

// Widgets need a QApplication, which QTEST_MAIN creates in a program linked with Qt Widgets; the
// variant for tests without a GUI would not do.
QTEST_MAIN(TestDbAware)
#include "tst_dbaware.moc"
