// The document list's column choice (see doccolumns.h).
#include "archive/doccolumns.h"

#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/language.h"
#include "data/dataset.h"
#include "ui/modal.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
const QString kSection = QStringLiteral("Shown Columns");
const QString kSystem = QStringLiteral("SystemColumns");
const QString kCustom = QStringLiteral("CustomColumns");

struct SystemColumn
{
    const char *key, *captionE, *captionA;
};
const SystemColumn kSystemColumns[] = {
    {"Doc_name", "File Name", "اسم الملف"}, {"Doc_size", "Size", "الحجم"},    {"Doc_ver", "Version", "الاصدار"},
    {"Status_id", "Status", "الحالة"},     {"User_id", "User", "المستخدم"}, {"State", "State", "الوضع الحالى"},
};

QString joinTicked(const QList<QCheckBox *> &boxes)
{
    QStringList keys;
    for (QCheckBox *b : boxes)
        if (b->isChecked())
            keys.append(b->objectName());
    return keys.join(u'|');
}

void tick(const QList<QCheckBox *> &boxes, const QString &value)
{
    const QStringList keys = value.split(u'|', Qt::SkipEmptyParts);
    for (QCheckBox *b : boxes)
        if (keys.contains(b->objectName()))
            b->setChecked(true);
}
} // namespace

QString shownColumnsSetting(const QString &kind, int folderId, int parentId)
{
    QString v = ReadSetting(kSection, kind + QString::number(folderId), QString()).toString();
    if (v.isEmpty())
        v = ReadSetting(kSection, kind + QString::number(parentId), QString()).toString();
    if (v.isEmpty())
        v = ReadSetting(kSection, kind, kind == kSystem ? QStringLiteral("Doc_name") : QString()).toString();
    return v;
}

TCustomizeColumns::TCustomizeColumns(int folderId, int parentId, QWidget *parent)
    : QDialog(parent), m_folderId(folderId), m_parentId(parentId)
{
    setObjectName(QStringLiteral("CustomizeColumns"));
    auto *layout = new QVBoxLayout(this);
    addCaptionPanel(this, layout, QStringLiteral("تخصيص"), QStringLiteral("Customize"));
    auto *sys = new QGroupBox(BiStr(QStringLiteral("البيانات الاساسية"), QStringLiteral("System colums")), this);
    auto *sysLayout = new QVBoxLayout(sys);
    for (const SystemColumn &c : kSystemColumns) {
        auto *b = new QCheckBox(BiStr(QString::fromUtf8(c.captionA), QString::fromLatin1(c.captionE)), sys);
        b->setObjectName(QString::fromLatin1(c.key));
        sysLayout->addWidget(b);
        systemBoxes.append(b);
    }
    // "File Name" is always shown.
    systemBoxes.first()->setChecked(true);
    systemBoxes.first()->setEnabled(false);
    layout->addWidget(sys);

    auto *cus = new QGroupBox(BiStr(QStringLiteral("البيانات الاضافية"), QStringLiteral("Custom fields")), this);
    auto *cusLayout = new QVBoxLayout(cus);
    auto *scroll = new QScrollArea(cus);
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget(scroll);
    auto *innerLayout = new QVBoxLayout(inner);
    DataSet fields;
    fields.setRemoteServer(&DM->TdocAdmin);
    fields.setProviderName(QStringLiteral("Custom_Fields"));
    fields.open();
    for (fields.first(); !fields.eof(); fields.next()) {
        auto *b = new QCheckBox(fields.fieldByName(u"Field_name")->asString(), inner);
        b->setObjectName(fields.fieldByName(u"Field_id")->asString());
        innerLayout->addWidget(b);
        customBoxes.append(b);
    }
    fields.close();
    docAdmin->CloseProvider(QStringLiteral("Custom_Fields"));
    innerLayout->addStretch();
    scroll->setWidget(inner);
    cusLayout->addWidget(scroll);
    layout->addWidget(cus, 1);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { okClick(); }); });

    tick(systemBoxes, shownColumnsSetting(kSystem, m_folderId, m_parentId));
    tick(customBoxes, shownColumnsSetting(kCustom, m_folderId, m_parentId));
    resize(300, 460);
}

void TCustomizeColumns::okClick()
{
    const QString system = joinTicked(systemBoxes);
    const QString custom = joinTicked(customBoxes);
    if (m_folderId != 0) {
        SaveSetting(kSection, kSystem + QString::number(m_folderId), system);
        // "-1" stops the fallback to the parent's custom columns.
        SaveSetting(kSection, kCustom + QString::number(m_folderId), custom.isEmpty() ? QStringLiteral("-1") : custom);
    } else {
        SaveSetting(kSection, kSystem, system);
        SaveSetting(kSection, kCustom, custom);
    }
    accept();
}

bool EditCustomizeColumns(int FolderID, int ParentId)
{
    TCustomizeColumns d(FolderID, ParentId);
    return execModal(&d, QDialog::Rejected, QStringLiteral("Customize columns: cancelled (no display)")) == QDialog::Accepted;
}
