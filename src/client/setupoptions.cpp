// The client options dialog.
#include "client/setupoptions.h"

#include "client/clientoptions.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "client/email.h"
#include "client/listhelpers.h"
#include "client/sanedevices.h"
#include "core/commontypes.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/language.h"
#include "core/paths.h"
#include "core/refusal.h"
#include "core/registries.h"
#include "core/scrambler.h"
#include "ui/lookupcombo.h"
#include "ui/modal.h"
#include "ui/tx11edits.h"
#include "ui/tx11label.h"
#include "ui/tx11pagecontrol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString IniSection = QStringLiteral("GenSetting");

QCheckBox *check(QWidget *parent, const char *name, const QString &a, const QString &e)
{
    auto *c = new QCheckBox(BiStr(a, e), parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// Returns the widget it was given, with its own type, so creating, naming and assigning fit in one
// expression.
template <typename T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

Tx11FixedDropList *dropList(QWidget *parent, const char *name)
{
    auto *l = named(new Tx11FixedDropList(parent), name);
    // Its width for the layout too: a minimum above the control's own fixed width alone would
    // let the layout place it by the narrower width and the list overflow its cell (in Arabic,
    // past the group's edge).
    l->setFixedWidth(150);
    return l;
}

// The three lists run in parallel: entry i of values is what gets stored when caption i is picked,
// so they need the same length and order.
void setItems(Tx11FixedDropList *l, const QStringList &values, const QStringList &a, const QStringList &e)
{
    l->Clear();
    l->SetFItemsA(a);
    l->SetFItemsE(e);
    l->SetValues(values);
}

// Gives the stored value behind the selection, not the caption shown. With nothing selected (index
// -1), or an index beyond the values, the result is an empty string, which toInt() later turns
// into 0 for the class ids.
QString selectedValue(Tx11FixedDropList *l)
{
    const int i = l->currentIndex();
    return i >= 0 && i < l->values().size() ? l->values().at(i) : QString();
}

QLabel *caption(QWidget *parent, const QString &a, const QString &e)
{
    return new QLabel(BiStr(a, e), parent);
}

// A whole number or an error naming the option.
int requireInteger(QLineEdit *edit, const QString &a, const QString &e)
{
    // Spaces around the number are accepted, so " 4 " gives 4, while an empty field or "4.5" is an
    // error. The message quotes the text as typed, and the field is passed along with it. The
    // return below relies on RaiseError throwing.
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    if (!ok)
        RaiseError(BiStr(QStringLiteral("قيمة \"%1\" يجب أن تكون رقماً صحيحاً: \"%2\"").arg(a, edit->text()),
                         QStringLiteral("\"%1\" must be a whole number: \"%2\"").arg(e, edit->text())),
                   edit);
    return v;
}

} // namespace

// Builds the widgets and the caption table but loads no settings; FxBeforeOpen has to run before
// the dialog is shown. Each showsOption call ties a stored option to the caption the user sees, so
// that unsavedText can name a refused option in the user's words. A new option needs its widget
// here, a line in FxBeforeOpen, one in okClick and a showsOption call.
TSetupOptions::TSetupOptions(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SetupOptions"));
    auto *layout = dialogFrame(this, QStringLiteral("اعدادات عامة"), QStringLiteral("Setup options"), FrameMargins::Narrow);
    Pages = new Tx11PageControl(this);
    layout->addWidget(Pages, 1);

    // ---- general page
    auto *general = new Tx11TabSheet(QStringLiteral("خصائص عامة "), QStringLiteral("General  option"));
    general->SetPageControl(Pages);
    auto *g = new QVBoxLayout(general);
    xEachDeptSerial = check(general, "xEachDeptSerial", QStringLiteral("كل قسم له ترتيب سيريال "),
                            QStringLiteral("Each department  has a separate serial"));
    xEachTreatTypeSerial = check(general, "xEachTreatTypeSerial", QStringLiteral("كل نوع وثيقة له ترتيب منفصل"),
                                 QStringLiteral("Each treatment type  has a separate arrangement "));
    g->addWidget(xEachDeptSerial);
    g->addWidget(xEachTreatTypeSerial);
    showsOption("Each_dept_has_separate_Order", xEachDeptSerial->text());
    showsOption("Each_treatment_type_has_a_separate_arrangement", xEachTreatTypeSerial->text());

    // Builds the department box for true and the employee box for false, and stores the new
    // widgets in the matching members at the end. Both calls must have been made before
    // FxBeforeOpen or okClick runs, since these use both sets.
    const auto tableBox = [&](bool dept) {
        auto *box = new QGroupBox(dept ? BiStr(QStringLiteral("جدول الأقسام :"), QStringLiteral("Department Table :"))
                                       : BiStr(QStringLiteral("جدول الموظفين :"), QStringLiteral("Employee Table :")),
                                  general);
        auto *f = new QFormLayout(box);
        auto *edit = named(new Tx11EditButton(box), dept ? "edtDeptTable" : "edtEmpTable");
        edit->setDataEntry(DeInteger);
        auto *name = named(new Tx11Label(box), dept ? "lblDeptTable" : "lblEmpTable");
        name->setMinimumWidth(120);
        auto *row = new QHBoxLayout;
        row->addWidget(edit);
        row->addWidget(name, 1);
        f->addRow(row);
        auto *key = dropList(box, dept ? "lsDeptKey" : "lsEmpKey");
        auto *text = dropList(box, dept ? "lsDeptName" : "lsEmpName");
        QLabel *keyCaption = dept ? caption(box, QStringLiteral("رقم القسم :"), QStringLiteral("Department ID :"))
                                  : caption(box, QStringLiteral("رقم الموظف :"), QStringLiteral("Employee ID :"));
        QLabel *nameCaption = dept ? caption(box, QStringLiteral("اسم القسم :"), QStringLiteral("Department Name :"))
                                   : caption(box, QStringLiteral("اسم الموظف :"), QStringLiteral("Employee Name :"));
        f->addRow(keyCaption, key);
        f->addRow(nameCaption, text);
        // The table's id and its name are two stored options but one choice on screen, so both get
        // the box title. unsavedText then prints that title once.
        showsOption(dept ? "Dept_Table_Id" : "Emp_Table_Id", box->title());
        showsOption(dept ? "Dept_Table" : "Emp_Table", box->title());
        showsOption(dept ? "Dept_Field_Key" : "Emp_Field_Key", keyCaption->text());
        showsOption(dept ? "Dept_Field_Name" : "Emp_Field_Name", nameCaption->text());
        // The slot outlives this lambda, so dept is captured by value. The inner lambda may
        // capture by reference because HandleErrors is done with it before the slot returns.
        connect(edit, &Tx11EditButton::buttonClicked, this, [this, dept] { HandleErrors([&] { chooseTable(dept); }); });
        (dept ? edtDeptTable : edtEmpTable) = edit;
        (dept ? lblDeptTable : lblEmpTable) = name;
        (dept ? lsDeptKey : lsEmpKey) = key;
        (dept ? lsDeptName : lsEmpName) = text;
        return box;
    };
    auto *tables = new QHBoxLayout;
    tables->addWidget(tableBox(true));
    tables->addWidget(tableBox(false));
    g->addLayout(tables);

    auto *classes = new QFormLayout;
    lsDeptClass = dropList(general, "lsDeptClass");
    lsEmpClass = dropList(general, "lsEmpClass");
    QLabel *deptClass = caption(general, QStringLiteral("تصنيف الأقسام :"), QStringLiteral("Department Linked Class :"));
    QLabel *empClass = caption(general, QStringLiteral("تصنيف الموظفين :"), QStringLiteral("Employee Linked Class :"));
    classes->addRow(deptClass, lsDeptClass);
    classes->addRow(empClass, lsEmpClass);
    // One list supplies both the id and the name of the class, so the two options share its
    // caption.
    for (const char *option : {"DepartmentClass_Id", "DepartmentClass_Name"})
        showsOption(option, deptClass->text());
    for (const char *option : {"EmployeeClass_Id", "EmployeeClass_Name"})
        showsOption(option, empClass->text());
    g->addLayout(classes);

    auto *serialBox = new QGroupBox(BiStr(QStringLiteral("رقم المعاملة"), QStringLiteral("Treatment number")), general);
    auto *sg = new QGridLayout(serialBox);
    lsPart1 = dropList(serialBox, "lsPart1");
    lsPart2 = dropList(serialBox, "lsPart2");
    lsPart3 = dropList(serialBox, "lsPart3");
    const QStringList partValues = {QStringLiteral("Treatment_id"), QStringLiteral("Treatment_Date"), QStringLiteral("Dept_id")};
    const QStringList partA = {QStringLiteral("رقم المعاملة"), QStringLiteral("تاريخ المعاملة"), QStringLiteral("رقم القسم")};
    const QStringList partE = {QStringLiteral("Treatment_id"), QStringLiteral("Treatment_Date"), QStringLiteral("Department_ID")};
    setItems(lsPart1, partValues, partA, partE);
    // Parts 2 and 3 may be left out, and the extra first entry stores "0" for that. Part 1 has no
    // such entry. The values are therefore shifted by one: Treatment_Date is index 1 in lsPart1
    // and index 2 in lsPart2, so compare these lists by value and not by index.
    for (Tx11FixedDropList *l : {lsPart2, lsPart3})
        setItems(l, QStringList{QStringLiteral("0")} + partValues, QStringList{QStringLiteral("بدون")} + partA,
                 QStringList{QStringLiteral("None")} + partE);
    edtDigits1 = named(new Tx11Edit(serialBox), "edtDigits1");
    edtDigits2 = named(new Tx11Edit(serialBox), "edtDigits2");
    edtDigits3 = named(new Tx11Edit(serialBox), "edtDigits3");
    lsSeparator = dropList(serialBox, "lsSeparator");
    const QStringList seps = {QStringLiteral("/"), QStringLiteral("-"), QStringLiteral(".")};
    // A separator looks the same in both languages and is stored as shown, so one list serves as
    // values and as both captions.
    setItems(lsSeparator, seps, seps, seps);
    const QList<QPair<QString, QString>> heads = {{QStringLiteral("رقم المعاملة"), QStringLiteral("Treatment ID")},
                                                  {QStringLiteral("الجزء 2"), QStringLiteral("Part 2")},
                                                  {QStringLiteral("الجزء 3"), QStringLiteral("Part 3")}};
    Tx11FixedDropList *parts[] = {lsPart1, lsPart2, lsPart3};
    Tx11Edit *digits[] = {edtDigits1, edtDigits2, edtDigits3};
    // The arrays and heads are indexed together, one grid column for each part. The option names
    // count from 1: i = 0 registers TreatPart1 and TreatPart1Digits.
    for (int i = 0; i < 3; ++i) {
        digits[i]->setDataEntry(DeInteger);
        QLabel *head = caption(serialBox, heads[i].first, heads[i].second);
        QLabel *count = caption(serialBox, QStringLiteral("عدد الخانات"), QStringLiteral("Digits No"));
        sg->addWidget(head, 0, i);
        sg->addWidget(parts[i], 1, i);
        sg->addWidget(count, 2, i);
        sg->addWidget(digits[i], 3, i);
        const QByteArray part = "TreatPart" + QByteArray::number(i + 1);
        showsOption(part.constData(), head->text());
        // The three digit fields have the same caption, so the part's heading is added to tell
        // them apart in a message, as in "Digits No (Part 2)". The temporary byte array lives
        // until the call ends, and showsOption makes its own string from it.
        showsOption((part + "Digits").constData(), QStringLiteral("%1 (%2)").arg(count->text(), head->text()));
    }
    QLabel *separator = caption(serialBox, QStringLiteral("الفاصل"), QStringLiteral("separator"));
    // The option name has to be spelled like the stored option, since a refusal is looked up by
    // that name.
    showsOption("TreatSerialSepartor", separator->text());
    sg->addWidget(separator, 0, 3);
    sg->addWidget(lsSeparator, 1, 3);
    g->addWidget(serialBox);
    xCustomSerial = check(general, "xCustomSerial", QStringLiteral("تخصيص سيريال المعاملة "),
                          QStringLiteral("Custom Treatment Serial "));
    xUseHijri = check(general, "xUseHijri", QStringLiteral("استخدام التاريخ الهجري بدلاً عن الميلادي"),
                      QStringLiteral("Use Hijri date system"));
    xDisallowEditID = check(general, "xDisallowEditID", QStringLiteral("عدم السماح بتعديل رقم المعاملة"),
                            QStringLiteral("Disallow edit treatment ID"));
    g->addWidget(xCustomSerial);
    g->addWidget(xUseHijri);
    g->addWidget(xDisallowEditID);
    showsOption("UseCustomSerial", xCustomSerial->text());
    showsOption("UseHijri", xUseHijri->text());
    showsOption("Disallow_edit_treatment_ID", xDisallowEditID->text());

    auto *devices = new QFormLayout;
    cbPrinter = named(new QComboBox(general), "cbPrinter");
    cbScanner = named(new QComboBox(general), "cbScanner");
    devices->addRow(caption(general, QStringLiteral("الطابعة الافتراضية :"), QStringLiteral("Default printer :")), cbPrinter);
    devices->addRow(caption(general, QStringLiteral("الماسح الضوئي :"), QStringLiteral("Default scanner :")), cbScanner);
    g->addLayout(devices);
    g->addStretch();

    // ---- mail page
    auto *mail = new Tx11TabSheet(QStringLiteral("مرسل الايميل "), QStringLiteral("Mail Sender"));
    mail->SetPageControl(Pages);
    auto *m = new QVBoxLayout(mail);
    xAllowMailSender = check(mail, "xAllowMailSender", QStringLiteral("اتاحة مرسل الايميل"),
                             QStringLiteral("Allow Mail Sender"));
    xAutoMail = check(mail, "xAutoMail", QStringLiteral("اتاحة مرسل الايميل الاتوماتيكى"),
                      QStringLiteral("Allow Auto  Mail Sender"));
    m->addWidget(xAllowMailSender);
    m->addWidget(xAutoMail);
    showsOption("AllowMailSender", xAllowMailSender->text());
    showsOption("Mail.Automatic", xAutoMail->text());
    auto *mf = new QFormLayout;
    const auto edit = [&](const char *name) { return named(new QLineEdit(mail), name); };
    edtFrom = edit("edtFrom");
    edtHost = edit("edtHost");
    edtPort = edit("edtPort");
    edtPassword = edit("edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    // The stored password is never loaded into the field. An empty field means "keep it", and the
    // placeholder tells the user so.
    edtPassword->setPlaceholderText(BiStr(QStringLiteral("بدون تغيير"), QStringLiteral("unchanged")));
    edtBCC = edit("edtBCC");
    edtCC = edit("edtCC");
    edtSendTime = edit("edtSendTime");
    // In a Qt input mask, 9 is a required digit and 0 an optional one. The colon is fixed and the
    // underscore marks an empty position.
    edtSendTime->setInputMask(QStringLiteral("90:00;_"));
    // Disabled for the user only: FxBeforeOpen still fills it, and okClick writes the same text
    // back.
    edtSendTime->setEnabled(false);
    // Adds the row and registers its caption in one step, so a mail option cannot be shown without
    // having a name for the refusal message.
    const auto mailRow = [&](const char *option, const QString &a, const QString &e, QLineEdit *field) {
        QLabel *label = caption(mail, a, e);
        mf->addRow(label, field);
        showsOption(option, label->text());
    };
    mailRow("Mail.SenderAdress", QStringLiteral("من"), QStringLiteral("From"), edtFrom);
    mailRow("Mail.Host", QStringLiteral("الخادم"), QStringLiteral("Host"), edtHost);
    mailRow("Mail.Port", QStringLiteral("المنفذ"), QStringLiteral("Port"), edtPort);
    mailRow("Mail.SenderPassword", QStringLiteral("كلمة المرور"), QStringLiteral("Password"), edtPassword);
    mailRow("Mail.BCC", QStringLiteral("نسخة مخفية"), QStringLiteral("BCC"), edtBCC);
    mailRow("Mail.CC", QStringLiteral("نسخة"), QStringLiteral("CC"), edtCC);
    mailRow("Mail.sendTime", QStringLiteral("وقت الإرسال"), QStringLiteral("Send Time"), edtSendTime);
    m->addLayout(mf);
    // Kept for the automatic sender; not offered on this page.
    edtAbsenceDay = edit("edtAbsenceDay");
    xSendAutoToManager = check(mail, "xSendAutoToManager", QStringLiteral("إرسال تلقائي للمدراء"),
                               QStringLiteral("Allow Send Auto Mail to Managers"));
    cbDayNumber = named(new QComboBox(mail), "cbDayNumber");
    // The items are the plain numbers, and loading and saving go by text, not index: day 15 is
    // item 14 and is read back as 15.
    for (int d = 1; d <= 31; ++d)
        cbDayNumber->addItem(QString::number(d));
    xPrevMonthReport = check(mail, "xPrevMonthReport", QStringLiteral("إرفاق تقرير الشهر السابق."),
                             QStringLiteral("Attach report for previous month."));
    // These widgets are in no layout, but as children of the page they would appear with it unless
    // hidden. They carry their options from FxBeforeOpen to okClick, so removing one means
    // changing both.
    for (QWidget *w : std::initializer_list<QWidget *>{edtAbsenceDay, xSendAutoToManager, cbDayNumber, xPrevMonthReport})
        w->hide();
    showsOption("Mail.SendAutoToManager", xSendAutoToManager->text());
    showsOption("Mail.SendPrevMonthReport", xPrevMonthReport->text());
    m->addStretch();

    addOkCancel(this, layout, &btnOk, &btnCancel);
    // okClick reports refused input and failed saves by throwing. HandleErrors catches that here,
    // and the dialog stays open because accept() was not reached.
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { okClick(); }); });
    resize(640, 600);
}

