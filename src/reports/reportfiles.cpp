// Template look-up.
#include "reports/reportfiles.h"

#include "core/language.h"
#include "core/paths.h"
#include "reports/reportengine.h"

#include <QDir>
#include <QFileInfo>

// Finds a report template by its name: the interface language decides the file name, the folders
// are tried in order, and the resulting path goes to Report::loadFromFile, whose answer is passed
// back.
QString ReportFileName(const QString &name, bool languageDependent)
{
    return (languageDependent ? BiMsg(QString(), QStringLiteral("e")) : QString()) + name + QStringLiteral(".fr3");
}

QStringList reportFolders()
{
    QStringList folders{ReportPath()};
    for (const char *dir : {TARVANE_REPORTS_INSTALLED, TARVANE_REPORTS_SOURCE}) {
        const QString d = QDir::cleanPath(QString::fromUtf8(dir)) + u'/';
        if (!folders.contains(d))
            folders << d;
    }
    return folders;
}

QString FindReportTemplate(const QString &fileName)
{
    for (const QString &folder : reportFolders())
        if (QFileInfo::exists(folder + fileName))
            return folder + fileName;
    return ReportPath() + fileName;
}

bool loadReportTemplate(Report &rep, const QString &name, bool languageDependent)
{
    return rep.loadFromFile(FindReportTemplate(ReportFileName(name, languageDependent)));
}

bool loadLabelTemplate(Report &rep, const QString &name)
{
    const QString own = ReportPath() + ReportFileName(name, false);
    // The user's own "e" file still wins over the plain one. For a label L in English the order is
    // the user's eL.fr3, the user's L.fr3, then the installed eL.fr3.
    if (!isRightToLeft() && !QFileInfo::exists(ReportPath() + ReportFileName(name)) && QFileInfo::exists(own))
        return rep.loadFromFile(own);
    return loadReportTemplate(rep, name);
}
