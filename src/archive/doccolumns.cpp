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
// Reads, edits and saves which columns a list shows for a folder. A choice is one ini string of
// keys joined by "|", with one entry for system columns and one for custom fields. The dialog
// builds a check box per column with the key as its object name, ticks the boxes from
// shownColumnsSetting, and okClick turns the ticked boxes back into the two strings. The key names
// here are shared by reading and writing, so changing one loses the choices users have already
// saved.
const QString kSection = QStringLiteral("Shown Columns");
const QString kSystem = QStringLiteral("SystemColumns");
const QString kCustom = QStringLiteral("CustomColumns");


// Relies on each box carrying its key as object name. Ticking File Name and Size gives
// "Doc_name|Doc_size"; no tick at all gives an empty string.
QString joinTicked(const QList<QCheckBox *> &boxes)
{
    QStringList keys;
    for (QCheckBox *b : boxes)
        if (b->isChecked())
            keys.append(b->objectName());
    return keys.join(u'|');
}

// Only sets ticks and never clears one, so boxes ticked beforehand stay ticked. Keys without a
// box, such as a removed custom field or the "-1" marker, are passed over.
void tick(const QList<QCheckBox *> &boxes, const QString &value)
{
    const QStringList keys = value.split(u'|', Qt::SkipEmptyParts);
    for (QCheckBox *b : boxes)
        if (keys.contains(b->objectName()))
            b->setChecked(true);
}
} // namespace

const ColumnCatalogue &docListColumns()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid, also as the default argument of the dialog's constructor.
    static const ColumnCatalogue c{kSection,
                                   {{"Doc_name", "File Name", "اسم الملف", true, true},
                                    {"Doc_size", "Size", "الحجم"},
                                    {"Doc_ver", "Version", "الاصدار"},
                                    {"Status_id", "Status", "الحالة"},
                                    {"User_id", "User", "المستخدم"},
                                    {"State", "State", "الوضع الحالى"}}};
    return c;
}

// For folder 12 with parent 5 the system choice is looked up as SystemColumns12, then
// SystemColumns5, then SystemColumns. An empty value counts as not set and moves on to the next
// key. systemDefault applies to system columns only, at the last step.
QString shownColumnsSetting(const QString &kind, int folderId, int parentId, const QString &section,
                            const QString &systemDefault)
{
    QString v = ReadSetting(section, kind + QString::number(folderId), QString()).toString();
    if (v.isEmpty())
        v = ReadSetting(section, kind + QString::number(parentId), QString()).toString();
    if (v.isEmpty())
        v = ReadSetting(section, kind, kind == kSystem ? systemDefault : QString()).toString();
    return v;
}

// The section comes from the catalogue, so one dialog can serve several lists without mixing their
// stored choices.
TCustomizeColumns::TCustomizeColumns(int folderId, int parentId, QWidget *parent, const ColumnCatalogue &catalogue)
    : QDialog(parent), m_folderId(folderId), m_parentId(parentId), m_section(catalogue.section)
{
    setObjectName(QStringLiteral("CustomizeColumns"));
    auto *layout = dialogFrame(this, QStringLiteral("تخصيص"), QStringLiteral("Customize"));
    auto *sys = new QGroupBox(BiStr(QStringLiteral("البيانات الاساسية"), QStringLiteral("System colums")), this);
    auto *sysLayout = new QVBoxLayout(sys);
    for (const ListColumn &c : catalogue.system) {
        auto *b = new QCheckBox(BiStr(QString::fromUtf8(c.captionA), QString::fromLatin1(c.captionE)), sys);
        b->setObjectName(QString::fromLatin1(c.key));
        // Defaults stay ticked: the stored choice only adds to them.
        b->setChecked(c.ticked);
        // A fixed box that starts ticked cannot be unticked. In the document list this keeps
        // Doc_name in every saved choice, so its system string is never empty and needs no marker
        // like the custom one.
        b->setEnabled(!c.fixed);
        sysLayout->addWidget(b);
        systemBoxes.append(b);
    }
    layout->addWidget(sys);

    auto *cus = new QGroupBox(BiStr(QStringLiteral("البيانات الاضافية"), QStringLiteral("Custom fields")), this);
    auto *cusLayout = new QVBoxLayout(cus);
    auto *scroll = new QScrollArea(cus);
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget(scroll);
    auto *innerLayout = new QVBoxLayout(inner);
    // The field list is read once while the dialog is being built; afterwards the dataset is
    // closed here and its provider on the server.
    DataSet fields;
    fields.setRemoteServer(&DM->TdocAdmin);
    fields.setProviderName(QStringLiteral("Custom_Fields"));
    fields.open();
    for (fields.first(); !fields.eof(); fields.next()) {
        auto *b = new QCheckBox(fields.fieldByName(u"Field_name")->asString(), inner);
        // The id is stored rather than the caption, so renaming a custom field keeps it in the
        // users' choices.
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

    // Must come after both groups of boxes exist. The default passed is empty because the
    // catalogue has already ticked its own defaults.
    tick(systemBoxes, shownColumnsSetting(kSystem, m_folderId, m_parentId, m_section, QString()));
    tick(customBoxes, shownColumnsSetting(kCustom, m_folderId, m_parentId, m_section));
    // A catalogue of more than eight system columns gets a taller window; the document list with
    // its six opens at 460.
    resize(300, catalogue.system.size() > 8 ? 640 : 460);
}

void TCustomizeColumns::okClick()
{
    const QString system = joinTicked(systemBoxes);
    const QString custom = joinTicked(customBoxes);
    // The global keys need no "-1", since the lookup has no further key to fall back to after
    // them.
    if (m_folderId != 0) {
        SaveSetting(m_section, kSystem + QString::number(m_folderId), system);
        // "-1" stops the fallback to the parent's custom columns.
        SaveSetting(m_section, kCustom + QString::number(m_folderId), custom.isEmpty() ? QStringLiteral("-1") : custom);
    } else {
        SaveSetting(m_section, kSystem, system);
        SaveSetting(m_section, kCustom, custom);
    }
    accept();
}

// No catalogue is passed, so this edits the document list's columns and writes to [Shown Columns].
bool EditCustomizeColumns(int FolderID, int ParentId)
{
    TCustomizeColumns d(FolderID, ParentId);
    return execModal(&d, QDialog::Rejected, QStringLiteral("Customize columns: cancelled (no display)")) == QDialog::Accepted;
}
