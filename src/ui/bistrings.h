// Holders of bilingual texts: the numbered message list every form carries in its companion,
// the stand-alone list, and the Arabic/English captions of a form's menu items.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QWidget;
class Tx11Form;

struct TxBilingualItem {
    int ID = 0;
    QString StrArabic;
    QString StrEnglish;
};

// What Add does when the ID is already present.
enum TxRepeatAction { RaNothing, RaAbort, RaError, RaConfirm, RaNewID };

class TxBiStrings
{
public:
    // Adds or replaces an item; the list stays sorted by ID.
    void Add(int PID, const QString &PStrArabic, const QString &PStrEnglish, TxRepeatAction PAction = RaNothing);
    // The text in the application's language; an absent ID is reported and the operation abandoned.
    QString GetItem(int PID) const;
    int IndexOf(int PID) const;
    TxBilingualItem GetBilingualItem(int PItemIndex) const;
    int GetCount() const { return int(m_items.size()); }
    void Clear() { m_items.clear(); }
    void Exchange(int i, int j);
    void Sort();
    int GetNextID() const;
    void Assign(const TxBiStrings &Source);
    // Reads items as a form definition stores them: the first of two equal IDs wins.
    void readItems(const QList<TxBilingualItem> &items);
    const QList<TxBilingualItem> &items() const { return m_items; }

private:
    QList<TxBilingualItem> m_items;
};

// The same list as a stand-alone component (data modules, forms needing a second list).
class Tx11BiDiStrings : public QObject
{
    Q_OBJECT
public:
    explicit Tx11BiDiStrings(QObject *parent = nullptr) : QObject(parent) {}
    QString GetBiMsg(int id) const { return m_strings.GetItem(id); }
    TxBiStrings &BiStrings() { return m_strings; }
    void setBiStrings(const TxBiStrings &strings) { m_strings.Assign(strings); }

private:
    TxBiStrings m_strings;
};

struct TxMenuItemRec {
    QPointer<QAction> MenuItem;
    QString ItemName;
    QString CapA;
    QString CapE;
};

class TxBiMenuItems
{
public:
    explicit TxBiMenuItems(Tx11Form *myForm = nullptr) : m_form(myForm) {}
    // Entries name the form's actions (menu items) by object name.
    void Add(const QString &itemName, const QString &capA, const QString &capE);
    void ResolveMenuItems();
    void UpdateAllMenus();
    void ClearMenuItems() { m_items.clear(); }
    const QList<TxMenuItemRec> &MenuItems() const { return m_items; }
    void Assign(const TxBiMenuItems &other) { m_items = other.m_items; }

private:
    Tx11Form *m_form;
    QList<TxMenuItemRec> m_items;
};
