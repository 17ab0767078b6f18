// The folder details window and its report.
#include "archive/repfolderdetails.h"

#include "archive/folderreport.h"
#include "archive/pickers.h"
#include "client/clientmainform.h"
#include "client/datamodule.h"
#include "client/screenwindow.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "reports/reportengine.h"
#include "reports/reportfiles.h"
#include "reports/reportpreview.h"
#include "ui/formroutines.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>

namespace {
// Lets the user choose a folder and print a report of its details, with or without its subfolders.
// The choice is kept as an id, with the caption only for display, and print() turns that id and
// the check box into the server's row criteria. The button handlers run inside HandleErrors, while
// a direct caller of print() has to deal with its errors itself.
const QString kFormName = QStringLiteral("RepFolderDocDetails");
}

TRepFolderDocDetails::TRepFolderDocDetails(QWidget *parent) : QWidget(parent)
{
    setObjectName(kFormName);
    // Closing destroys the window, which also clears the QPointer in ShowRepFolderDetails.
    setAttribute(Qt::WA_DeleteOnClose);
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    setWindowTitle(BiMsg(QStringLiteral("معلومات عن مجلد"), QStringLiteral("Folder Details")));
    xFolderName = new QLineEdit(this);
    xFolderName->setReadOnly(true);
    auto *choose = new QPushButton(QStringLiteral("..."), this);
    choose->setFixedWidth(32);
    cbShowSubFolders = new QCheckBox(BiMsg(QStringLiteral("اظهار المجلدات الفرعية"), QStringLiteral("Show sub Folders")), this);
    auto *printB = new QPushButton(BiMsg(QStringLiteral("طباعة"), QStringLiteral("Print")), this);
    auto *closeB = new QPushButton(BiMsg(QStringLiteral("إغلاق"), QStringLiteral("Close")), this);
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(BiMsg(QStringLiteral("اسم المجلد:"), QStringLiteral("Folder Name :")), this), 0, 0);
    grid->addWidget(xFolderName, 0, 1);
    grid->addWidget(choose, 0, 2);
    grid->addWidget(cbShowSubFolders, 1, 1, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(printB);
    buttons->addWidget(closeB);
    grid->addLayout(buttons, 2, 0, 1, 3);
    resize(356, 147);

    connect(choose, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            // The picker writes to local copies, so a cancelled choice leaves the window's folder
            // and caption as they were.
            int id = m_folderId;
            QString caption;
            if (SelectFolder(id, caption))
                setFolder(id, caption);
        });
    });
    connect(printB, &QPushButton::clicked, this, [this] { HandleErrors([this] { print(); }); });
    connect(closeB, &QPushButton::clicked, this, [this] {
        closeHostWindow(this);
    });
}

void TRepFolderDocDetails::setFolder(int id, const QString &caption)
{
    m_folderId = id;
    xFolderName->setText(caption);
}

void TRepFolderDocDetails::setShowSubFolders(bool on)
{
    cbShowSubFolders->setChecked(on);
}

void TRepFolderDocDetails::print()
{
    const QString id = QString::number(m_folderId);
    // Limits the rows to the current user's id and parent id: user 5 with parent 2 gives "in
    // (5,2)". The trailing blank separates this from the "And" added next.
    QString criteria = QStringLiteral("(SecFolderDoc.User_Id in (%1,%2) ) ").arg(secUser.User_id).arg(secUser.Parent_ID);
    const QString children = cbShowSubFolders->isChecked() ? docAdmin->FolderChildren(m_folderId) : QString();
    // The children are joined after a comma, so an empty list needs its own form. Folder 7 with
    // children "8,9" gives "in (7,8,9)", while without children it gives "=7".
    if (!children.isEmpty())
        criteria += QStringLiteral("And (Folders.Folder_id in (") + id + u',' + children + QStringLiteral("))");
    else
        criteria += QStringLiteral("And (Folders.Folder_id =") + id + u')';
    criteria += QStringLiteral(" order by [Folders].[Parent_id] ,[Folders].[Folder_Code] ");
    // Has to come before open() below, which reads through the provider of the same name and so
    // depends on these criteria.
    if (!docAdmin->SetProviderParams(QStringLiteral("FolderDetails"), criteria))
        RaiseError(docAdmin->ErrorMessage());
    DataSet dbTarget;
    dbTarget.setRemoteServer(&DM->TdocAdmin);
    dbTarget.setProviderName(QStringLiteral("FolderDetails"));
    dbTarget.open();

    Report rep;
    // A missing template is reported; the report still runs with what the component holds.
    if (!loadReportTemplate(rep, QStringLiteral("FolderDetails")))
        ShowError(rep.errorText());
    rep.setTable(QStringLiteral("frxDBDataset1"), folderReportRows(ReportTable::fromDataSet(dbTarget), m_folderId));
    showReport(rep);
}

void ShowRepFolderDetails()
{
    // Static, so it remembers the window between calls; it turns null once the window is deleted.
    static QPointer<TRepFolderDocDetails> window;
    openScreen(window, QStringLiteral("Rep_Folder_Documents"), [] { return new TRepFolderDocDetails; });
}
