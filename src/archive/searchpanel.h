// What the search panels of documents and of treatments share: the class criteria editors, the
// class and folder pickers of the panel, the status and locked choices, and opening a result
// through a provider whose WHERE text the panel set.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class DataSet;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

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
