// Bilingual grid columns: a column with its title and its field binding, each holding an
// Arabic and an English member (field name, caption, font, alignment) and applying the member
// of the grid's language. TxColumn and its companions carry what both data grids share; the
// Tx11 and Tx60 classes add each grid's own defaults and rules.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class TxCustomDataGrid;
class TxColumn;

enum TxColumnKeyboard { kxSystem = 0, kxArabic = 1, kxEnglish = 2, kxBiDiMode = 3 };
enum TxColumnButtonStyle { cbsAuto = 0, cbsEllipsis = 1, cbsNone = 2 };

class TxColumnTitle
{
public:
    explicit TxColumnTitle(TxColumn *column);
    virtual ~TxColumnTitle() = default;
    TxColumnTitle(const TxColumnTitle &) = delete;
    TxColumnTitle &operator=(const TxColumnTitle &) = delete;

    TxColumn *column() const { return m_column; }

    // The caption of the current language (or, for a column built from the dataset, the
    // field's display label).
    QString Caption() const;
    void setCaption(const QString &caption);
    bool captionAssigned() const { return m_captionAssigned; }
    QFont Font() const { return m_font; }
    void setFont(const QFont &font);
    QColor Color() const;
    void setColor(const QColor &color);
    // Text colour of the title (a font property on the original platform), both languages.
    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor &color);
    Qt::Alignment Alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    QString Caption_a() const { return m_captionA; }
    QString Caption_e() const { return m_captionE; }
    QFont Font_a() const { return m_fontA; }
    QFont Font_e() const { return m_fontE; }
    void setCaption_a(const QString &caption);
    void setCaption_e(const QString &caption);
    void setFont_a(const QFont &font);
    void setFont_e(const QFont &font);
    // Store a language caption without showing it.
    void storeCaption_a(const QString &caption) { m_captionA = caption; }
    void storeCaption_e(const QString &caption) { m_captionE = caption; }

    // Applies the language of the grid: a non-blank caption of that language and its font.
    void SetBiDiCaption();
    // The width the wider of the two captions needs in its own font (its longest line when
    // cut at ";" and "|"), with the cell's margins.
    int captionsWidth() const;
    // Copies alignment, colour, caption and font where assigned; not the language pairs.
    void Assign(const TxColumnTitle &other);

protected:
    virtual QColor defaultColor() const;
    void initFonts(const QFont &font);

    TxColumn *m_column;
    QString m_caption, m_captionA, m_captionE;
    bool m_captionAssigned = false;
    QFont m_font, m_fontA, m_fontE;
    QColor m_color;
    QColor m_fontColor = QColor(0x80, 0x00, 0x80);
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

class TxColumnField
{
public:
    explicit TxColumnField(TxColumn *column);
    virtual ~TxColumnField() = default;
    TxColumnField(const TxColumnField &) = delete;
    TxColumnField &operator=(const TxColumnField &) = delete;

    QString FieldName_a() const { return m_fieldA; }
    QString FieldName_e() const { return m_fieldE; }
    Qt::Alignment Align_a() const { return m_alignA; }
    Qt::Alignment Align_e() const { return m_alignE; }
    QFont Font_a() const { return m_fontA; }
    QFont Font_e() const { return m_fontE; }
    TxColumnKeyboard Keyboard() const { return m_keyboard; }

    virtual void setFieldName_a(const QString &name);
    virtual void setFieldName_e(const QString &name);
    void setAlign_a(Qt::Alignment alignment);
    void setAlign_e(Qt::Alignment alignment);
    void setFont_a(const QFont &font);
    void setFont_e(const QFont &font);
    // The layout the grid switches to when the column is entered (numbers and dates always
    // type US English).
    void setKeyboard(TxColumnKeyboard keyboard) { m_keyboard = keyboard; }

    // Puts the field name, font and alignment of the grid's language into the column.
    void SetBiDiField();
    void assignFrom(const TxColumnField &other);

protected:
    // Whether an empty field name of the language leaves the column's field alone.
    virtual bool keepFieldWhenEmpty() const = 0;
    bool rightToLeft() const;

    TxColumn *m_column;
    QString m_fieldA, m_fieldE;
    Qt::Alignment m_alignA = Qt::AlignLeft, m_alignE = Qt::AlignLeft;
    QFont m_fontA, m_fontE;
    TxColumnKeyboard m_keyboard = kxSystem;
};

class TxColumn
{
public:
    explicit TxColumn(TxCustomDataGrid *grid);
    virtual ~TxColumn();
    TxColumn(const TxColumn &) = delete;
    TxColumn &operator=(const TxColumn &) = delete;

    TxCustomDataGrid *grid() const { return m_grid; }
    int index() const;

