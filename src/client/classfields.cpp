// Custom-field editors and the class-field value string.
#include "client/classfields.h"

#include "client/datamodule.h"
#include "core/errors.h"
#include "core/language.h"
#include "data/dataset.h"
#include "ui/msgdialogs.h"
#include "ui/tx11choice.h"
#include "ui/tx11edits.h"
#include "ui/tx11label.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QValidator>

namespace {

// Builds a label and an editor for the fields of a class and collects the editors back into one
// "id;value" string. CreateClassControls reads the field rows from the "ClassData" provider and
// gives its editors a key such as "12;0+Subject" under this property. UpdateClassNormalDataString
// later walks the same container, takes the id from the key and picks the way to read the value
// from the widget's type. The functions for employees and departments combine these two with
// clearing the box and with the server calls. Separators are refused while typing and checked once
// more when collecting.
const char *const KeyProperty = "Hint";
const char *const StoredProperty = "storedValue"; // a value list's value as stored

// Refuses "|" and ";" as they are typed or pasted, and says why.
class SeparatorValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Invalid, not Intermediate, makes the line edit drop the change and emit inputRejected, which
    // guardSeparators answers. Text set by code is not held back by a validator, hence the second
    // check in UpdateClassNormalDataString.
    State validate(QString &input, int &) const override
    {
        return classValueAllowed(input) ? Acceptable : Invalid;
    }
};

void guardSeparators(QLineEdit *edit)
{
    // The edit is the validator's parent, so the two are destroyed together.
    edit->setValidator(new SeparatorValidator(edit));
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit] {
        // Other rejections (an integer edit's letters) have their own reason.
        if (edit->property("separatorGuard").toBool())
            ShowMsg(classValueSeparatorMessage(), edit);
    });
    edit->setProperty("separatorGuard", true);
}

TdocAdminClient &admin()
{
    // DM is tested as well, because CreateClassControls uses DM->TdocAdmin right after this call.
    if (!docAdmin || !DM)
        throw AppError(QStringLiteral("Not connected to the server."));
    return *docAdmin;
}

QWidget *container(QScrollArea *box)
{
    // Made once and then reused: clearClassControls deletes the children of the container, not the
    // container.
    if (!box->widget()) {
        auto *w = new QWidget;
        w->setObjectName(QStringLiteral("ClassFields"));
        box->setWidget(w);
        // The editors are placed by fixed geometry and CreateClassControls sets the container's
        // size itself, so the scroll area must not resize it.
        box->setWidgetResizable(false);
    }
    return box->widget();
}

// "12;0+Subject" gives 12. A widget without a key, such as a label, gives 0, which the collecting
// loop skips.
int fieldIdOf(const QObject *editor)
{
    const QString key = editor->property(KeyProperty).toString();
    const int semi = key.indexOf(u';');
    return semi > 0 ? key.left(semi).toInt() : 0;
}

// The value text an editor gives, empty when it gives no item; nullopt for no editor.
std::optional<QString> editorValue(const QObject *o)
{
    // A check box has a value in both states, so an unchecked one gives an item with "False"
    // rather than no item.
    if (auto *c = qobject_cast<const Tx11CheckBox *>(o))
        return c->checked() ? QStringLiteral("True") : QStringLiteral("False");
    if (auto *t = qobject_cast<const Tx11TimeEdit *>(o)) {
        const QString v = t->text().trimmed();
        // "00:00" counts as no time entered, so midnight is not stored as a value.
        return v == u"00:00" ? QString() : v;
    }
    if (auto *e = qobject_cast<const QLineEdit *>(o)) {
        // An empty date editor still returns the slashes of its mask. What is left without slashes
        // and blanks shows whether a digit was typed; if so, the text is returned with its
        // slashes.
        if (!e->inputMask().isEmpty()) {
            QString digits = e->text();
            digits.remove(u'/').remove(u' ');
            return digits.isEmpty() ? QString() : e->text();
        }
        return e->text();
    }
    if (auto *cb = qobject_cast<const QComboBox *>(o)) {
        // The entries show without their row numbers; what is stored keeps them.
        const QString text = cb->currentText();
        // Text that still reads as the stored value does is returned in its stored form:
        // "1.Normal" shows as "Normal" and goes back as "1.Normal", even if the list no longer has
        // that entry.
        const QString stored = cb->property(StoredProperty).toString();
        if (text == classValueForDisplay(cftValueList, stored))
            return stored;
        // Another entry gives its full text from the item data; text that matches no entry is
        // returned as typed.
        const int entry = cb->findText(text, Qt::MatchExactly);
        return entry >= 0 ? cb->itemData(entry).toString() : text;
    }
    return std::nullopt;
}

} // namespace

