// The single-line edits: the edit with a data-entry kind (keys filtered, numbers checked on
// exit), the edit with a "..." button inside its edge, and the time edit (hh:mm).
#pragma once

#include "ui/keyboardlayouts.h"

#include <QColor>
#include <QLineEdit>

class Tx11BitBtn;

enum TxDataEntry { DeAnything = 0, DeInteger = 1, DeFloat = 2 };

class Tx11Edit : public QLineEdit, public KeyboardLayoutChooser
{
    Q_OBJECT
    Q_PROPERTY(int _FixedSize READ fixedSize WRITE SetFixedSize)
    Q_PROPERTY(QColor _ColorEnabled READ colorEnabled WRITE SetColorEnabled)
    Q_PROPERTY(QColor _ColorDisabled READ colorDisabled WRITE SetColorDisabled)
    Q_PROPERTY(int _DataEntry READ dataEntryInt WRITE setDataEntryInt)
    Q_PROPERTY(bool Readonly READ isReadOnly WRITE setReadOnly)

public:
    explicit Tx11Edit(QWidget *parent = nullptr);

    int fixedSize() const { return m_fixedSize; }
    void SetFixedSize(int code);
    QColor colorEnabled() const { return m_colorEnabled; }
    void SetColorEnabled(const QColor &color) { m_colorEnabled = color; update(); }
    QColor colorDisabled() const { return m_colorDisabled; }
    void SetColorDisabled(const QColor &color) { m_colorDisabled = color; update(); }
    TxDataEntry dataEntry() const { return m_dataEntry; }
    void setDataEntry(TxDataEntry kind) { m_dataEntry = kind; }
    int dataEntryInt() const { return m_dataEntry; }
    void setDataEntryInt(int kind) { m_dataEntry = TxDataEntry(kind); }

    // 0 for a blank text or one that is not an integer.
    qint64 AsInteger() const;
    void SetAsInteger(qint64 value) { setText(QString::number(value)); }
    bool IsEmpty() const;

    // Numbers are typed in US English.
    void enterKeyboardLayout() override { KeyboardLayouts::followControl(this, m_dataEntry != DeAnything); }

signals:
    // Raised last when the edit loses the focus (after its number check).
    void exited();

protected:
    virtual void DoExit();
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void applyColor();

private:
    int m_fixedSize = 1;
    QColor m_colorEnabled = Qt::white;
    QColor m_colorDisabled = QColor(240, 240, 240);
    TxDataEntry m_dataEntry = DeAnything;
};

class Tx11EditButton : public Tx11Edit
{
    Q_OBJECT
    Q_PROPERTY(QKeySequence _HotKey READ GetHotKey WRITE SetHotKey)
public:
    explicit Tx11EditButton(QWidget *parent = nullptr);
    Tx11BitBtn *button() const { return m_button; }
    QKeySequence GetHotKey() const;
    void SetHotKey(const QKeySequence &key);

signals:
    // The picker request (_OnButtonClick), raised with the edit enabled.
    void buttonClicked(Tx11EditButton *sender);

protected:
    virtual void ButtonClick();
    void SetEditRect();
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Tx11BitBtn *m_button;
};

class Tx11TimeEdit : public QLineEdit, public KeyboardLayoutChooser
{
    Q_OBJECT
    Q_PROPERTY(int _FixedSize READ fixedSize WRITE SetFixedSize)
    Q_PROPERTY(bool _CheckTime READ checkTime WRITE setCheckTime)
    Q_PROPERTY(bool Readonly READ isReadOnly WRITE setReadOnly)
public:
    explicit Tx11TimeEdit(QWidget *parent = nullptr);

    int fixedSize() const { return m_fixedSize; }
    void SetFixedSize(int code);
    bool checkTime() const { return m_checkTime; }
    void setCheckTime(bool on) { m_checkTime = on; }
    QColor colorEnabled() const { return m_colorEnabled; }
    void SetColorEnabled(const QColor &color) { m_colorEnabled = color; }
    QColor colorDisabled() const { return m_colorDisabled; }
    void SetColorDisabled(const QColor &color) { m_colorDisabled = color; }
    // The typed time as hhmm; a piece that is not a number throws AppError.
    int AsIntegerTime() const;

    void enterKeyboardLayout() override { KeyboardLayouts::followControl(this, true); }

signals:
    void exited();

protected:
    virtual void DoExit();
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int m_fixedSize = 1;
    bool m_checkTime = false;
    QColor m_colorEnabled = Qt::white;
    QColor m_colorDisabled = QColor(240, 240, 240);
};
