// The archive's report and label screens in the registries (the label window itself is the
// treatments' one, treatments/docbarcodeprint.h, which registers its procedures).
#include "archive/archivereports.h"

#include "archive/repfolderdetails.h"
#include "core/errors.h"
#include "core/registries.h"

void RegisterArchiveReports()
{
    AddToScreenList(QStringLiteral("Rep_Folder_Documents"), QStringLiteral("Folder Details report "),
                    QStringLiteral("تقرير معلومات عن مجلد"));
    AddToScreenList(QStringLiteral("Doc_Barcode_Print"), QStringLiteral("BarCode printer"), QStringLiteral("طابع الباركود"));
    RegisterProc(QStringLiteral("ShowRepFolderDetails"), [] { HandleErrors(ShowRepFolderDetails); }, {QStringLiteral("Rep_Folder_Documents")});
}
