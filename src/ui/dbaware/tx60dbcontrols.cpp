// Data-bound controls of the T60 family.
#include "ui/dbaware/tx60dbcontrols.h"

#include "core/errors.h"
#include "core/values.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/t11controls.h"
#include "ui/t60.h"
#include "ui/tx11buttons.h"

#include <QEvent>
#include <QKeyEvent>

// ---------------------------------------------------------------- edit

Tx60DBEdit::Tx60DBEdit(QWidget *parent) : Tx60Edit(parent), m_field(new LineEditField(this)) {}

void Tx60DBEdit::setDataSource(DataSource *source)
{
    m_field->link().setDataSource(source);
    m_field->showField();
}

void Tx60DBEdit::setDataField(const QString &name)
{
    m_field->link().setFieldName(name);
    m_field->showField();
}

// Both names are kept, but only the one for the language in force is bound at once; the other
// waits until SetBiDiMode picks it up.
void Tx60DBEdit::set_DataField_a(const QString &name)
{
    m_fieldA = name;
    if (isArabic(this))
        setDataField(name);
}

void Tx60DBEdit::set_DataField_e(const QString &name)
{
    m_fieldE = name;
    if (!isArabic(this))
        setDataField(name);
}

// The alignment is set on the Field object itself, so it has to be in place before the edit takes
// it over on the last line. With no field bound, only that last step runs.
void Tx60DBEdit::alignField()
{
    if (Field *f = field())
        f->setAlignment(isArabic(this) ? Qt::AlignRight : Qt::AlignLeft);
    m_field->applyFieldAlignment();
}

void Tx60DBEdit::SetBiDiMode()
{
    // Errors here (no dataset, a name it lacks) leave the edit as it was.
    try {
        const QString name = isArabic(this) ? m_fieldA : m_fieldE;
        // A language without a field name keeps the present binding, and the edit is only
        // realigned.
        if (!IsEmpty(name))
            setDataField(name);
        alignField();
    } catch (const std::exception &) {
    }
}

void Tx60DBEdit::changeEvent(QEvent *event)
{
    Tx60Edit::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        SetBiDiMode();
}

void Tx60DBEdit::focusInEvent(QFocusEvent *event)
{
    Tx60Edit::focusInEvent(event);
    // A failed alignment is swallowed so that focusIn below still runs.
    try {
        alignField();
    } catch (const std::exception &) {
    }
    m_field->focusIn();
}

void Tx60DBEdit::focusOutEvent(QFocusEvent *event)
{
    Tx60Edit::focusOutEvent(event);
    m_field->focusOut();
}

void Tx60DBEdit::keyPressEvent(QKeyEvent *event)
{
    // Plain Escape is consumed only when the field made use of it; otherwise it goes on to the
    // base class and its usual handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_field->escape())
        return;
    Tx60Edit::keyPressEvent(event);
}

// ---------------------------------------------------------------- check box

Tx60DBCheckBox::Tx60DBCheckBox(QWidget *parent)
    : Tx60CheckBox(parent), m_field(this, [this] { return isChecked(); },
                                    [this](bool on) {
                                        // Showing the field's value must not send the box's
                                        // signals, or listeners would take a move to another
                                        // record for a click.
                                        const QSignalBlocker block(this);
                                        setChecked(on);
                                    })
{
}

// Qt calls this for a click or key press, not for setChecked, so values coming from the field do
// not pass through here. toggled() follows the base call because the isChecked callback gives the
// new state only then.
void Tx60DBCheckBox::nextCheckState()
{
    // The box changes only when its dataset could be put into edit mode.
    if (!m_field.beginToggle())
        return;
    Tx60CheckBox::nextCheckState();
    m_field.toggled();
}

void Tx60DBCheckBox::focusOutEvent(QFocusEvent *event)
{
    Tx60CheckBox::focusOutEvent(event);
    m_field.focusOut();
}

// ---------------------------------------------------------------- data-bound lookup combo

