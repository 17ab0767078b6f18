// The message dialogs (see msgdialogs.h).
#include "ui/msgdialogs.h"

#include "core/errors.h"
#include "core/language.h"
#include "ui/icons.h"
#include "ui/keyboardlayouts.h"
#include "ui/tx11buttons.h"
#include "ui/fonts.h"
#include "ui/modal.h"
#include "ui/t11controls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Builds the program's message box and wraps it in calls for notices, errors and yes/no questions.
// The constructor creates the icons and buttons, shows at most one icon and fixes the size from
// the text; one of the arrange methods must follow, since it hides the unneeded buttons and
// centres the rest by that width. execModal then runs the dialog, whose buttons end it with mrOk
// or mrCancel, and notices and errors finally move the focus to the control concerned.
// initUiLibrary routes reported errors here and starts the keyboard layout follower.
QLabel *makeIcon(QWidget *parent, const char *themeName, const char *name)
{
    auto *icon = new QLabel(parent);
    icon->setObjectName(QLatin1String(name));
    icon->setFixedSize(64, 64);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(themePixmap(QString::fromLatin1(themeName), 48));
    // Starts hidden; the layout gives a hidden icon no room, so the text begins beside the one the
    // constructor shows.
    icon->hide();
    return icon;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // The toolbar has no layout, so this size stays and the arrange methods set the position.
    b->setGeometry(0, 1, 80, 32);
    return b;
}

QRect screenRect()
{
    if (QScreen *s = QGuiApplication::primaryScreen())
        return s->geometry();
    return QRect(0, 0, 1024, 768);
}

} // namespace

TT11FormMsg::TT11FormMsg(QWidget *owner, int pIconType, const QString &pMsg)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("T11FormMsg"));
    setFont(designFont(QStringLiteral("Tahoma"), 8));
    const bool arabic = applicationIsArabic();
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *p1 = new QWidget(this);
    p1->setObjectName(QStringLiteral("P1"));
    auto *row = new QHBoxLayout(p1);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(0);
    IcQuestion = makeIcon(p1, "help-browser", "IcQuestion"); // the theme's question mark
    IcError = makeIcon(p1, "dialog-error", "IcError");
    IcInfo = makeIcon(p1, "dialog-information", "IcInfo");
    Info = new QLabel(p1);
    Info->setObjectName(QStringLiteral("Info"));
    QFont infoFont = designFont(QStringLiteral("Arial"), 12, arabic);
    Info->setFont(infoFont);
    Info->setWordWrap(true);
    Info->setAlignment(Qt::AlignVCenter | Qt::AlignLeading);
    Info->setContentsMargins(8, 0, 8, 0);
    Info->setTextFormat(Qt::PlainText);
    row->addWidget(IcQuestion, 0, Qt::AlignTop);
    row->addWidget(IcError, 0, Qt::AlignTop);
    row->addWidget(IcInfo, 0, Qt::AlignTop);
    row->addWidget(Info, 1);
    outer->addWidget(p1, 1);

    Toolbar = new QWidget(this);
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    Toolbar->setFixedHeight(ToolbarHeight);
    outer->addWidget(Toolbar);
    BtnOk = makeButton(Toolbar, "BtnOk", arabic ? QStringLiteral("موافق") : QStringLiteral("Ok"));
    BtnCancel = makeButton(Toolbar, "BtnCancel", arabic ? QStringLiteral("إهمال") : QStringLiteral("Cancel"));
    BtnYes = makeButton(Toolbar, "BtnYes", arabic ? QStringLiteral("نعم") : QStringLiteral("Yes"));
    BtnNo = makeButton(Toolbar, "BtnNo", arabic ? QStringLiteral("لا") : QStringLiteral("No"));
    for (QPushButton *b : {BtnOk, BtnCancel, BtnYes, BtnNo}) {
        b->setAutoDefault(true);
        connect(b, &QPushButton::clicked, this, [this, b] {
            // Yes ends like Ok and No like Cancel, so callers compare with mrOk alone.
            done(b == BtnOk || b == BtnYes ? mrOk : mrCancel);
        });
    }

    if (pIconType == MsgIconQuestion)
        IcQuestion->show();
    else if (pIconType == MsgIconError)
        IcError->show();
    else if (pIconType == MsgIconInfo)
        IcInfo->show();
    Info->setText(pMsg);

    // Size from the text wrapped at two thirds of the screen width, never below the icon.
    const QRect screen = screenRect();
    // These 96 pixels are the icon's 64, the row's side margins of 8 + 8 and the label's own 8 +
    // 8. DesignWidth cancels out of w, so a text 300 wide gives 300 + 96 + 16 = 412.
    const int labelWidth = DesignWidth - 64 - 16 - 16;
    const int labelHeight = DesignHeight - ToolbarHeight - 8;
    const QFontMetrics fm(infoFont);
    // The wrap width is computed in whole pixels: 1024 / 3 * 2 = 682. The 64 is no limit; a longer
    // text measures taller, and h then adds the toolbar and the row's 4 + 4 margins.
    const QRect measured = fm.boundingRect(QRect(0, 0, screen.width() / 3 * 2, 64),
                                           Qt::TextWordWrap | Qt::AlignLeft, pMsg);
    const int w = measured.width() + (DesignWidth - labelWidth) + 16;
    const int h = measured.height() > 64 ? measured.height() + (DesignHeight - labelHeight)
                                         : DesignHeight;
    // At least 178 wide, room for two 80-pixel buttons, the gap of 2 and 8 at each side. It
    // precedes move(), which needs the final size.
    setFixedSize(qMax(w, 2 * 80 + 2 + 16), h);
    move(screen.left() + (screen.width() - width()) / 2, screen.top() + (screen.height() - height()) / 3);
}

