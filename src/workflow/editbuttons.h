// What the designer's editors share: the Save, Delete, Add and Cancel buttons of one dataset.
#pragma once

#include <QString>

#include <functional>
#include <initializer_list>
#include <utility>

class DataSet;
class QBoxLayout;
class QObject;
class QPushButton;
class QWidget;
class Tx11Column;
class Tx11dbGrid;

struct RowButtons
{
    QPushButton *save = nullptr, *del = nullptr, *add = nullptr, *cancel = nullptr;
};

// Adds the four buttons (object names prefix + "Save", ...) to layout; with shortcuts they take
// F12, Ctrl+Delete, F4 and Ctrl+F12.
RowButtons addRowButtons(QWidget *parent, QBoxLayout *layout, const QString &prefix, bool shortcuts);
// Save posts a pending edit, Cancel cancels it, Delete deletes the current row, Add runs add;
// each inside the error guard.
void wireRowButtons(QObject *context, const RowButtons &b, DataSet *d, std::function<void()> add);
// True while the dataset's current row is being edited or inserted.
bool isEditing(const DataSet &d);
// True when the dataset is open on a row, a row being inserted included.
bool hasCurrentRow(const DataSet &d);
// Closes each dataset and its provider on the server, so the next window reads afresh.
void closeProviderDataSets(std::initializer_list<std::pair<DataSet *, QString>> sets);