void TSetupOptions::FxBeforeOpen()
{
    // The options are read again before the copy is taken, so the dialog starts from what is
    // stored and not from an earlier state in memory.
    ReadOptions(secUser.User_id, 0);
    const TSetupDataRec o = SetupData();
    // The leading :: matters: without it the name would mean QWidget::isRightToLeft(), the present
    // direction of this dialog, instead of the application's language setting.
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);

    // Both device lists are cleared first, so loading a second time does not double the entries.
    cbPrinter->clear();
    cbPrinter->addItems(QPrinterInfo::availablePrinterNames());
    cbScanner->clear();
    // Listing the scanners may fail, and that must not keep the user from the other options. On an
    // exception the list keeps what it has so far, which may be nothing, and loading goes on.
    try {
        const QList<ScannerDevice> devices = saneDevices();
        for (const ScannerDevice &d : devices) {
            // The text is for reading, the item data is the bare device name. Saving and finding
            // go through the data, so a changed description does not lose the selection.
            cbScanner->addItem(d.description.isEmpty() ? d.name : d.name + QStringLiteral(" — ") + d.description, d.name);
        }
    } catch (...) {
    }
    IniFile ini(ConfigFile());
    // The stored position is the fallback and is limited to the entries present: with 3 printers a
    // stored 5 becomes 2, and with none the upper limit is -1, which selects nothing. The stored
    // name is tried next and wins if found, because positions shift when printers are added or
    // removed.
    cbPrinter->setCurrentIndex(qBound(-1, ini.readInteger(IniSection, QStringLiteral("DPrinterIndex"), -1), cbPrinter->count() - 1));
    const QString printer = ini.readString(IniSection, QStringLiteral("DPrinter"));
    if (!printer.isEmpty() && cbPrinter->findText(printer) >= 0)
        cbPrinter->setCurrentIndex(cbPrinter->findText(printer));
    // The same order for the scanner: position first, then the name, here looked up in the item
    // data.
    cbScanner->setCurrentIndex(qBound(-1, ini.readInteger(IniSection, QStringLiteral("ScannerIndex"), -1), cbScanner->count() - 1));
    const QString scanner = ini.readString(IniSection, QStringLiteral("Scanner"));
    if (!scanner.isEmpty() && cbScanner->findData(scanner) >= 0)
        cbScanner->setCurrentIndex(cbScanner->findData(scanner));

    xAllowMailSender->setChecked(o.AllowMailSender);
    xAutoMail->setChecked(o.Mail.Automatic);
    edtFrom->setText(o.Mail.SenderAdress);
    edtHost->setText(o.Mail.Host);
    edtPort->setText(QString::number(o.Mail.Port));
    edtPassword->clear();
    edtBCC->setText(o.Mail.BCC);
    edtCC->setText(o.Mail.CC);
    edtSendTime->setText(o.Mail.sendTime);
    edtAbsenceDay->setText(QString::number(o.Mail.AbsenceDay));
    xSendAutoToManager->setChecked(o.Mail.SendAutoToManager);
    // A day that is not in the list, such as 0, gives index -1 and leaves the box without a
    // selection. okClick then reads an empty text and gets 0 again.
    cbDayNumber->setCurrentIndex(cbDayNumber->findText(QString::number(o.Mail.DayNumber)));
    xPrevMonthReport->setChecked(o.Mail.SendPrevMonthReport);

    // Shows a stored table and selects its key and name fields. An id of 0 or less means no table
    // is set: the id and the caption are shown and the field lists are left alone.
    const auto loadTable = [](int id, const QString &table, Tx11EditButton *edit, Tx11Label *label,
                              Tx11FixedDropList *key, Tx11FixedDropList *name, const QString &keyValue,
                              const QString &nameValue) {
        edit->setText(QString::number(id));
        label->setCaption(table);
        if (id <= 0)
            return;
        // Local copies, because the call takes the id and the name as variables it can change.
        // Nothing it puts there is used here. The stored fields are selected only after it has
        // succeeded, since both lists are handed to it.
        int tableId = id;
        QString tableName = table;
        if (SelectGetTableFieldAsLsit_(tableId, key, name, tableName, false)) {
            key->SetData(keyValue);
            name->SetData(nameValue);
        }
    };
    loadTable(o.Dept_Table_Id, o.Dept_Table, edtDeptTable, lblDeptTable, lsDeptKey, lsDeptName, o.Dept_Field_Key,
              o.Dept_Field_Name);
    loadTable(o.Emp_Table_Id, o.Emp_Table, edtEmpTable, lblEmpTable, lsEmpKey, lsEmpName, o.Emp_Field_Key,
              o.Emp_Field_Name);

    xEachDeptSerial->setChecked(o.Each_dept_has_separate_Order);
    xEachTreatTypeSerial->setChecked(o.Each_treatment_type_has_a_separate_arrangement);
    xDisallowEditID->setChecked(o.Disallow_edit_treatment_ID);

    const QString classesSql = QStringLiteral("Select * From Classes order by Class_name");
    // The lists have to be filled before SetData below can find the stored class in them. Both
    // show the same classes, sorted by name.
    for (Tx11FixedDropList *l : {lsEmpClass, lsDeptClass})
        FillListData(l, classesSql, QStringLiteral("Class_id"), QStringLiteral("Class_name"),
                     QStringLiteral("Class_name"), false, true);
    // The lists hold their values as text, so the numeric id is converted first; okClick converts
    // it back with toInt().
    lsEmpClass->SetData(QString::number(o.EmployeeClass_Id));
    lsDeptClass->SetData(QString::number(o.DepartmentClass_Id));

    // These lists got their fixed values in the constructor and need no filling here. The saved
    // option holds the value itself, for example "Treatment_Date".
    lsPart1->SetData(o.TreatPart1);
    lsPart2->SetData(o.TreatPart2);
    lsPart3->SetData(o.TreatPart3);
    xCustomSerial->setChecked(o.UseCustomSerial);
    edtDigits1->setText(QString::number(o.TreatPart1Digits));
    edtDigits2->setText(QString::number(o.TreatPart2Digits));
    edtDigits3->setText(QString::number(o.TreatPart3Digits));
    xUseHijri->setChecked(o.UseHijri);
    lsSeparator->SetData(o.TreatSerialSepartor);
}