int ClassFieldLayout::labelLeft(int boxWidth)
{
    // For a box 400 wide, right to left, the label starts at 400 - 20 - 121 = 259 and the editor
    // at 128, ending at 249, ten pixels before the label. Left to right they start at 5 and 131.
    return isRightToLeft() ? boxWidth - 20 - ColumnWidth : 5;
}

int ClassFieldLayout::editorLeft(int boxWidth)
{
    return isRightToLeft() ? boxWidth - 20 - ColumnWidth - 10 - ColumnWidth : ColumnWidth + 5 + 5;
}

QString classValueForDisplay(int dataType, const QString &stored)
{
    if (dataType == cftCheckBox) {
        if (stored == u"True")
            return BiStr(QStringLiteral("نعم"), QStringLiteral("Yes"));
        if (stored == u"False")
            return BiStr(QStringLiteral("لا"), QStringLiteral("No"));
    } else if (dataType == cftValueList) {
        // The lookahead keeps decimal numbers whole: "1.Normal" loses its "1.", but "1.5" stays as
        // it is. The length test below keeps an entry such as "3.", which would otherwise show as
        // empty.
        static const QRegularExpression numbered(QStringLiteral("^\\s*\\d+\\.(?!\\d)"));
        const auto m = numbered.match(stored);
        if (m.hasMatch() && m.capturedLength() < stored.size())
            return stored.mid(m.capturedLength());
    }
    return stored;
}

QString classValueSeparatorMessage()
{
    return BiStr(QStringLiteral("لا يمكن أن تحتوي قيمة الحقل على الرمزين \"|\" أو \";\"."),
                 QStringLiteral("A field value cannot contain \"|\" or \";\"."));
}

bool classValueAllowed(const QString &text)
{
    return !text.contains(u'|') && !text.contains(u';');
}

// Ids are compared as text and the first match wins. In "12;Invoice|14;True" field 14 gives
// "True". A second ";" in an item ends the value, so "12;a;b" gives "a".
QString GetFieldData(int Field_ID, const QString &sCalssData)
{
    const QString id = QString::number(Field_ID);
    const QStringList items = sCalssData.split(u'|');
    for (const QString &item : items) {
        const int semi = item.indexOf(u';');
        if (semi < 0 || item.left(semi) != id)
            continue;
        const int end = item.indexOf(u';', semi + 1);
        return item.mid(semi + 1, end < 0 ? -1 : end - semi - 1);
    }
    return QString();
}

void FillValueList(QComboBox *ACombo, const QString &ListValues)
{
    const QStringList parts = ListValues.split(u'|');
    for (const QString &p : parts) {
        const QString t = p.trimmed();
        if (!t.isEmpty())
            ACombo->addItem(t);
    }
}