void TT11FormMsg::arrangeOkButton()
{
    BtnCancel->hide();
    BtnYes->hide();
    BtnNo->hide();
    BtnOk->move((width() - BtnOk->width()) / 2, 1);
    BtnOk->setDefault(true);
    BtnOk->setFocus();
}

void TT11FormMsg::arrangeYesNoButtons(bool defaultYes)
{
    BtnOk->hide();
    BtnCancel->hide();
    // At the least width of 178, x1 is (178 - 160 - 2) / 2 = 8 and x2 is 8 + 80 + 2 = 90. Yes
    // takes the place read first: the left one in English, the right one in Arabic.
    const int x1 = (width() - 2 * BtnOk->width() - 2) / 2;
    const int x2 = x1 + BtnYes->width() + 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    BtnNo->move(rtl ? x1 : x2, 1);
    BtnYes->move(rtl ? x2 : x1, 1);
    QPushButton *def = defaultYes ? BtnYes : BtnNo;
    def->setDefault(true);
    def->setFocus();
}

namespace {

void showInfoOrError(const QString &pMsg, QObject *pControl, bool error, const QString &title = QString())
{
    // The dialog is a stack object and a child of the active window; the ModalScope inside
    // execModal holds back that window's deferred deletion, which would delete the dialog as well.
    TT11FormMsg dialog(QApplication::activeWindow(), error ? MsgIconError : MsgIconInfo, pMsg);
    dialog.setWindowTitle(!title.isEmpty() ? title
                          : error          ? BiStr(QStringLiteral("خطأ"), QStringLiteral("Error"))
                                           : BiStr(QStringLiteral("معلومات"), QStringLiteral("Information")));
    dialog.arrangeOkButton();
    execModal(&dialog, mrOk, (error ? QStringLiteral("Error: ") : QStringLiteral("Information: ")) + pMsg);
    focusControlAfterMessage(pControl);
}

bool askYesNo(const QString &text, bool pDefaultYes)
{
    TT11FormMsg dialog(QApplication::activeWindow(), MsgIconQuestion, text);
    dialog.setWindowTitle(BiStr(QStringLiteral("تنبيه"), QStringLiteral("Alert")));
    dialog.arrangeYesNoButtons(pDefaultYes);
    // Without a display the question takes the answer that changes nothing: No.
    return execModal(&dialog, mrCancel, QStringLiteral("Question (answered No): ") + text) == mrOk;
}

} // namespace

void ShowMsg(const QString &pMsg, QObject *pControl)
{
    showInfoOrError(pMsg, pControl, false);
}

void ShowNotice(const QString &title, const QString &pMsg, QObject *pControl)
{
    showInfoOrError(pMsg, pControl, false, title);
}

void showErrorDialog(const QString &pMsg, QObject *pControl)
{
    // The abort text ends quietly, without a dialog or a focus move. It is compared before
    // translation, which could change the wording.
    if (pMsg.compare(QLatin1String(OperationAbortedText), Qt::CaseInsensitive) == 0)
        return;
    showInfoOrError(translateErrorText(pMsg), pControl, true);
}

bool Sure(const QString &pMsg, bool pDefaultYes)
{
    return askYesNo(pMsg + QLatin1Char(' ') + BiStr(QStringLiteral("هل أنت متأكد؟"), QStringLiteral("Are you sure?")),
                    pDefaultYes);
}

bool SelectYes(const QString &pMsg, bool pDefaultYes)
{
    return askYesNo(pMsg, pDefaultYes);
}

void initUiLibrary()
{
    installFontSubstitutes();
    initIconTheme();
    setErrorPresenter([](const QString &msg, QObject *control) { showErrorDialog(msg, control); });
    // Needs the QApplication to exist; before that installFollower returns without connecting.
    KeyboardLayouts::installFollower();
}
