// Bilingual grid columns, titles and field bindings.
#include "ui/grids/txcolumns.h"

#include "core/errors.h"
#include "core/values.h"
#include "ui/grids/gridsupport.h"
#include "ui/grids/txdatagrid.h"
#include "ui/grids/tx11dbgrid.h"

namespace {
// Columns hold an Arabic and an English set of field name, caption, font and alignment, and the
// grid's layout direction picks the live one. The language setters store their member and pass it
// on when its language is showing; SetBiDiField() and SetBiDiCaption() apply the whole set again
// after a switch. Changes to what is shown end in changed(), which has the grid lay the column
// out. Fields are looked up by name through the grid's binding and remembered until the name or
// the dataset changes.
bool gridIsRightToLeft(const TxColumn *column)
{
    // A column without a grid counts as left to right, so its English members are the live ones.
    return column && column->grid() && column->grid()->layoutDirection() == Qt::RightToLeft;
}
} // namespace

// ---------------------------------------------------------------- title

TxColumnTitle::TxColumnTitle(TxColumn *column) : m_column(column)
{
    if (column && column->grid()) {
        initFonts(column->grid()->TitleFont());
        m_fontColor = column->grid()->titleFontColor();
    }
    m_alignment = Qt::AlignLeft;
}

void TxColumnTitle::initFonts(const QFont &font)
{
    m_font = font;
    m_fontA = font;
    m_fontE = font;
    // Titles start with the English font bold and the Arabic and current fonts plain; the bold one
    // shows once SetBiDiCaption() or setFont_e() applies it.
    m_fontE.setBold(true);
}

QString TxColumnTitle::Caption() const
{
    if (m_captionAssigned || !m_column)
        return m_caption;
    // A column built from the dataset shows the field's display label.
    TxCustomDataGrid *grid = m_column->grid();
    const int f = m_column->field();
    if (grid && grid->binding() && f >= 0)
        return grid->binding()->displayLabel(f);
    return m_column->FieldName();
}

void TxColumnTitle::setCaption(const QString &caption)
{
    // A column built from the dataset keeps the text without marking it assigned, so by itself
    // this does not stop Caption() from answering with the field's display label.
    if (m_column && !m_column->stored()) {
        m_caption = caption;
    } else {
        // Setting the same caption again returns early and spares the grid a new layout.
        if (m_captionAssigned && m_caption == caption)
            return;
        m_caption = caption;
        m_captionAssigned = true;
    }
    if (m_column)
        m_column->changed();
}

void TxColumnTitle::setFont(const QFont &font)
{
    m_font = font;
    if (m_column)
        m_column->changed();
}

QColor TxColumnTitle::Color() const
{
    // An invalid colour means none was set, so the default is asked for at each call and can
    // follow the grid or the column's place.
    return m_color.isValid() ? m_color : defaultColor();
}

void TxColumnTitle::setColor(const QColor &color)
{
    m_color = color;
    if (m_column)
        m_column->changed();
}

void TxColumnTitle::setFontColor(const QColor &color)
{
    m_fontColor = color;
    if (m_column)
        m_column->changed();
}

void TxColumnTitle::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    if (m_column)
        m_column->changed();
}

QColor TxColumnTitle::defaultColor() const
{
    if (m_column && m_column->grid())
        return m_column->grid()->FixedColor();
    return QColor(240, 240, 240);
}

void TxColumnTitle::setCaption_a(const QString &caption)
{
    m_captionA = caption;
    if (gridIsRightToLeft(m_column))
        setCaption(caption);
}

void TxColumnTitle::setCaption_e(const QString &caption)
{
    m_captionE = caption;
    if (!gridIsRightToLeft(m_column))
        setCaption(caption);
}

void TxColumnTitle::setFont_a(const QFont &font)
{
    m_fontA = font;
    if (gridIsRightToLeft(m_column))
        setFont(font);
}

void TxColumnTitle::setFont_e(const QFont &font)
{
    m_fontE = font;
    if (!gridIsRightToLeft(m_column))
        setFont(font);
}

// An empty caption for the language changes neither text nor font, so a title captioned in one
// language keeps that caption after a switch.
void TxColumnTitle::SetBiDiCaption()
{
    if (gridIsRightToLeft(m_column)) {
        if (!IsEmpty(m_captionA)) {
            setCaption(m_captionA);
            setFont(m_fontA);
        }
    } else if (!IsEmpty(m_captionE)) {
        setCaption(m_captionE);
        setFont(m_fontE);
    }
}