void CreateClassControls(QObject *owner, QScrollArea *ScrllBox, const QString &sClassData, const QString &ClassCaption)
{
    using namespace ClassFieldLayout;
    bool isNumber = false;
    const int classId = ClassCaption.trimmed().toInt(&isNumber);
    // Raised before the server is asked or a widget is made.
    if (!isNumber)
        throw AppError(QStringLiteral("Not a class id: %1").arg(ClassCaption));
    TdocAdminClient &server = admin();
    DataSet db(owner);
    db.setRemoteServer(&DM->TdocAdmin);
    db.setProviderName(QStringLiteral("ClassData"));
    // The provider receives a comparison such as "=12", and must have it before the dataset opens.
    server.SetProviderParams(QStringLiteral("ClassData"), QStringLiteral("=") + QString::number(classId));

    ScrllBox->setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    QWidget *box = container(ScrllBox);
    const int width = ScrllBox->width();
    const int lLeft = labelLeft(width), eLeft = editorLeft(width);

    db.open();
    int i = 0;
    for (db.first(); !db.eof(); db.next(), ++i) {
        const int type = db.fieldByName(u"Data_type")->asInteger();
        const QString name = db.fieldByName(u"Field_name")->asString();
        const int fieldId = db.fieldByName(u"Field_id")->asInteger();
        const QString stored = GetFieldData(fieldId, sClassData);
        const int top = RowHeight * i;
        // Only types 0 to 6 pass, and the switch below has a case for each of them, so editor is
        // set when it is used after the switch. The loop still counts a skipped field, which
        // leaves its row blank.
        if (type < cftText || type > cftAutoinc)
            continue;

        auto *label = new Tx11Label(box);
        label->setTransparent(true);
        label->SetCaptionA(name);
        label->SetCaptionE(name);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setGeometry(lLeft, top, ColumnWidth, 21);
        label->show();

        QWidget *editor = nullptr;
        switch (type) {
        case cftText:
        case cftNumber: {
            auto *e = new Tx11Edit(box);
            if (type == cftNumber)
                e->setDataEntry(DeInteger);
            else
                guardSeparators(e);
            e->setText(stored);
            editor = e;
            break;
        }
        case cftDate: {
            auto *e = new QLineEdit(box);
            // The mask also tells editorValue that this line edit holds a date.
            e->setInputMask(QStringLiteral("00/00/9999;_"));
            e->setStyleSheet(QStringLiteral("background:white"));
            e->setText(stored);
            editor = e;
            break;
        }
        case cftTime: {
            auto *e = new Tx11TimeEdit(box);
            e->setText(stored);
            editor = e;
            break;
        }
        case cftCheckBox: {
            auto *c = new Tx11CheckBox(box);
            c->SetChecked(stored == u"True");
            editor = c;
            break;
        }
        case cftValueList: {
            auto *cb = new QComboBox(box);
            cb->setEditable(true);
            cb->setInsertPolicy(QComboBox::NoInsert);
            QString entries;
            const QVariant listId = db.fieldByName(u"List_id")->value();
            // A field without a list keeps an empty combo box that still takes typed text.
            if (!listId.isNull())
                server.GetList(listId.toInt(), entries);
            FillValueList(cb, entries);
            for (int e = 0; e < cb->count(); ++e) {
                // The full entry is copied to the item data before the shown text replaces it:
                // "1.Normal" stays as data while "Normal" is displayed.
                cb->setItemData(e, cb->itemText(e));
                cb->setItemText(e, classValueForDisplay(cftValueList, cb->itemText(e)));
            }
            cb->setProperty(StoredProperty, stored);
            // A combo box selects its first entry as soon as it is filled. That is undone here, so
            // a field without a value starts empty.
            cb->setCurrentIndex(-1);
            cb->setEditText(classValueForDisplay(cftValueList, stored));
            guardSeparators(cb->lineEdit());
            editor = cb;
            break;
        }
        case cftAutoinc: {
            auto *e = new Tx11Edit(box);
            e->setDataEntry(DeInteger);
            // A number already stored is fixed. For a new one the server proposes the next number
            // and decides through canModify whether it may be changed.
            if (!stored.isEmpty()) {
                e->setText(stored);
                e->setReadOnly(true);
            } else {
                bool canModify = false;
                e->setText(server.GetNextClassField_ID(classId, fieldId, canModify));
                e->setReadOnly(!canModify);
            }
            editor = e;
            break;
        }
        }
        // fieldIdOf reads the part before ";", and the search panel reads the type between ";" and
        // "+".
        editor->setProperty(KeyProperty, QStringLiteral("%1;%2+%3").arg(fieldId).arg(type).arg(name));
        editor->setLayoutDirection(ScrllBox->layoutDirection());
        // The check box is 17 high and starts 4 lower, so it ends at the same height as the other
        // editors: 4 + 17 = 21.
        editor->setGeometry(eLeft, type == cftCheckBox ? top + 4 : top, ColumnWidth, type == cftCheckBox ? 17 : 21);
        editor->show();
    }
    db.close();
    // As wide as the box shows beside its vertical bar, or as the controls reach when they reach
    // further, so it scrolls sideways in neither direction when they fit.
    const int shown = width - 2 * ScrllBox->frameWidth() - ScrllBox->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    box->resize(qMax(shown, qMax(lLeft, eLeft) + ColumnWidth + 5), qMax(1, RowHeight * i + 4));
}

