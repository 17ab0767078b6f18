// The assigned-treatments list: the logged-in user's work list of treatments, in any folder,
// whose current assignment names the user or the user's group. One grid read in pages, a
// record count, printing, locks and the treatment history; a double click opens the editor.
// The list is read again whenever the window becomes active, one read at a time.
#pragma once

#include <QWidget>

class DataSet;
class DataSource;
class QAction;
class QLabel;
class Tx11Panel;
class Tx60DBGrid;

class TDocTreatmentAssigned : public QWidget
{
    Q_OBJECT
public:
    explicit TDocTreatmentAssigned(QWidget *parent = nullptr);
    ~TDocTreatmentAssigned() override;

    // Closes and re-opens the list, and shows its count.
    void OpenDBTreatment();
    // The window became active: the list is read again, unless a read is running or waiting
    // (activations while the list is being read start no second read).
    void FormActivate();
    // The window's single command handler ("btnRefresh", "btnHistory", "btnLockDoc",
    // "btnUnlockDoc", "btnPrint", "btnExit").
    void Button_Click(const QString &name);
    QAction *action(const QString &name) const;
    // Opens the editor on the current row.
    void editCurrent();

    DataSet *dbDocStore;
    DataSource *dsDocStore;
    Tx60DBGrid *x60DBGrid1;
    Tx11Panel *CapDocs;
    QLabel *lblrecordCount;

protected:
    void changeEvent(QEvent *event) override;

private:
    void onRowChanged();
    void lockTreatment(bool lock);
    void print();
    bool hasRow() const;

    QList<QAction *> m_actions;
    bool m_reading = false;     // OpenDBTreatment runs (its server calls are pending)
    bool m_readWaiting = false; // an activation's read waits for another server call to end
};

// The main window's "DocTreatmentAssigned": opens the list or brings it to the front.
void ShowDocTreatmentAssigned();
