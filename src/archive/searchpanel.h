// What the search panels of documents and of treatments share: the class criteria editors, the
// class and folder pickers of the panel, the status and locked choices, opening a result
// through a provider whose WHERE text the panel set, and the panel itself with its common rows
// (SearchPanel), and the printing of a result.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <functional>

class DataSet;
class QCheckBox;
class QComboBox;
class QBoxLayout;
class QDateEdit;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

// The class editors of box as criteria: (field id, value) in editor order.
QList<QPair<int, QString>> classCriteriaValues(QScrollArea *box);

// Builds the class's editors in box as criteria (hidden for no class): every editor editable;
// emptyAll empties every text editor, otherwise only the auto-number ones.
void showClassCriteriaEditors(QWidget *owner, QScrollArea *box, int classId, bool emptyAll);

// The panel's "..." buttons: the picker opens on current() and hands a choice to chosen.
void connectClassPicker(QPushButton *button, QWidget *context, std::function<int()> current,
                        std::function<void(int, const QString &)> chosen);
void connectFolderPicker(QPushButton *button, QWidget *context, std::function<int()> current,
                         std::function<void(int, const QString &)> chosen);

// The status choice (any, archived, checked out) and its criterion: -1 any, else the Status_id.
QComboBox *newStatusCriteriaBox(QWidget *parent);
int statusCriterion(const QComboBox *box);
// The locked choice (any, locked, unlocked) and its criterion: -1 any, 1 locked, 0 unlocked.
QComboBox *newLockedCriteriaBox(QWidget *parent);
int lockedCriterion(const QComboBox *box);

// Gives the provider its WHERE text, opens db and shows the count of rows in count.
void openSearchResult(DataSet *db, QLabel *count, const QString &provider, const QString &where);

// Prints a result with the report template of that name, its title in the variable "RepTitle";
// the preview is called by the title, or by previewTitle when the title is left empty.
void printSearchResult(DataSet *db, const QString &templateName, const QString &title,
                       const QString &previewTitle = QString());

// A search panel hosted by a search window or by a modal picker: the criteria rows every panel
// starts with (name, folder, class and its values, keywords, the last-modification and check-in
// dates, status, locked), clearing them, and the result bound to the server's provider.
class SearchPanel : public QWidget
{
    Q_OBJECT
public:
    QLineEdit *xDocName, *xFolderName, *xClassName, *xKeyword;
    int xFolder_ID = 0, xClassID = 0;
    QPushButton *btnFolder, *btnClass;
    QScrollArea *ScrollBox1;
    QCheckBox *cbLastModify, *cbCheckIn;
    QDateEdit *xLastModify, *xCheckindate;
    QComboBox *lbStatus, *lbLocked;

    bool isModalHost() const { return m_modal; }
    // Closes the result and empties the shared criteria.
    void searchClear();
    // A class chosen (the class picker's answer): builds its editors as criteria.
    void setClass(int classId, const QString &className);
    void setFolder(int folderId, const QString &caption);

signals:
    void okClicked();
    void cancelClicked();

protected:
    // How a panel's shared rows look: the name row's caption, the "..." buttons and the date
    // editors it makes, and whether a chosen class's editors all start empty (else only the
    // auto-number ones).
    struct Rows
    {
        QString nameA, nameE;
        QPushButton *(*pickerButton)(QWidget *page, const QString &name);
        QDateEdit *(*dateEdit)(QWidget *page);
        bool emptyClassEditors;
    };

    explicit SearchPanel(QWidget *parent) : QWidget(parent) {}
    // Lays the shared rows on g from row 0 and connects the pickers; answers the next row.
    int addCriteriaRows(QGridLayout *g, QWidget *page, const Rows &rows);
    // The result the panel searches into, its count label and its provider.
    void setResult(DataSet *db, QLabel *count, const QString &provider);
    // The panel's layout: the criteria pages beside the side column of commands, the result's
    // grid below them and its count under the grid.
    void layOutPanel(QWidget *pages, QBoxLayout *side, QWidget *grid);
    // Binds the result to the server; modal: the panel is hosted by a picker.
    void bindResult(bool modal);
    // Closes the result and clears its count before a search.
    void closeResult();
    // The provider's WHERE text given, opens the result and counts it.
    void openResult(const QString &where);
    // Reads the open result again with the WHERE text it was opened with (another panel may
    // have given the provider its own since).
    void reopenResult();

    // The shared criteria into c (the criteria types give them the same members); the name
    // goes to the member the caller names.
    template <class Criteria>
    void putCriteria(Criteria &c, QString Criteria::*name) const
    {
        const Shared s = sharedCriteria();
        c.keywords = s.keywords;
        c.folderId = xFolder_ID;
        c.classId = xClassID;
        c.classValues = s.classValues;
        c.*name = s.name;
        c.lastModify = s.lastModify;
        c.checkInDate = s.checkInDate;
        c.status = s.status;
        c.locked = s.locked;
    }

    bool m_modal = false;

private:
    struct Shared
    {
        QString keywords, name;
        QList<QPair<int, QString>> classValues;
        int lastModify, checkInDate, status, locked;
    };
    Shared sharedCriteria() const;

    DataSet *m_result = nullptr;
    QLabel *m_count = nullptr;
    QString m_provider;
    QString m_where;
    bool m_emptyClassEditors = false;
};