QString UpdateClassNormalDataString(QScrollArea *ScrollBox1)
{
    QString result;
    if (!ScrollBox1 || !ScrollBox1->widget())
        return result;
    const auto children = ScrollBox1->widget()->children();
    for (QObject *o : children) {
        const std::optional<QString> value = editorValue(o);
        const int id = fieldIdOf(o);
        if (!value || id == 0 || value->isEmpty())
            continue;
        // One bad value stops the collecting with an error, so no partial string reaches a caller.
        if (!classValueAllowed(*value))
            RaiseError(classValueSeparatorMessage(), o);
        if (!result.isEmpty())
            result += u'|';
        result += QString::number(id) + u';' + *value;
    }
    return result;
}

QString UpdateClassDataString(QScrollArea *ScrollBox1)
{
    return UpdateClassNormalDataString(ScrollBox1);
}

void UpdateEmpDeptClassDataString(QScrollArea *ScrollBox1, Currency Emp_ID, Currency Dept_ID, int Class_ID)
{
    if (Class_ID <= 0)
        return;
    // Collected before the server is asked for, so a refused value ends the call with nothing
    // saved.
    const QString data = UpdateClassNormalDataString(ScrollBox1);
    TdocAdminClient &server = admin();
    if (!server.UpdateEmpDeptClassFieldsData(Dept_ID, Emp_ID, data, secUser.User_id))
        ShowMsg(server.ErrorMessage());
}

void clearClassControls(QScrollArea *ScrollBox1)
{
    if (!ScrollBox1 || !ScrollBox1->widget())
        return;
    // A copy of the list: deleting a child removes it from the container's own list, which must
    // not change under the loop.
    const auto children = ScrollBox1->widget()->children();
    for (QObject *o : children)
        if (o->isWidgetType())
            delete o;
}

void AfterScroll_(QObject *owner, QScrollArea *ScrollBox1, Currency Emp_ID, Currency Dept_ID, int Class_ID)
{
    try {
        // Cleared before anything can fail, so after an error the box does not show the values of
        // the previous employee or department.
        clearClassControls(ScrollBox1);
        if (Class_ID <= 0)
            return;
        QString data;
        admin().GetClassFieldsData(Currency(), Currency(), Currency(), Dept_ID, Emp_ID, data);
        CreateClassControls(owner, ScrollBox1, data, QString::number(Class_ID));
    } catch (...) {
    }
}

void Class_idChange_(QObject *owner, QScrollArea *ScrollBox1, Currency Emp_ID, Currency Dept_ID, int Class_ID)
{
    // The ids are not needed: the editors are built from an empty value string, not from saved
    // data.
    Q_UNUSED(Emp_ID);
    Q_UNUSED(Dept_ID);
    clearClassControls(ScrollBox1);
    if (Class_ID != 0)
        CreateClassControls(owner, ScrollBox1, QString(), QString::number(Class_ID));
}
