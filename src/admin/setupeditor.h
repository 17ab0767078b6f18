// What the metadata setup editors (classes, custom fields, value lists) share: the title panel,
// the toolbar that serves one of the editor's datasets at a time, and embedding in a host page.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class DataSet;
class DataSource;
class QKeyEvent;
class QPushButton;
class QVBoxLayout;
class Tx11BiDiStrings;
class Tx11Form;
class Tx11Panel;
class Tx60Column;
class Tx60DBGrid;

class TSetupEditor : public QWidget
{
    Q_OBJECT
public:
    TSetupEditor(const QString &name, const QString &titleA, const QString &titleE, QWidget *parent = nullptr);
    ~TSetupEditor() override;

    // The window companion when the editor is a window of its own (none inside a page).
    Tx11Form *Fx = nullptr;
    // The editor's numbered messages.
    Tx11BiDiStrings *Msgs;
    Tx11Panel *Title;
    QPushButton *btnAdd, *btnDelete, *btnSave, *btnCancel, *btnRefresh;

    // Opens (and, from "Refresh", reopens) the editor's datasets; errors are shown as the
    // exception's class name, ": " and its message.
    void Open();
    // The dataset Add, Save, Cancel and Delete act on.
    DataSet *served() const { return m_served; }
    // Points the toolbar at ds after posting a pending edit of the other datasets.
    void serve(DataSet *ds);

protected:
    virtual void openData() = 0;
    // "Delete" on the served dataset (the editor's own checks and question).
    virtual void deleteCurrent() = 0;
    // A dataset the toolbar may serve; the grid showing it points the toolbar at it when
    // entered, and so does starting to insert or edit one of its rows.
    void addServed(DataSet *ds, QWidget *grid);
    void updateButtons();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    QVBoxLayout *m_layout;

private:
    QList<DataSet *> m_sets;
    QList<DataSource *> m_sources;
    QList<QWidget *> m_grids;
    DataSet *m_served = nullptr;
};

// A modal picker of the setup pages: an id and a name column over a read-only list, Ok (or a
// double click) and Cancel (or Escape).
class TSetupPicker : public QDialog
{
    Q_OBJECT
public:
    TSetupPicker(const QString &name, const QString &captionA, const QString &captionE, const QString &idField,
                 const QString &nameField, QWidget *parent = nullptr);
    ~TSetupPicker() override;
    DataSet *DB;
    DataSource *DS;
    Tx60DBGrid *Grid;
    QPushButton *btnOk, *btnCancel;

};

// Embeds the editor make() builds in host and opens it, when the user may open screenKey.
void showSetupEditor(QWidget *host, const QString &screenKey, const std::function<TSetupEditor *()> &make);
// Fills picker through open (an error is shown as the editors show it) and runs it; true when
// the user chose a row of a list that has one. noDisplay: the note of the run without a display.
bool pickSetupRow(TSetupPicker &picker, const std::function<void()> &open, const QString &noDisplay);

// A grid column bound to field (both languages) with its bilingual title.
Tx60Column *addGridColumn(Tx60DBGrid *grid, const QString &field, const QString &captionA, const QString &captionE,
                          int width, bool readOnly = false);
// Binds ds to the fixed named provider of TdocAdmin and opens it (raises on failure).
void openNamedProvider(DataSet &ds, const QString &provider);
// The text the setup editors show for an error while opening.
QString openingErrorText(const std::exception &e);
// An integer field's value, 0 when null.
int intOf(const DataSet &ds, const char16_t *field);