    QString FieldName() const { return m_fieldName; }
    void setFieldName(const QString &name);
    // The bound field's index in the grid's data binding, -1 without one.
    int field() const;

    QColor Color() const;
    void setColor(const QColor &color);
    bool colorAssigned() const { return m_colorAssigned; }
    int Width() const;
    void setWidth(int width);
    bool Visible() const { return m_visible; }
    void setVisible(bool visible);
    bool ReadOnly() const;
    void setReadOnly(bool readOnly);
    Qt::Alignment Alignment() const;
    void setAlignment(Qt::Alignment alignment);
    QFont Font() const { return m_font; }
    void setFont(const QFont &font);
    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor &color) { m_fontColor = color; changed(); }
    QStringList PickList() const { return m_pickList; }
    void setPickList(const QStringList &list) { m_pickList = list; }
    TxColumnButtonStyle ButtonStyle() const { return m_buttonStyle; }
    void setButtonStyle(TxColumnButtonStyle style) { m_buttonStyle = style; }
    int DropDownRows() const { return m_dropDownRows; }
    void setDropDownRows(int rows) { m_dropDownRows = rows; }
    // A column from the form's design (true) or one built from the dataset's fields.
    bool stored() const { return m_stored; }
    // The column's place when it was made (the design's order), whatever places it moved to.
    int designIndex() const { return m_designIndex; }
    void setStored(bool stored) { m_stored = stored; }

    TxColumnTitle *Title() const { return m_title; }
    TxColumnField *BiDiField() const { return m_field; }

    // Copies the plain column properties and the title (with its own Assign).
    virtual void Assign(const TxColumn &other);

protected:
    friend class TxCustomDataGrid;
    friend class TxGridTitleHeader;
    // Subclasses create their title and binding in their constructors.
    void setParts(TxColumnTitle *title, TxColumnField *field);
    virtual QColor defaultColor() const;

public:
    // Tells the grid to lay out and repaint the column.
    void changed();

protected:
    TxCustomDataGrid *m_grid;
    QString m_fieldName;
    QColor m_color;
    bool m_colorAssigned = false;
    int m_width = -1;           // -1: from the field's display width
    bool m_visible = true;
    int m_readOnly = -1;        // -1: not assigned
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_alignmentAssigned = false;
    QFont m_font;
    QColor m_fontColor = Qt::black;
    mutable int m_fieldCache = -2;  // -2: not looked up yet
    QStringList m_pickList;
    TxColumnButtonStyle m_buttonStyle = cbsAuto;
    int m_dropDownRows = 7;
    bool m_stored = true;
    int m_designIndex = 0;
    TxColumnTitle *m_title = nullptr;
    TxColumnField *m_field = nullptr;
};

// ---- the first grid's columns

class Tx11ColumnTitle : public TxColumnTitle
{
public:
    explicit Tx11ColumnTitle(TxColumn *column);
protected:
    QColor defaultColor() const override;
};

class Tx11ColumnField : public TxColumnField
{
public:
    explicit Tx11ColumnField(TxColumn *column);
    void setFieldName_a(const QString &name) override;
    void setFieldName_e(const QString &name) override;
protected:
    bool keepFieldWhenEmpty() const override { return true; }
};

class Tx11Column : public TxColumn
{
public:
    explicit Tx11Column(TxCustomDataGrid *grid);

    Tx11ColumnTitle *Title() const { return static_cast<Tx11ColumnTitle *>(m_title); }
    Tx11ColumnField *_BiDiField() const { return static_cast<Tx11ColumnField *>(m_field); }
    // Copies the seven published properties of the binding, then applies the language.
    void set_BiDiField(const Tx11ColumnField &binding);

    bool _AutoSize() const { return m_autoSize; }
    void set_AutoSize(bool on);
    bool _TotalValue() const { return m_totalValue; }
    // Only number columns can be totalled; see the grid's footer.
    void set_TotalValue(bool on);

    void Assign(const TxColumn &other) override;

protected:
    QColor defaultColor() const override;

private:
    bool m_autoSize = false;
    bool m_totalValue = false;
};

// ---- the second grid's columns

class Tx60ColumnTitle : public TxColumnTitle
{
public:
    explicit Tx60ColumnTitle(TxColumn *column);
};

class Tx60BiDiColumnField : public TxColumnField
{
public:
    explicit Tx60BiDiColumnField(TxColumn *column);
protected:
    bool keepFieldWhenEmpty() const override { return false; }
};

class Tx60Column : public TxColumn
{
public:
    explicit Tx60Column(TxCustomDataGrid *grid);
    Tx60ColumnTitle *Title() const { return static_cast<Tx60ColumnTitle *>(m_title); }
    Tx60BiDiColumnField *BiDiField() const { return static_cast<Tx60BiDiColumnField *>(m_field); }
};