// Each caption is cut into its title lines and measured in its own font. The longest line of
// either language decides, so the width holds after a switch; two empty captions give 0.
int TxColumnTitle::captionsWidth() const
{
    int width = 0;
    for (const auto &[caption, font] : {std::pair{m_captionA, m_fontA}, std::pair{m_captionE, m_fontE}}) {
        const QFontMetrics metrics(font);
        for (const QString &line : splitTitleLines(caption))
            width = qMax(width, metrics.horizontalAdvance(line));
    }
    // The title is drawn 2 pixels in from the leading side and 3 from the trailing one.
    return width > 0 ? width + 6 : 0;
}

void TxColumnTitle::Assign(const TxColumnTitle &other)
{
    m_alignment = other.m_alignment;
    if (other.m_color.isValid())
        m_color = other.m_color;
    if (other.m_captionAssigned) {
        m_caption = other.m_caption;
        m_captionAssigned = true;
    }
    m_font = other.m_font;
    if (m_column)
        m_column->changed();
}

// ---------------------------------------------------------------- field binding

TxColumnField::TxColumnField(TxColumn *column) : m_column(column)
{
    // The base part of the column is already built when a subclass creates its binding, so Font()
    // gives the grid's font here.
    if (column) {
        m_fontA = column->Font();
        m_fontE = column->Font();
    }
}

bool TxColumnField::rightToLeft() const
{
    return gridIsRightToLeft(m_column);
}

void TxColumnField::setFieldName_a(const QString &name)
{
    m_fieldA = name;
    if (rightToLeft() && m_column)
        m_column->setFieldName(name);
}

void TxColumnField::setFieldName_e(const QString &name)
{
    m_fieldE = name;
    // rightToLeft() is also false without a column, so the pointer needs its own test here.
    if (!rightToLeft() && m_column)
        m_column->setFieldName(name);
}

void TxColumnField::setAlign_a(Qt::Alignment alignment)
{
    m_alignA = alignment;
    if (rightToLeft() && m_column)
        m_column->setAlignment(alignment);
}

void TxColumnField::setAlign_e(Qt::Alignment alignment)
{
    m_alignE = alignment;
    if (!rightToLeft() && m_column)
        m_column->setAlignment(alignment);
}

void TxColumnField::setFont_a(const QFont &font)
{
    m_fontA = font;
    if (rightToLeft() && m_column)
        m_column->setFont(font);
}

void TxColumnField::setFont_e(const QFont &font)
{
    m_fontE = font;
    if (!rightToLeft() && m_column)
        m_column->setFont(font);
}

void TxColumnField::SetBiDiField()
{
    if (!m_column)
        return;
    const bool rtl = rightToLeft();
    const QString name = rtl ? m_fieldA : m_fieldE;
    // The name goes in before the alignment, because setAlignment() on a dataset column writes to
    // the field the name leads to. An empty name leaves a Tx11 column on its field, while a Tx60
    // column is cleared and then has no field.
    if (!name.isEmpty() || !keepFieldWhenEmpty())
        m_column->setFieldName(name);
    m_column->setFont(rtl ? m_fontA : m_fontE);
    m_column->setAlignment(rtl ? m_alignA : m_alignE);
}

// Copies the values without touching m_column or the screen; call SetBiDiField() afterwards to
// show them.
void TxColumnField::assignFrom(const TxColumnField &other)
{
    m_alignA = other.m_alignA;
    m_alignE = other.m_alignE;
    m_fieldA = other.m_fieldA;
    m_fieldE = other.m_fieldE;
    m_fontA = other.m_fontA;
    m_fontE = other.m_fontE;
    m_keyboard = other.m_keyboard;
}

// ---------------------------------------------------------------- column

TxColumn::TxColumn(TxCustomDataGrid *grid) : m_grid(grid)
{
    if (grid)
        m_font = grid->font();
}

TxColumn::~TxColumn()
{
    // The column owns both parts handed to setParts(), which must therefore come from new and be
    // set once.
    delete m_title;
    delete m_field;
}

void TxColumn::setParts(TxColumnTitle *title, TxColumnField *field)
{
    m_title = title;
    m_field = field;
}

