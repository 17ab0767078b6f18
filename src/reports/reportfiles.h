// Where report templates live and how a screen loads one by its name.
#pragma once

#include <QString>
#include <QStringList>

class Report;

// "e" + name + ".fr3" in the English interface for a language-dependent report, else
// name + ".fr3" (labels carry no language prefix).
QString ReportFileName(const QString &name, bool languageDependent = true);
// The folders searched, in order: <home>/Reports, the installed templates, and for programs run
// from the build tree the source tree's Reports folder.
QStringList reportFolders();
// The first folder's file that exists; the user's copy (<home>/Reports/fileName) when none does.
QString FindReportTemplate(const QString &fileName);
// Loads the named template into rep; false when it is missing or broken, with
// rep.errorText() naming the file.
bool loadReportTemplate(Report &rep, const QString &name, bool languageDependent = true);
// A label's template: as loadReportTemplate, except that in English a design of the user's own
// under the label's plain name (<home>/Reports/name.fr3) comes before the shipped "e" default,
// which only stands in for a design nobody made.
bool loadLabelTemplate(Report &rep, const QString &name);
