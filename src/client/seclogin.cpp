// The login dialog.
#include "client/seclogin.h"

#include "client/clientoptions.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/paths.h"
#include "core/inifile.h"
#include "core/userstring.h"
#include "ui/modal.h"
#include "ui/tx11form.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TSecLogin::TSecLogin(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("SecLogin"));
    auto *layout = dialogFrame(this, QStringLiteral("دخول المستخدم"), QStringLiteral("User login"));
    Fx = new Tx11Form(this);
    // The window manager's title bar names the dialog too (it opens before the main window);
    // the form helper keeps it in the interface's language.
    Fx->SetCapA(QStringLiteral("دخول المستخدم - Tarvane"));
    Fx->SetCapE(QStringLiteral("User login - Tarvane"));
    Fx->BiStrings().Add(1, QStringLiteral("اسم المستخدم  أو كلمة المرور غير صحيحة."),
                        QStringLiteral("Incorrect user name or password."));
    Fx->BiStrings().Add(2, QStringLiteral("تم إدخال بيانات دخول غير صحيحة ثلاث مرات، وسيتم إنهاء البرنامج."),
                        QStringLiteral("The user name or password was wrong three times; the program ends."));
    auto *form = new QFormLayout;
    xUserName = new QLineEdit(this);
    xUserName->setObjectName(QStringLiteral("xUserName"));
    xPassword = new QLineEdit(this);
    xPassword->setObjectName(QStringLiteral("xPassword"));
    xPassword->setEchoMode(QLineEdit::Password);
    form->addRow(BiStr(QStringLiteral("اسم المستخدم"), QStringLiteral("User name")), xUserName);
    form->addRow(BiStr(QStringLiteral("كلمة المرور"), QStringLiteral("Password")), xPassword);
    layout->addLayout(form);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { Button_Click(); }); });
    setMinimumWidth(320);

    xUserName->setText(IniFile(ConfigFile()).readString(QStringLiteral("Login"), QStringLiteral("User name")));
    xPassword->clear();
    Trials = 3;
    if (!xUserName->text().isEmpty())
        xPassword->setFocus();
}

void TSecLogin::Button_Click()
{
    if (!UserSec)
        RaiseError(QStringLiteral("Not connected to the server."));
    const QString userName = xUserName->text();
    bool loggedIn = false;
    try {
        // A connection the server ended meanwhile is opened again under this call.
        loggedIn = UserSec->Login_User(userName, xPassword->text());
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        // The server could not be reached again: said in the user's language, and the dialog
        // stays for another try.
        ShowError((DM ? DM->Msg->GetBiMsg(1) + QStringLiteral("\r\n") : QString()) + errorMessage(e), xPassword);
        return;
    }
    if (loggedIn) {
        QString grPerm, scrPerm;
        UserSec->GetAccountInfo(userName, grPerm, scrPerm);
        secUser = TzSecUserInfo();
        StringToRec(grPerm, scrPerm, secUser);
        secUserID = secUser.User_id;
        IniFile(ConfigFile()).writeString(QStringLiteral("Login"), QStringLiteral("User name"), userName);
        ReadOptions(secUser.User_id, 0);
        xPassword->clear();
        accept();
        return;
    }
    // A right password of an account the server refuses (it has expired): its reason, as sent.
    if (const QString why = UserSec->ErrorMessage(); !why.isEmpty()) {
        ShowError(why, xPassword);
        return;
    }
    if (--Trials <= 0) {
        ShowError(Fx->GetBiMsg(1) + QStringLiteral("\r\n") + Fx->GetBiMsg(2));
        reject();
        return;
    }
    ShowError(Fx->GetBiMsg(1), xPassword);
    // Retyping replaces the wrong password.
    xPassword->setFocus();
    xPassword->selectAll();
}

bool AppLogin()
{
    TSecLogin f(nullptr);
    return execModal(&f, QDialog::Rejected, QStringLiteral("Login: no display to ask for a user")) == QDialog::Accepted;
}
