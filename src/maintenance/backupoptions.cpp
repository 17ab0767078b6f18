// The backup-options dialog.
#include "maintenance/backupoptions.h"

#include "core/language.h"
#include "ui/filedialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The match is by exact text. A stored value that is not among the items leaves the box without a
// selection, and result() then reads an empty text from it.
QComboBox *listOf(QWidget *parent, const QStringList &items, const QString &current)
{
    auto *cb = new QComboBox(parent);
    cb->addItems(items);
    cb->setCurrentIndex(int(items.indexOf(current))); // -1 selects nothing
    return cb;
}

// Option keys, used as spelled here both to read the check marks and to write them back. Their
// order must match partTexts and the rows of lbParts, since the three are joined by index alone.
const char *const PartOptions[] = {"Orignal_File_Name", "Add_Date", "Add_Time", "User_ID"};

} // namespace

// Keeps a copy of the options and fills the widgets from it; nothing is written back here. Ok and
// Cancel merely end the dialog with accept or reject, and the caller fetches the edited values
// through result().
TBackupOptions::TBackupOptions(const ServerOptions &options, QWidget *parent) : QDialog(parent), m_options(options)
{
    setWindowTitle(QStringLiteral("Backup options"));
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto *layout = new QVBoxLayout(this);
    auto *pages = new QTabWidget(this);
    layout->addWidget(pages);

    auto *backupPage = new QWidget(pages);
    auto *bl = new QVBoxLayout(backupPage);
    cbDoBackup = new QCheckBox(BiMsg(QStringLiteral("عمل نسخة احتياطية"), QStringLiteral("Do Backup")), backupPage);
    cbDoBackup->setChecked(options.flag(QStringLiteral("DoBackup")));
    bl->addWidget(cbDoBackup);
    // The path and count fields share this parent widget, so enabling or disabling it switches
    // them together.
    pnlBackup = new QWidget(backupPage);
    auto *bf = new QFormLayout(pnlBackup);
    edBackupPath = new QLineEdit(options.text(QStringLiteral("BackupPath")), pnlBackup);
    btnFolder = new QPushButton(QStringLiteral("..."), pnlBackup);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(edBackupPath);
    pathRow->addWidget(btnFolder);
    bf->addRow(BiMsg(QStringLiteral("مسار النسخة الاحتياطية"), QStringLiteral("Backup path")), pathRow);
    edBackupCount = new QSpinBox(pnlBackup);
    // The range has to be set before the value: a spin box starts with 0 to 99, so a stored 250
    // would be cut to 99. With this range 250 stays, and a stored 0 becomes 1.
    edBackupCount->setRange(1, 9999);
    edBackupCount->setValue(options.integer(QStringLiteral("BackupCount")));
    bf->addRow(BiMsg(QStringLiteral("عدد النسخ الاحتياطية"), QStringLiteral("Backup count")), edBackupCount);
    bl->addWidget(pnlBackup);
    bl->addStretch();
    // The toggled signal reports later changes only, and the box was checked before the connection
    // was made, so the starting state is applied by hand.
    pnlBackup->setEnabled(cbDoBackup->isChecked());
    connect(cbDoBackup, &QCheckBox::toggled, pnlBackup, &QWidget::setEnabled);
    connect(btnFolder, &QPushButton::clicked, this, &TBackupOptions::chooseFolder);
    pages->addTab(backupPage, BiMsg(QStringLiteral("خيارات النسخ الاحتياطية"), QStringLiteral("Backup Option")));

    auto *formatPage = new QWidget(pages);
    auto *fl = new QVBoxLayout(formatPage);
    cbEnableFormat = new QCheckBox(BiMsg(QStringLiteral("اتاحة عمل صيغة لاسم الملف"), QStringLiteral("Enable File Name Format ")), formatPage);
    cbEnableFormat->setChecked(options.flag(QStringLiteral("Enable_File_Name_Format")));
    fl->addWidget(cbEnableFormat);
    pnlFormat = new QWidget(formatPage);
    auto *ff = new QFormLayout(pnlFormat);
    // Characters a file name cannot hold are refused as they are typed.
    auto *nameChars = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\"*/:<>?\\\\]*")), this);
    edPrefix = new QLineEdit(options.text(QStringLiteral("NamePrefix")), pnlFormat);
    // Both name fields share one validator. It belongs to the dialog, because setValidator does
    // not take ownership.
    edPrefix->setValidator(nameChars);
    edPostfix = new QLineEdit(options.text(QStringLiteral("NamePostfix")), pnlFormat);
    edPostfix->setValidator(nameChars);
    ff->addRow(QStringLiteral("Name Prefix"), edPrefix);
    ff->addRow(QStringLiteral("Name Postfix"), edPostfix);
    // The items of these four boxes are the stored option values themselves, which is why they are
    // not passed through BiMsg: a translated item would no longer match what was saved, and
    // result() would store the translation.
    cbDateFormat = listOf(pnlFormat, {"dd_mm_yyyy", "mm_dd_yyyy", "yyyy_mm_dd"}, options.text(QStringLiteral("DateFormat")));
    cbDateSeparator = listOf(pnlFormat, {"-", ".", "_"}, options.text(QStringLiteral("DateSeparator")));
    cbTimeFormat = listOf(pnlFormat, {"hh_mm_ss_ms", "hh_mm_ss", "hh_mm"}, options.text(QStringLiteral("TimeFormat")));
    // The first separator is a single space, so that entry looks blank in the list although it is
    // a real value.
    cbNameSeparator = listOf(pnlFormat, {" ", "-", ".", "_"}, options.text(QStringLiteral("NameSeparator")));
    ff->addRow(BiMsg(QStringLiteral("هيئة التاريخ"), QStringLiteral("Date format")), cbDateFormat);
    ff->addRow(BiMsg(QStringLiteral("فاصل التاريخ"), QStringLiteral("Date  separator")), cbDateSeparator);
    ff->addRow(QStringLiteral("Time Format"), cbTimeFormat);
    ff->addRow(BiMsg(QStringLiteral("فاصل الاسم"), QStringLiteral("Name  separator")), cbNameSeparator);
    lbParts = new QListWidget(pnlFormat);
    // Captions in the order of PartOptions; a new part needs an entry in both lists and a higher
    // bound in the two loops that count to 4.
    const QStringList partTexts = {BiMsg(QStringLiteral("اسم الملف الاصلى"), QStringLiteral("Orignal File Name")),
                                   BiMsg(QStringLiteral("تاريخ الاضافة"), QStringLiteral("Add Date")),
                                   BiMsg(QStringLiteral("وقت الاضافة"), QStringLiteral("Add Time")),
                                   BiMsg(QStringLiteral("رقم المستخدم"), QStringLiteral("User ID"))};
    for (int i = 0; i < 4; ++i) {
        auto *item = new QListWidgetItem(partTexts[i], lbParts);
        const bool fixed = i == 0; // the original name is always part of the stored name
        // Without ItemIsUserCheckable the first row shows its check mark but cannot be changed. No
        // row gets the drag flag either, so the user cannot reorder them and the row number
        // remains a valid index into PartOptions.
        item->setFlags(fixed ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // The first row is checked whatever its option says, so result() stores true for it even
        // if false was loaded.
        item->setCheckState(fixed || options.flag(QLatin1String(PartOptions[i])) ? Qt::Checked : Qt::Unchecked);
    }
    ff->addRow(lbParts);
    fl->addWidget(pnlFormat);
    // As with the backup page, the panel's first state needs setting by hand before the signal
    // takes over.
    pnlFormat->setEnabled(cbEnableFormat->isChecked());
    connect(cbEnableFormat, &QCheckBox::toggled, pnlFormat, &QWidget::setEnabled);
    pages->addTab(formatPage, QStringLiteral("File Name Format"));

    auto *buttons = new QHBoxLayout;
    btnOk = new QPushButton(BiMsg(QStringLiteral("موافق"), QStringLiteral("Ok")), this);
    btnCancel = new QPushButton(BiMsg(QStringLiteral("إهمال"), QStringLiteral("Cancel")), this);
    // Makes Enter press Ok.
    btnOk->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// An empty path stays empty, since adding the slash would turn it into the root folder. "/srv/bak"
// becomes "/srv/bak/", and "/srv/bak/" is returned unchanged.
QString TBackupOptions::withTrailingSeparator(const QString &path)
{
    return path.isEmpty() || path.endsWith(u'/') ? path : path + u'/';
}

void TBackupOptions::chooseFolder()
{
    if (!pnlBackup->isEnabled())
        return;
    // The leading :: is needed: inside the class the plain name finds this method, not the global
    // function. The current path is passed along, and an empty answer leaves the field as it was.
    const QString dir = ::chooseFolder(this, QString(), edBackupPath->text());
    if (!dir.isEmpty())
        edBackupPath->setText(withTrailingSeparator(dir));
}

// Builds the edited options without changing m_options, so it can be called repeatedly. It does
// not look at whether the dialog was accepted; that is for the caller to check.
ServerOptions TBackupOptions::result() const
{
    // Starting from the copy taken at construction carries over options that this dialog does not
    // show.
    ServerOptions o = m_options;
    o.set(QStringLiteral("DoBackup"), cbDoBackup->isChecked());
    // Fields of a disabled panel are stored as well, so switching backups off does not lose the
    // path or the count.
    o.set(QStringLiteral("BackupPath"), edBackupPath->text());
    o.set(QStringLiteral("BackupCount"), edBackupCount->value());
    o.set(QStringLiteral("Enable_File_Name_Format"), cbEnableFormat->isChecked());
    o.set(QStringLiteral("NamePrefix"), edPrefix->text());
    o.set(QStringLiteral("NamePostfix"), edPostfix->text());
    o.set(QStringLiteral("DateFormat"), cbDateFormat->currentText());
    o.set(QStringLiteral("DateSeparator"), cbDateSeparator->currentText());
    o.set(QStringLiteral("TimeFormat"), cbTimeFormat->currentText());
    o.set(QStringLiteral("NameSeparator"), cbNameSeparator->currentText());
    // Reads the rows back by the same index the constructor used to create them.
    for (int i = 0; i < 4; ++i)
        o.set(QLatin1String(PartOptions[i]), lbParts->item(i)->checkState() == Qt::Checked);
    return o;
}
