// The lookup combos: visible texts stand for hidden values, one per item. The bilingual combo
// keeps Arabic and English texts and switches them with the language keeping the chosen value;
// the T60 combo holds texts of one language. Data-bound combos derive from these and write their
// field in Change().
#pragma once

#include <QComboBox>
#include <QPointer>
#include <QStringList>

class Tx60DataStore;

class LookupComboBase : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QString Data READ GetData WRITE SetData)
    Q_PROPERTY(bool _LimitToList READ limitToList WRITE setLimitToList)
    Q_PROPERTY(QStringList _Values READ values WRITE SetValues)
public:
    explicit LookupComboBase(QWidget *parent = nullptr);

    // The value of the first item whose text equals the shown text (letter case ignored).
    QString GetData() const;
    // Selects the item of that value; no such value empties the text.
    void SetData(const QString &value);
    bool Matched() const;
    virtual void Undo();
    // Empties the items, the text and the values.
    virtual void Clear();
    QStringList values() const { return m_values; }
    void SetValues(const QStringList &values) { m_values = values; }
    bool limitToList() const { return m_limitToList; }
    void setLimitToList(bool on) { m_limitToList = on; }
    QString oldText() const { return m_oldText; }
    bool listOpen() const;

signals:
    // The user chose or typed (OnChange).
    void changed();
    void exited();

protected:
    // Reports a change; data-bound combos write their field here.
    virtual void Change();
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

    QStringList m_values;

private:
    bool m_limitToList = false;
    QString m_oldText;
    bool m_settingData = false;
};

class Tx11CustomLookupCombo : public LookupComboBase
{
    Q_OBJECT
    Q_PROPERTY(QStringList _Items_a READ itemsA WRITE SetFItemsA)
    Q_PROPERTY(QStringList _Items_e READ itemsE WRITE SetFItemsE)
    Q_PROPERTY(int _FixedSize READ fixedSize WRITE SetFixedSize)
public:
    explicit Tx11CustomLookupCombo(QWidget *parent = nullptr);
    QStringList itemsA() const { return m_itemsA; }
    QStringList itemsE() const { return m_itemsE; }
    void SetFItemsA(const QStringList &items);
    void SetFItemsE(const QStringList &items);
    int fixedSize() const { return m_fixedSize; }
    void SetFixedSize(int code);
    void Clear() override;

protected:
    virtual void SetBiDiMode();
    void changeEvent(QEvent *event) override;

private:
    void setVisibleItems(const QStringList &items);
    QStringList m_itemsA, m_itemsE;
    int m_fixedSize = 1;
};

class Tx11FixedDropList : public Tx11CustomLookupCombo
{
    Q_OBJECT
public:
    using Tx11CustomLookupCombo::Tx11CustomLookupCombo;
};

class Tx60CustomLookupCombo : public LookupComboBase
{
    Q_OBJECT
public:
    explicit Tx60CustomLookupCombo(QWidget *parent = nullptr);
    // Registers the combo with the store under the property "Data".
    void SetDataStore(Tx60DataStore *store);
    Tx60DataStore *dataStore() const;
    QString About() const;

private:
    QPointer<Tx60DataStore> m_store;
};

class Tx60LookupCombo : public Tx60CustomLookupCombo
{
    Q_OBJECT
public:
    using Tx60CustomLookupCombo::Tx60CustomLookupCombo;
};