int TxColumn::index() const
{
    // Gives -1 without a grid, and also while the column is not yet in the grid's list, as during
    // createColumn().
    return m_grid ? int(m_grid->m_columns.indexOf(const_cast<TxColumn *>(this))) : -1;
}

void TxColumn::setFieldName(const QString &name)
{
    m_fieldName = name;
    // Forget the old lookup before changed(), since the grid may ask for Width(), which needs the
    // new field.
    m_fieldCache = -2;
    changed();
}

int TxColumn::field() const
{
    // A grid whose source went away or closed has no fields, whatever was looked up before.
    if (!m_grid || !m_grid->binding() || m_fieldName.isEmpty() || !m_grid->binding()->isActive())
        return -1;
    // A name that is not found is remembered as -1 too, so it is not searched again until the name
    // is set or the grid invalidates the cache.
    if (m_fieldCache == -2)
        m_fieldCache = m_grid->binding()->fieldIndex(m_fieldName);
    return m_fieldCache;
}

QColor TxColumn::Color() const
{
    return m_colorAssigned ? m_color : defaultColor();
}

void TxColumn::setColor(const QColor &color)
{
    m_color = color;
    m_colorAssigned = true;
    changed();
}

QColor TxColumn::defaultColor() const
{
    return m_grid ? m_grid->Color() : QColor(Qt::white);
}

// A set width wins. Otherwise the field's width in characters competes with the caption: 10
// characters of 6 pixels against a caption of 45 give 60 + 4 = 64. A column without a field also
// gets 64.
int TxColumn::Width() const
{
    if (m_width >= 0)
        return m_width;
    const int f = field();
    if (m_grid && f >= 0) {
        const QFontMetrics fm(m_font);
        const int chars = qMax(1, m_grid->binding()->displayWidth(f));
        return qMax(chars * fm.averageCharWidth(), fm.horizontalAdvance(m_title->Caption())) + 4;
    }
    return 64;
}

void TxColumn::setWidth(int width)
{
    // -1 stands for "not showing" in layout files; it never becomes a width.
    if (width < 0)
        return;
    m_width = width;
    if (m_grid)
        m_grid->columnChanged(this);
}

void TxColumn::setVisible(bool visible)
{
    m_visible = visible;
    changed();
}

bool TxColumn::ReadOnly() const
{
    // The column's own setting comes first, even over a read-only grid; then the grid's, then the
    // field's.
    if (m_readOnly >= 0)
        return m_readOnly == 1;
    if (m_grid && m_grid->Readonly())
        return true;
    const int f = field();
    // A field index of 0 or more implies a grid with an active binding, so neither is tested
    // again.
    return f >= 0 && m_grid->binding()->fieldReadOnly(f);
}

void TxColumn::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly ? 1 : 0;
}

Qt::Alignment TxColumn::Alignment() const
{
    if (m_alignmentAssigned || !m_grid)
        return m_alignment;
    const int f = field();
    return f >= 0 ? m_grid->binding()->fieldAlignment(f) : m_alignment;
}

void TxColumn::setAlignment(Qt::Alignment alignment)
{
    if (!m_stored) {
        // A column built from the dataset passes its alignment to the field.
        const int f = field();
        if (f >= 0)
            m_grid->binding()->setFieldAlignment(f, alignment);
    }
    m_alignment = alignment;
    // Only a stored column keeps the alignment as its own; a dataset column stays unassigned and
    // goes on asking its field in Alignment().
    m_alignmentAssigned = m_stored;
    changed();
}

void TxColumn::setFont(const QFont &font)
{
    m_font = font;
    changed();
}

void TxColumn::Assign(const TxColumn &other)
{
    m_fieldName = other.m_fieldName;
    m_color = other.m_color;
    m_colorAssigned = other.m_colorAssigned;
    m_width = other.m_width;
    m_visible = other.m_visible;
    m_readOnly = other.m_readOnly;
    m_alignment = other.m_alignment;
    m_alignmentAssigned = other.m_alignmentAssigned;
    m_font = other.m_font;
    m_pickList = other.m_pickList;
    m_buttonStyle = other.m_buttonStyle;
    m_dropDownRows = other.m_dropDownRows;
    if (m_title && other.m_title)
        m_title->Assign(*other.m_title);
    changed();
}

void TxColumn::changed()
{
    // The grid ignores a column missing from its list, so properties can be set while a column is
    // still being built.
    if (m_grid)
        m_grid->columnChanged(this);
}

