// The caption panel and the button row of the client's small dialogs.
#include "client/dialoghelpers.h"

#include "core/language.h"
#include "ui/tx11panel.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

Tx11Panel *addCaptionPanel(QDialog *dialog, QBoxLayout *layout, const QString &captionA, const QString &captionE)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    dialog->setWindowTitle(BiStr(captionA, captionE));
    auto *panel = new Tx11Panel(dialog);
    panel->setObjectName(QStringLiteral("FormCap"));
    panel->SetCaptionA(captionA);
    panel->SetCaptionE(captionE);
    panel->SetGradFill(true);
    panel->SetPaintColorFrom(QColor(0x1f, 0x4e, 0x79));
    panel->SetPaintColorTo(QColor(0x5b, 0x9b, 0xd5));
    panel->captionLabel()->setStyleSheet(QStringLiteral("color:white;font-weight:bold"));
    panel->SetMovable(true);
    panel->setMinimumHeight(28);
    layout->addWidget(panel);
    return panel;
}

void addOkCancel(QDialog *dialog, QBoxLayout *layout, QPushButton **ok, QPushButton **cancel)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *okButton = new QPushButton(BiStr(QStringLiteral("موافق"), QStringLiteral("Ok")), dialog);
    okButton->setObjectName(QStringLiteral("btnOk"));
    okButton->setDefault(true);
    okButton->setAutoDefault(true);
    auto *cancelButton = new QPushButton(BiStr(QStringLiteral("إهمال"), QStringLiteral("Cancel")), dialog);
    cancelButton->setObjectName(QStringLiteral("btnCancel"));
    cancelButton->setAutoDefault(false);
    QObject::connect(cancelButton, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(okButton);
    row->addWidget(cancelButton);
    layout->addLayout(row);
    *ok = okButton;
    *cancel = cancelButton;
}

QString productTitle()
{
    return BiStr(QStringLiteral("نظام تارفين للأرشفة"), QStringLiteral("Tarvane  System"));
}

QPushButton *addCommandButton(QWidget *parent, const QString &name, const QString &captionA, const QString &captionE,
                              const QKeySequence &key)
{
    auto *b = new QPushButton(BiStr(captionA, captionE), parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    if (!key.isEmpty())
        b->setShortcut(key);
    return b;
}

void EmbedEditor(QWidget *host, QWidget *editor)
{
    if (!host->layout()) {
        auto *l = new QVBoxLayout(host);
        l->setContentsMargins(0, 0, 0, 0);
    }
    host->layout()->addWidget(editor);
    editor->show();
}
