// The About box.
#include "ui/about/appabout.h"

#include "core/language.h"
#include "core/version.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TAppAbout::TAppAbout(const QString &pStrVer, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_strVer(pStrVer)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("AppAbout"));
    setLayoutDirection(isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    setWindowTitle(BiStr(QStringLiteral("معلومات"), QStringLiteral("About")));

    auto *frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto *layout = new QVBoxLayout(frame);

    auto *caption = new QLabel(BiStr(QStringLiteral("معلومات"), QStringLiteral("About")), frame);
    caption->setObjectName(QStringLiteral("FormCap"));
    caption->setAutoFillBackground(true);
    caption->setStyleSheet(QStringLiteral("background:#1f4e79;color:white;font-weight:bold;padding:6px"));
    layout->addWidget(caption);

    auto *body = new QHBoxLayout;
    auto *logo = new QLabel(frame);
    logo->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(64, 64));
    body->addWidget(logo, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    xappName = new QLabel(BiStr(QStringLiteral("نظام تارفين للأرشفة"), QStringLiteral("Tarvane  System")), frame);
    xappName->setObjectName(QStringLiteral("xappName"));
    QFont nameFont = xappName->font();
    nameFont.setPointSize(nameFont.pointSize() + 4);
    nameFont.setBold(true);
    xappName->setFont(nameFont);
    LVer = new QLabel(BiStr(QStringLiteral("الإصدار: "), QStringLiteral("Ver: ")) + programVersion(), frame);
    LVer->setObjectName(QStringLiteral("LVer"));
    Info1 = new QLabel(BiStr(QStringLiteral("نظام تارفين للأرشفة"),
                             QStringLiteral("Document archive and correspondence tracking")),
                       frame);
    Info1->setObjectName(QStringLiteral("Info1"));
    auto *notice = new QLabel(QStringLiteral("© Tarvane project. All rights reserved."), frame);
    texts->addWidget(xappName);
    texts->addWidget(LVer);
    texts->addWidget(Info1);
    texts->addSpacing(8);
    texts->addWidget(notice);
    body->addLayout(texts, 1);
    layout->addLayout(body);

    auto *ok = new QPushButton(BiStr(QStringLiteral("موافق"), QStringLiteral("Ok")), frame);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
}

void TAppAbout::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ShowAppAbout(const QString &pStrVer, QWidget *parent)
{
    auto *box = new TAppAbout(pStrVer, parent);
    box->exec();
}
