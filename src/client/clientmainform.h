// The client's main window: sets the interface language, runs the start-up sequence (connect,
// version check, login, treatments window, workflow timer), and is the frame in which every
// top-level screen opens as a sub-window. It also switches the user and the language and ends
// the program.
//
// Screens of other modules are opened through the procedure registry under the names listed in
// docs/client.md; until a module registers its procedure the menu entry answers with the
// registry's "not registered" message.
#pragma once

#include <QMainWindow>

#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPushButton;
class QSplitter;
class QTimer;
class QToolButton;
class Tx11Form;
class Tx60MsgHolder;

class TClientMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TClientMainForm(QWidget *parent = nullptr);
    ~TClientMainForm() override;

    Tx11Form *Fx;
    Tx60MsgHolder *Msg1;
    QTimer *Timer;     // the start-up sequence, one second after creation
    QTimer *WorkflowT; // the workflow pass, every 50,000 ms once a user is logged in
    QLabel *GUI;       // the language offer; a click switches the language
    QLabel *Cap1;      // progress texts during start-up
    QFrame *ToolBar;   // the "Go to" panel
    QLabel *CategoryPanel1;
    QSplitter *spl1;
    QCheckBox *xShowToolBar;
    QPushButton *btnTreatement, *btnMain, *btnTreatmentAssignedtoMe, *btnTreatmentLate, *btnNotification,
        *btnAssignedtoMe;
    QToolButton *btnClose, *btnSettings, *btnOperations, *btnReports;
    QMenu *MenuSettings, *mOperations, *mRep;
    QMdiArea *Mdi;
    bool busy = false; // re-entrancy flag of the workflow pass

    // The start-up sequence; false when the program ends in it.
    bool TimerTimer();
    void switchUser();
    void guiClick();
    void endProgramItem();
    void showAbout();
    // A "Go to" button: raises the open window of that name, else runs its procedure.
    void goTo(const QString &formName);
    // The named-procedure dispatch of menu items and buttons (Tag 100, 300, 400 and Hint).
    void menuClick(QObject *sender);
    // The sub-window showing the form of that name (letter case ignored), or nullptr.
    QMdiSubWindow *ChildForm(const QString &name) const;
    // Shows form as a sub-window of the frame.
    QMdiSubWindow *addChild(QWidget *form);

    // Enables the menu items and "Go to" buttons whose screens the logged-in user may open
    // (procOffered of their procedure) and disables the others; run at each login.
    void offerCommands();

    // The workflow timer's counters on the "Go to" buttons: each caption followed by "(n)".
    void ShowWorkflowCounters(int assignedDocs, int notifications, int treatments, int lateTreatments);

    // Ends the program at once: no question, no further events of the start-up sequence.
    void endProgram(int exitCode);
    bool Ending() const { return m_ending; }
    // How the process ends (tests replace it); default: leave the event loop with the code.
    static std::function<void(int exitCode)> Terminate;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildGoTo();
    void setCaptions(const QString &userName);
    // After a login on a renewed connection (a server restart, a restore): the title names the
    // user who logged in, and the commands are those he may use.
    void loggedInAgain();
    void WorkflowTTimer();
    void FxBeforeOpen();

    bool m_ending = false;
    bool m_workflowPending = false;
    // A user is logged in on the connection: the workflow pass asks the server for his counters
    // only then (not between Switch user's new connection and the next login).
    bool m_loggedIn = false;
};

extern TClientMainForm *ClientMainForm;
// Shows a screen's window inside the main window (as a top-level window when there is none).
QMdiSubWindow *showInMainWindow(QWidget *form);
