// The system's message dialogs: information, error and the two yes/no questions, one small
// bilingual dialog whose captions and buttons follow the application's language.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QObject;

enum TMsgIconType { MsgIconQuestion = 0, MsgIconError = 1, MsgIconInfo = 2 };

class TT11FormMsg : public QDialog
{
    Q_OBJECT
public:
    // Lays the dialog out for the message: icon, text, size from the wrapped text, placement.
    TT11FormMsg(QWidget *owner, int pIconType, const QString &pMsg);

    QWidget *Toolbar;
    QPushButton *BtnOk, *BtnCancel, *BtnYes, *BtnNo;
    QLabel *Info;
    QLabel *IcQuestion, *IcError, *IcInfo;

    static constexpr int DesignWidth = 348;
    static constexpr int DesignHeight = 106;
    static constexpr int ToolbarHeight = 34;

    // Centres the OK button alone, or places Yes and No side by side (mirrored when Arabic).
    void arrangeOkButton();
    void arrangeYesNoButtons(bool defaultYes);

private:
    void Button_Click();
};

// Information dialog with an OK button; pControl gets the focus afterwards.
void ShowMsg(const QString &pMsg, QObject *pControl = nullptr);
// The information dialog under a title of the caller's (a notice that is neither an error nor a
// question, such as unsaved work that keeps a window open).
void ShowNotice(const QString &title, const QString &pMsg, QObject *pControl = nullptr);
// The error dialog (the core's ShowError presents through it once initUiLibrary has run).
// The text of a silent abort shows nothing.
void showErrorDialog(const QString &pMsg, QObject *pControl = nullptr);
// Yes/No question on the text followed by "Are you sure?"; true for Yes.
bool Sure(const QString &pMsg, bool pDefaultYes);
// The same question with the text alone.
bool SelectYes(const QString &pMsg, bool pDefaultYes);

// Installs the error dialog as the presenter of the core error mechanism, the font substitutes
// and the keyboard layouts that follow the focus; the programs call it once after creating the
// QApplication.
void initUiLibrary();