// Lets the user pick the table for departments or employees. The id goes in as the present choice
// and comes out as the new one, together with the table's name. If the call returns false, the id
// field and the label keep what they show. Nothing is stored until okClick.
void TSetupOptions::chooseTable(bool department)
{
    Tx11EditButton *edit = department ? edtDeptTable : edtEmpTable;
    int id = int(edit->AsInteger());
    QString name;
    if (SelectGetTableFieldAsLsit_(id, department ? lsDeptKey : lsEmpKey, department ? lsDeptName : lsEmpName, name, true)) {
        edit->setText(QString::number(id));
        (department ? lblDeptTable : lblEmpTable)->setCaption(name);
    }
}

// Saves in three steps: the devices to this computer's ini, the mail password by its own call, and
// the other options as one record. The dialog closes only when the password was not refused and
// the record was stored completely; otherwise it stays open and an error tells what was saved and
// what was not.
void TSetupOptions::okClick()
{
    // Every value that must convert is checked before anything is written.
    const int digits1 = requireInteger(edtDigits1, QStringLiteral("عدد الخانات"), QStringLiteral("Digits No"));
    const int digits2 = requireInteger(edtDigits2, QStringLiteral("عدد الخانات"), QStringLiteral("Digits No"));
    const int digits3 = requireInteger(edtDigits3, QStringLiteral("عدد الخانات"), QStringLiteral("Digits No"));

    // The devices belong to this computer, so they go to the local ini and do not depend on the
    // user's rights. They are written before anything can be refused, which is why unsavedText
    // always lists them as saved.
    IniFile ini(ConfigFile());
    ini.writeString(IniSection, QStringLiteral("DPrinter"), cbPrinter->currentText().trimmed());
    ini.writeInteger(IniSection, QStringLiteral("DPrinterIndex"), cbPrinter->currentIndex());
    // The bare device name from the item data is stored, the same value FxBeforeOpen searches for.
    // With no scanner selected the data is empty, and so is the stored name.
    ini.writeString(IniSection, QStringLiteral("Scanner"), cbScanner->currentData().toString().trimmed());
    ini.writeInteger(IniSection, QStringLiteral("ScannerIndex"), cbScanner->currentIndex());

    // A refused password is reported with the options below; the others are still saved.
    QList<OptionsSaveResult::Refusal> refused;
    QStringList stored;
    // Taken exactly as typed, without trimming, since spaces may be part of a password. An empty
    // field skips the whole step and leaves the stored one as it is.
    const QString password = edtPassword->text();
    if (!password.isEmpty()) {
        QString error;
        if (SetMailPassword(password, &error)) {
            stored << QStringLiteral("Mail.SenderPassword");
            edtPassword->clear(); // stored: never shown again
        } else {
            // Kept under the same option name that the constructor registered for the field, so
            // the message shows its caption.
            refused.append({QStringLiteral("Mail.SenderPassword"), error});
        }
    }

    // Starts from a copy of the current record, so members that this dialog does not set go back
    // unchanged.
    TSetupDataRec o = SetupData();
    o.AllowMailSender = xAllowMailSender->isChecked();
    o.Mail.Automatic = xAutoMail->isChecked();
    o.Mail.SenderAdress = edtFrom->text();
    o.Mail.BCC = edtBCC->text();
    o.Mail.CC = edtCC->text();
    o.Mail.Host = edtHost->text();
    o.Mail.Port = edtPort->text().trimmed().toInt();
    o.Mail.AbsenceDay = edtAbsenceDay->text().trimmed().toInt();
    o.Mail.sendTime = edtSendTime->text();
    o.Mail.SendAutoToManager = xSendAutoToManager->isChecked();
    o.Mail.DayNumber = cbDayNumber->currentText().toInt();
    o.Mail.SendPrevMonthReport = xPrevMonthReport->isChecked();

    o.Dept_Table_Id = int(edtDeptTable->AsInteger());
    // With no table chosen, only the id is changed. The previous table and field names stay in the
    // record, as the label and lists then hold no choice to take them from.
    if (o.Dept_Table_Id > 0) {
        o.Dept_Table = lblDeptTable->caption();
        o.Dept_Field_Key = selectedValue(lsDeptKey);
        o.Dept_Field_Name = selectedValue(lsDeptName);
    }
    o.Emp_Table_Id = int(edtEmpTable->AsInteger());
    if (o.Emp_Table_Id > 0) {
        o.Emp_Table = lblEmpTable->caption();
        o.Emp_Field_Key = selectedValue(lsEmpKey);
        o.Emp_Field_Name = selectedValue(lsEmpName);
    }
    o.Each_dept_has_separate_Order = xEachDeptSerial->isChecked();
    o.Each_treatment_type_has_a_separate_arrangement = xEachTreatTypeSerial->isChecked();
    o.Disallow_edit_treatment_ID = xDisallowEditID->isChecked();
    // The class id comes from the value behind the selection and the class name from the text
    // shown. Without a selection the id becomes 0.
    o.EmployeeClass_Id = selectedValue(lsEmpClass).toInt();
    o.DepartmentClass_Id = selectedValue(lsDeptClass).toInt();
    o.EmployeeClass_Name = lsEmpClass->currentText();
    o.DepartmentClass_Name = lsDeptClass->currentText();
    o.TreatPart1 = selectedValue(lsPart1);
    o.TreatPart2 = selectedValue(lsPart2);
    o.TreatPart3 = selectedValue(lsPart3);
    o.UseCustomSerial = xCustomSerial->isChecked();
    // Uses the numbers converted at the top instead of reading the fields again, so nothing can
    // fail halfway through the record.
    o.TreatPart1Digits = digits1;
    o.TreatPart2Digits = digits2;
    o.TreatPart3Digits = digits3;
    o.UseHijri = xUseHijri->isChecked();
    o.TreatSerialSepartor = selectedValue(lsSeparator);
    // SaveSetupData is given no record, so the edited copy has to become the current one before
    // the call.
    setSetupData(o);
    const OptionsSaveResult saved = SaveSetupData(secUser.User_id, 0);
    // Both must hold: a refused password is not part of the result of SaveSetupData and would
    // otherwise be lost when the dialog closes.
    if (refused.isEmpty() && saved.complete()) {
        accept();
        return;
    }
    // Not everything was stored: what is in memory becomes what is stored again, while the
    // dialog keeps what the user typed for another try (or Cancel).
    ReadOptions(secUser.User_id, 0);
    // Nothing is added to a failure that was already reported; the exception only ends the click
    // and leaves the dialog open.
    if (saved.failed)
        throw EAbort(); // the reason has been shown
    // The password's outcome comes first in both lists, followed by the other options. unsavedText
    // keeps this order.
    refused += saved.refused;
    stored += saved.stored;
    RaiseError(unsavedText(refused, stored));
}

