// The About box.
#include "ui/about/appabout.h"

#include "core/language.h"
#include "core/version.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

// Paints the program's logo in code and builds the window icon and the About box from it. The
// drawing works on a 64-unit grid scaled to the wanted size, which lets productIcon render it
// afresh for each icon size and the box show it beside its texts. ShowAppAbout creates the box on
// the heap and runs it modally until it is closed.
QPixmap productLogo(int size)
{
    // Drawn rather than shipped: a folder with a document and a check mark, in the caption's blue.
    QPixmap pm(size, size);
    // A new pixmap has undefined content, and it must be filled before a painter is opened on it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Dividing by 64.0 keeps the fraction: size 32 gives 0.5, so the folder's edges at 4 and 60
    // land on 2 and 30. Integer division would give 0.
    p.scale(size / 64.0, size / 64.0);
    const QColor dark(0x1f, 0x4e, 0x79), light(0x5b, 0x9b, 0xd5);
    // Paint order makes the depth: folder back, sheet, then front. The sheet spans 8 to 48, but
    // the front starts at 28 and hides the rest.
    QPainterPath back;
    back.moveTo(4, 14);
    back.lineTo(24, 14);
    back.lineTo(29, 20);
    back.lineTo(60, 20);
    back.lineTo(60, 56);
    back.lineTo(4, 56);
    back.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(dark);
    p.drawPath(back);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(14, 8, 34, 40));
    p.setPen(QPen(light, 2.5));
    // Text lines fall at 16, 22 and 28; the front covers the lower half of the last one.
    for (int y = 16; y <= 28; y += 6)
        p.drawLine(QPointF(19, y), QPointF(43, y));
    // The pen is switched off again, or the front would get the text lines' outline.
    p.setPen(Qt::NoPen);
    QLinearGradient front(0, 28, 0, 60);
    front.setColorAt(0, light);
    front.setColorAt(1, dark);
    p.setBrush(front);
    p.drawRoundedRect(QRectF(4, 28, 56, 30), 3, 3);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(22, 43), QPointF(29, 50), QPointF(43, 35)}));
    return pm;
}

QIcon productIcon()
{
    QIcon icon;
    // Drawing each size separately keeps the strokes sharp where scaling one bitmap would blur
    // them.
    for (int size : {16, 22, 24, 32, 48, 64, 128})
        icon.addPixmap(productLogo(size));
    return icon;
}

TAppAbout::TAppAbout(const QString &pStrVer, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_strVer(pStrVer)
{
    // The box deletes itself once closed, so it must be created with new and not touched after
    // exec returns.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("AppAbout"));
    // The global function is named explicitly because QWidget has a member isRightToLeft that
    // would be found first.
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    setWindowTitle(BiStr(QStringLiteral("معلومات"), QStringLiteral("About")));

    auto *frame = new QFrame(this);
    // The window has no system frame, so this box draws the border and the caption label below
    // takes the place of a title bar.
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
    logo->setObjectName(QStringLiteral("Logo"));
    logo->setPixmap(productLogo(64));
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
    LServerVer = new QLabel(frame);
    LServerVer->setObjectName(QStringLiteral("LServerVer"));
    // A blank or empty version is shown as not connected; " 3.1 " is shown as 3.1.
    LServerVer->setText(BiStr(QStringLiteral("إصدار الخادم: "), QStringLiteral("Server ver: ")) +
                        (pStrVer.trimmed().isEmpty() ? BiStr(QStringLiteral("غير متصل"), QStringLiteral("not connected"))
                                                     : pStrVer.trimmed()));
    const QStringList makerLines = {
        BiStr(QStringLiteral("جميع الحقوق محفوظة © مشروع تارفين."), QStringLiteral("© Tarvane project. All rights reserved.")),
        BiStr(QStringLiteral("هذا البرنامج محمي بموجب قوانين حقوق النشر؛ يحظر نسخه أو توزيعه دون إذن."),
              QStringLiteral("This program is protected by copyright law; copying or distributing it without "
                             "permission is prohibited.")),
        BiStr(QStringLiteral("للدعم الفني: تواصل مع مسؤول النظام في مؤسستك."),
              QStringLiteral("Support: contact your organisation's system administrator.")),
    };
    texts->addWidget(xappName);
    texts->addWidget(LVer);
    texts->addWidget(LServerVer);
    texts->addWidget(Info1);
    texts->addSpacing(8);
    for (const QString &line : makerLines) {
        auto *l = new QLabel(line, frame);
        l->setObjectName(QStringLiteral("MakerLine"));
        // Wrapping lets the long notices break into lines instead of stretching the box.
        l->setWordWrap(true);
        texts->addWidget(l);
    }
    body->addLayout(texts, 1);
    layout->addLayout(body);

    setMinimumWidth(460);
    auto *ok = new QPushButton(BiStr(QStringLiteral("موافق"), QStringLiteral("Ok")), frame);
    ok->setObjectName(QStringLiteral("btnOk"));
    // As the default button it also answers the Enter key.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
}

void TAppAbout::keyPressEvent(QKeyEvent *event)
{
    // Plain Escape closes the box with the same accepted result as the Ok button, where QDialog
    // would reject. Escape with a modifier and other keys keep the standard handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ShowAppAbout(const QString &pStrVer, QWidget *parent)
{
    auto *box = new TAppAbout(pStrVer, parent);
    // exec blocks until the box is closed and has deleted it by the time it returns, so the
    // pointer is dead afterwards.
    box->exec();
}