Tx60DBFixedLookupCombo::Tx60DBFixedLookupCombo(QWidget *parent) : Tx60CustomLookupCombo(parent)
{
    setLimitToList(true);
    m_link.onDataChange = [this] { FieldDataChange(); };
    m_link.onActiveChange = [this] { FieldDataChange(); };
    // A fill adds its items one by one and only the first one changes the text: every item
    // counts, so that the user's first choice after a fill is not taken for the fill.
    const auto counted = [this] { m_lastCount = count(); };
    // Example: three items go into an empty combo. The first changes the text while m_lastCount is
    // still behind, so Change sees a fill; the slot then brings the count to 3, and the user's
    // next choice finds 3 == 3. Only the model present at construction is followed.
    connect(model(), &QAbstractItemModel::rowsInserted, this, counted);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, counted);
    connect(model(), &QAbstractItemModel::modelReset, this, counted);
}

void Tx60DBFixedLookupCombo::set_DataSource(DataSource *source)
{
    m_link.setDataSource(source);
    FieldDataChange();
}

void Tx60DBFixedLookupCombo::set_DataField(const QString &name)
{
    m_link.setFieldName(name);
    FieldDataChange();
}

void Tx60DBFixedLookupCombo::FieldDataChange()
{
    Field *f = m_link.field();
    // m_updating is handed to writeListData in Change; while it is set, the field's notice of that
    // same write is ignored.
    if (m_updating || !f)
        return;
    // A null Boolean is shown as false.
    if (f->dataType() == FieldType::Boolean)
        SetData(T60::BoolToStr(!f->isNull() && f->asBoolean()));
    else
        SetData(f->asString());
}

void Tx60DBFixedLookupCombo::Change()
{
    if (m_programmatic)
        return;
    if (count() != m_lastCount) {
        // The items were filled or cleared, which is no choice of the user's: show the field.
        m_lastCount = count();
        FieldDataChange();
        return;
    }
    Tx60CustomLookupCombo::Change();
    if (!m_link.field())
        return;
    // The lambda reads a value as a Boolean: "True" and "TRUE" give true, anything else, "1"
    // included, gives false.
    const bool written = writeListData(m_link, m_updating, GetData(), [](const QString &text) {
        return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    });
    // When the write did not go through, the combo returns to what the field holds.
    if (!written)
        FieldDataChange();
}

// ---------------------------------------------------------------- combo that fills itself

Tx60ADOLookupCombo::Tx60ADOLookupCombo(QWidget *parent) : Tx60DBFixedLookupCombo(parent)
{
    // Replaces the base class's handler: the list is filled first, so that the field's value can
    // be found among its items.
    m_link.onActiveChange = [this] {
        Requery();
        FieldDataChange();
    };
    auto paramChanged = [this] { ParamDataChange(); };
    m_paramLink.onDataChange = paramChanged;
    m_paramLink.onEditingChange = paramChanged;
    m_paramLink.onUpdateData = paramChanged;
}

Tx60ADOLookupCombo::~Tx60ADOLookupCombo()
{
    // m_filter and m_onFilter are declared after m_paramLink and so destroyed before it; a late
    // notice from the link would otherwise run FillDataList on dead members.
    m_paramLink.onDataChange = nullptr;
    m_paramLink.onEditingChange = nullptr;
    m_paramLink.onUpdateData = nullptr;
}

void Tx60ADOLookupCombo::set_ParamField(const QString &name)
{
    m_paramLink.setFieldName(name);
}

void Tx60ADOLookupCombo::set_ParamSource(DataSource *source)
{
    m_paramLink.setDataSource(source);
}