// ---------------------------------------------------------------- first grid

Tx11ColumnTitle::Tx11ColumnTitle(TxColumn *column) : TxColumnTitle(column)
{
    QFont f(QStringLiteral("Microsoft Sans Serif"));
    f.setPointSize(8);
    // Runs after the base constructor and replaces the fonts taken from the grid; English becomes
    // bold here too.
    initFonts(f);
    m_alignment = Qt::AlignHCenter;
}

QColor Tx11ColumnTitle::defaultColor() const
{
    if (!m_column || !m_column->grid())
        return QColor(240, 240, 240);
    // Shades alternate by place: columns 0 and 2 get the first, column 1 the second. A moved
    // column without its own colour changes shade with its index.
    return m_column->index() % 2 == 0 ? QColor(0xFA, 0xF0, 0xC8) : QColor(0xE6, 0xDC, 0xB4);
}

Tx11ColumnField::Tx11ColumnField(TxColumn *column) : TxColumnField(column)
{
    m_alignA = Qt::AlignLeft;
    m_alignE = Qt::AlignLeft;
}

void Tx11ColumnField::setFieldName_a(const QString &name)
{
    TxColumnField::setFieldName_a(name);
    // A title without an Arabic caption takes the field name, shown at the next switch.
    if (m_column && m_column->Title()->Caption_a().isEmpty())
        m_column->Title()->storeCaption_a(name);
}

// Fills an empty English caption once: naming the field "ID" gives the caption "ID", and a later
// change to "CODE" leaves "ID" in place.
void Tx11ColumnField::setFieldName_e(const QString &name)
{
    TxColumnField::setFieldName_e(name);
    if (m_column && m_column->Title()->Caption_e().isEmpty())
        m_column->Title()->storeCaption_e(name);
}

Tx11Column::Tx11Column(TxCustomDataGrid *grid) : TxColumn(grid)
{
    setParts(new Tx11ColumnTitle(this), new Tx11ColumnField(this));
}

void Tx11Column::set_BiDiField(const Tx11ColumnField &binding)
{
    m_field->assignFrom(binding);
    m_field->SetBiDiField();
}

void Tx11Column::set_AutoSize(bool on)
{
    m_autoSize = on;
    // Widths are worked out again for either value, since switching off changes the layout too.
    if (auto *g = qobject_cast<Tx11CustomDBGrid *>(m_grid))
        g->SetupColumnsWidths();
}

void Tx11Column::set_TotalValue(bool on)
{
    auto *g = qobject_cast<Tx11CustomDBGrid *>(m_grid);
    // Switching off, or setting while the grid loads, needs no field check, because the dataset
    // may not be open yet.
    if (!on || !g || g->isLoading()) {
        m_totalValue = on;
        return;
    }
    const int f = field();
    // Without a field the flag stays as it was and no error is raised; the error is kept for a
    // field whose type cannot be totalled.
    if (f < 0)
        return;
    if (isTotalFieldType(g->binding()->fieldType(f))) {
        if (g->_Footer())
            m_totalValue = true;
        return;
    }
    RaiseError(QStringLiteral("Only the following field types can have total: Smallint, Integer, Word, "
                              "Float, Currency, BCD, AutoInc and LargeInt."));
}

void Tx11Column::Assign(const TxColumn &other)
{
    // The binding, _AutoSize and _TotalValue stay the target's own.
    TxColumn::Assign(other);
}

QColor Tx11Column::defaultColor() const
{
    if (!m_grid)
        return QColor(Qt::white);
    // Index -1, a column not yet in the list, gives -1 % 2 = -1 and so takes the second shade.
    return index() % 2 == 0 ? QColor(Qt::white) : QColor(0xEC, 0xE8, 0xE0);
}

// ---------------------------------------------------------------- second grid

Tx60ColumnTitle::Tx60ColumnTitle(TxColumn *column) : TxColumnTitle(column)
{
}

Tx60BiDiColumnField::Tx60BiDiColumnField(TxColumn *column) : TxColumnField(column)
{
    m_alignA = Qt::AlignRight;
    m_alignE = Qt::AlignLeft;
}

Tx60Column::Tx60Column(TxCustomDataGrid *grid) : TxColumn(grid)
{
    setParts(new Tx60ColumnTitle(this), new Tx60BiDiColumnField(this));
}
