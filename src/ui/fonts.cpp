// Font substitutes: the forms name Windows families; Debian's DejaVu, Noto and KACST fonts stand
// in for them. DejaVu Sans carries Latin and Arabic glyphs with the shaping tables, and the Noto
// and KACST families catch whatever it lacks, so Arabic words join correctly.
#include "ui/fonts.h"

#include <QFont>
#include <QStringList>

void installFontSubstitutes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QStringList sans = {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans Arabic"),
                              QStringLiteral("Noto Sans"), QStringLiteral("KacstOne")};
    const QStringList serif = {QStringLiteral("DejaVu Serif"), QStringLiteral("Noto Naskh Arabic"),
                               QStringLiteral("KacstBook")};
    for (const char *family : {"Tahoma", "Microsoft Sans Serif", "MS Sans Serif", "Arial", "Segoe UI",
                               "Verdana", "MS Shell Dlg", "MS Shell Dlg 2"})
        QFont::insertSubstitutions(QString::fromLatin1(family), sans);
    for (const char *family : {"Times New Roman", "Traditional Arabic", "Simplified Arabic"})
        QFont::insertSubstitutions(QString::fromLatin1(family), serif);
    QFont::insertSubstitutions(QStringLiteral("Courier New"), {QStringLiteral("DejaVu Sans Mono")});
}