// Works in two stages: the filter and the matching rows are gathered first, and the combo is
// touched only once that has succeeded. A closed list dataset or a read error therefore leaves the
// old items standing.
void Tx60ADOLookupCombo::FillDataList()
{
    if (m_filling || !m_list || m_listKey.isEmpty() || m_listFieldA.isEmpty() || m_listFieldE.isEmpty())
        return;
    QString filter;
    bool filtered = false;
    if (m_paramLink.dataSource() && !m_paramLink.fieldName().isEmpty()) {
        QString value;
        try {
            DataSet *pds = m_paramLink.dataSet();
            if (pds && pds->active()) {
                Field *pf = pds->fieldByName(m_paramLink.fieldName());
                value = pf->asString();
            }
        } catch (const std::exception &) {
            return;  // the parameter cannot be read: the list stays as it was
        }
        // A blank parameter, or one whose dataset is closed, filters by "0" rather than lifting
        // the filter.
        if (value.trimmed().isEmpty())
            value = QStringLiteral("0");
        // The parameter's field name also names the list's column: a field Dept holding 7 gives
        // "Dept=7".
        filter = m_paramLink.fieldName() + u'=' + value;
        filtered = true;
    }
    // The handler is called even without a parameter. It may replace the filter, in the same
    // field=value form, or blank it to list every row.
    if (m_onFilter) {
        QString f = filter;
        m_onFilter(this, f);
        if (f.trimmed().isEmpty()) {
            filtered = false;
        } else {
            filter = f;
            filtered = true;
        }
    }
    m_filter = filtered ? filter : QString();
    const QString ownerName = parent() ? parent()->objectName() : QString();
    QList<QPair<QString, QString>> rows;
    try {
        if (!m_list->active())
            return;
        Field *key = m_list->fieldByName(m_listKey);
        Field *text = m_list->fieldByName(isArabic(this) ? m_listFieldA : m_listFieldE);
        // The filter compares one field with one value; the value is data, never an expression.
        Field *filterField = nullptr;
        QString filterValue;
        if (filtered) {
            // Split at the first '=', so "Code=A=B" looks for "A=B" in Code.
            const int eq = int(filter.indexOf(u'='));
            filterField = m_list->fieldByName(filter.left(eq).trimmed());
            filterValue = filter.mid(eq + 1).trimmed();
        }
        for (int r = 0; r < m_list->rowCount(); ++r) {
            // Compares the displayed text exactly: "07" does not match "7".
            if (filterField && m_list->displayTextAt(r, filterField->index()) != filterValue)
                continue;
            rows.append({m_list->displayTextAt(r, text->index()), m_list->displayTextAt(r, key->index())});
        }
    } catch (const std::exception &e) {
        ShowError(ownerName + u'.' + objectName() + QStringLiteral(": ") + errorMessage(e));
        return;
    }
    // Until this is cleared, FieldDataChange and a nested FillDataList return at once.
    m_filling = true;
    setCurrentIndex(-1);
    Tx60CustomLookupCombo::Clear();
    QStringList values, texts;
    for (const auto &[t, v] : rows) {
        texts << t;
        values << v;
    }
    // Values go in before the texts and in the same order, so an index already has its value when
    // its text appears.
    SetValues(values);
    m_programmatic = true;
    addItems(texts);
    // Adding to an empty combo selects the first item; this undoes it.
    setCurrentIndex(-1);
    m_lastCount = count();
    m_programmatic = false;
    m_filling = false;
}

// Keeps the position, not the value: with index 4 selected, a refill of 3 rows ends with no
// selection, one of 6 rows stays at 4. m_programmatic keeps the reselection from being written to
// the field.
void Tx60ADOLookupCombo::Requery()
{
    if (!m_list || !m_list->active())
        return;
    const int index = currentIndex();
    FillDataList();
    m_programmatic = true;
    setCurrentIndex(index < count() ? index : -1);
    m_programmatic = false;
}

void Tx60ADOLookupCombo::FieldDataChange()
{
    if (m_filling)
        return;
    // Setting the list dataset fills nothing by itself; a list opened later is picked up here, at
    // the next field change.
    if (m_values.isEmpty())
        FillDataList();
    Tx60DBFixedLookupCombo::FieldDataChange();
}

void Tx60ADOLookupCombo::ParamDataChange()
{
    DataSet *pds = m_paramLink.dataSet();
    if (!pds || !pds->active())
        return;
    FillDataList();
    // The base version is called by name because the list has just been filled; the override would
    // fill it again whenever the filter matched no row.
    if (m_link.field())
        Tx60DBFixedLookupCombo::FieldDataChange();
}

void Tx60ADOLookupCombo::changeEvent(QEvent *event)
{
    Tx60DBFixedLookupCombo::changeEvent(event);
    // The texts come from another field in the other language, so the items are read again and the
    // selected position is kept.
    if (event->type() == QEvent::LayoutDirectionChange)
        Requery();
}
