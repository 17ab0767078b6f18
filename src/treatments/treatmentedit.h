// The treatment editor "Treatment Edit": registers a new treatment or edits one, with its
// header and lookups, workflow and state, follow-up dates, and the pages of its documents,
// search data, class values and relationships. A save is one server call (TreatmentSave): the
// row, a new treatment's numbers, the state change of the treatment and its documents and the
// properties are written together or not at all. Several editors may be open at once.
#pragma once

#include "client/screenwindow.h"
#include "core/currency.h"

#include <QVariantMap>
#include <QWidget>

class DataSet;
class DataSource;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class Tx11BitBtn;
class Tx11FixedDropList;
class Tx11Form;
class Tx60DBGrid;

class TTreatmentEdit : public ScreenWindow
{
    Q_OBJECT
public:
    enum class EditState { Browse, Edit, Insert };

    TTreatmentEdit(Currency treatmentId, int locked, int folderId, QWidget *parent = nullptr);
    ~TTreatmentEdit() override;

    Currency pTreatment_Id;
    int pFolder_ID;
    int pLocked;
    int pState_IDOld = 0;

    QLineEdit *edCode, *edSerial, *edName, *edDate, *edMustReply, *edReply, *edClass;
    QLabel *lbDate, *lbMustReply, *lbReply, *lbLate;
    QPushButton *btnDate, *btnMustReply, *btnReply, *btnDept, *btnClass;
    Tx11FixedDropList *cbDept, *cbType, *cbSource, *cbInit, *cbReceipt, *cbFrom, *cbTo, *cbPriority, *cbSaveFile,
        *cbDirection, *cbFlow, *cbState;
    QCheckBox *xNeedFollow;
    QSpinBox *edPeriod;
    QPlainTextEdit *xDescription, *xRemarks, *xKeywords;
    QTabWidget *Pages;
    QWidget *pgDocs, *pgSearch, *pgClass, *pgRel;
    QScrollArea *ScrollBox;
    DataSet *DBTr, *DBdocs, *DbRel;
    DataSource *DSdocs, *DSRel;
    Tx60DBGrid *GridDocs, *GridRel;
    Tx11BitBtn *btnSave, *btnAdd, *btnCancel, *btnPrint, *btnBarcode, *btnOk, *btnExit, *btnUserAssign;
    Tx11BitBtn *btnDocAdd, *btnDocScan, *btnDocAddMany, *btnCheckOut, *btnCheckIn, *btnUndoCheckOut, *btnDocDelete,
        *btnDocHistory, *btnDocProp, *btnPreview, *btnDocLock, *btnDocUnlock, *btnDocRefresh, *btnDocBarcode;
    Tx11BitBtn *btnRelAdd, *btnRelDelete, *btnRelGoTo, *btnRelView;

    EditState state() const { return m_state; }
    // Opening: lookups, the row (a new one for id 0), its properties and lists.
    void openWindow();
    // "Add": a new treatment row in this window with the defaults.
    void addTreatment();
    // Saves the row when it is being edited or inserted (validation first); aborts on refusal.
    void post();
    void cancelEdit();
    void ok();
    // The late-days label for today (a parameter, so it can be checked for any day).
    void showLateDays(int today);
    void selectClass(int classId, const QString &className);
    void setDate(QLineEdit *box, int date);
    void userAssignment();

    // The documents page (each runs the save first, as every button of the page does).
    void reopenDocs();
    void docAdd(const QString &file = QString());
    void docScan();
    void docAddMultiple();
    void docCheckOut();
    void docCheckIn();
    void docUndoCheckOut();
    void docDelete();
    void docHistory();
    void docProperties();
    void docPreview();
    void docLock(bool lock);
    void docBarcode();

    // The relationships page.
    void reopenRelations();
    void relationAdd();
    void relationDelete();
    void relationGoTo();
    void relationView();

protected:
    // Escape, like Exit, closes the window; typed changes not saved or cancelled keep it open.
    void escapePressed() override;

private:
    QWidget *buildHeader();
    QWidget *buildDocsPage();
    QWidget *buildRelPage();
    void fillStates();
    void loadRow();
    void loadProperties();
    void newRowDefaults();
    // The Code (and the serial, unless typed over) a new treatment would get for the chosen department and type.
    void showNewCode();
    void showRow();
    void showDates();
    void setEditing();
    void updateButtons();
    void validate();
    QVariantMap rowValues() const;
    QVariant rowValue(const char *column) const;
    void setRowValue(const char *column, const QVariant &value);
    // The shared first steps of the page buttons: nothing without a row, else save first.
    bool prepareCommand();
    void requireRight(bool right);
    void requireFolderUnlocked();
    bool currentDocument();
    // The rows of the selected documents (the current one when none is selected), in order.
    QList<int> selectedDocRows() const;
    bool requireDocUnlocked();
    bool canViewFolderOrAsk();
    // The first steps of a command on the folder: saved row, the right, the folder unlocked.
    bool prepareFolderCommand(bool right);
    // ... and on the current document: there is one.
    bool prepareDocCommand(bool right);
    // The first steps of adding documents: saved row, the right, the folder unlocked and viewable.
    bool prepareAddCommand();
    // The first steps of a check-out, check-in or undo: a current, unlocked document that is
    // checked out (or, for checkedOut false, in the archive).
    bool prepareCheckCommand(bool right, bool checkedOut);
    // A saved row and a current relationship.
    bool currentRelation();
    void attach(int docId);

    QString m_rowProvider, m_docsProvider, m_relProvider;
    class DocumentListFollower *m_docsFollower = nullptr;
    EditState m_state = EditState::Browse;
    bool m_loading = false;
    bool m_hasRow = false;
    // The user changed something since the row was loaded, saved or cancelled.
    bool m_typed = false;
    int m_classId = 0;
    // The columns as loaded, by lower-case name (those without a control travel unchanged).
    QVariantMap m_row;
};

void Treatment_Edits(Currency Treatment_Id_, int Locked_, int Folder_ID_);
// The screen key with its captions and the procedure "Treatment_Edits".
void RegisterTreatmentEditScreen();