// Registers the caption under which an option is reported. The name is stored in upper case and
// optionCaption looks it up the same way, so case does not matter. Registering a name twice keeps
// the later caption.
void TSetupOptions::showsOption(const char *option, const QString &caption)
{
    // Trimming comes first, because a space after the colon would hide it from the loop. The
    // second trim removes the space before it: "Department Table :" becomes "Department Table",
    // which reads well inside a list.
    QString text = caption.trimmed();
    while (text.endsWith(u':'))
        text.chop(1);
    m_captions.insert(QString::fromLatin1(option).toUpper(), text.trimmed());
}

QString TSetupOptions::optionCaption(const QString &option) const
{
    // An option without a registered caption is shown under its own name, so a refusal is never
    // left out of the message.
    return m_captions.value(option.trimmed().toUpper(), option);
}

// Builds the message for a save that was not complete: one paragraph for each reason with the
// options it concerns, then a last one with what was saved. It expects the ini to be written
// already, because it reports the devices as saved without checking.
QString TSetupOptions::unsavedText(const QList<OptionsSaveResult::Refusal> &refused, const QStringList &stored) const
{
    const QString comma = BiStr(QStringLiteral("، "), QStringLiteral(", "));
    // Turns option names into captions and drops repeats, keeping the order of first appearance.
    // Dept_Table_Id and Dept_Table both give "Department Table", which is printed once.
    const auto captions = [this, &comma](const QStringList &options) {
        QStringList out;
        for (const QString &o : options)
            if (const QString c = optionCaption(o); !out.contains(c))
                out << c;
        return out.join(comma);
    };
    // One paragraph per reason, in the order met: a missing right is named as the account
    // editor names it; another refusal keeps the server's text.
    QStringList reasons;
    // Runs parallel to reasons: options[i] holds the names refused for reasons[i], so the two must
    // grow together.
    QList<QStringList> options;
    for (const OptionsSaveResult::Refusal &r : refused) {
        // The tests run in order and the first match decides, so the refusal for this screen is
        // tried before the general missing right. Grouping goes by the final text, so different
        // server errors that lead to the same sentence share a paragraph.
        const QString reason =
            Server::isSetupOptionsRefusal(r.error)
                ? BiStr(QStringLiteral("حفظها يتطلب صلاحية التعديل في شاشة \"اعدادات عامة\"، وحسابك لا يملكها."),
                        QStringLiteral("Saving them needs the Edit right of the screen \"Setup options\", which your account does not hold."))
            : Server::isNoPermissionText(r.error)
                ? BiStr(QStringLiteral("حفظها يتطلب صلاحية \"تعديل الصلاحيات\"، وحسابك لا يملكها."),
                        QStringLiteral("Saving them needs the right \"Edit permissions\", which your account does not hold."))
                : r.error;
        // A known reason gets the option added to its group, a new one opens a group. Refusals A
        // for x, B for y and C for x give the reasons x, y and the groups A, C and B.
        const int i = reasons.indexOf(reason);
        if (i < 0) {
            reasons << reason;
            options << QStringList{r.name};
        } else {
            options[i] << r.name;
        }
    }
    QStringList paragraphs;
    for (int i = 0; i < reasons.size(); ++i)
        paragraphs << BiStr(QStringLiteral("لم يتم حفظ هذه الخيارات: %1."), QStringLiteral("These options were not saved: %1."))
                              .arg(captions(options[i]))
                          + u'\n' + reasons[i];
    const QString machine = BiStr(QStringLiteral("الطابعة والماسح الضوئي لهذا الجهاز"),
                                  QStringLiteral("this computer's printer and scanner"));
    // The devices close the list of saved items. If nothing else was stored they stand alone,
    // which avoids a leading comma.
    paragraphs << BiStr(QStringLiteral("تم حفظ: %1."), QStringLiteral("Saved: %1."))
                      .arg(stored.isEmpty() ? machine : captions(stored) + comma + machine);
    return paragraphs.join(QStringLiteral("\n\n"));
}

// Checks the right, loads the dialog and runs it. The result of execModal is not used, because
// okClick has already saved by the time the dialog closes with OK.
void ShowSetupOptions()
{
    // Comes before the dialog is created, so that without the right no options are read and no
    // devices are listed.
    requireScreenRight(QStringLiteral("Setup_Options"));
    TSetupOptions dialog;
    // Must be called here, as the constructor leaves the fields without the stored settings.
    dialog.FxBeforeOpen();
    execModal(&dialog, QDialog::Rejected, QStringLiteral("Setup options: closed (no display)"));
}
