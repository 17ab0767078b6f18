// tarvane-method-catalogue: prints the method catalogue of the standard table as Markdown.
//   tarvane-method-catalogue                 print it
//   tarvane-method-catalogue --check DOC     exit 1 when DOC's generated section differs
//   tarvane-method-catalogue --update DOC    rewrite DOC's generated section
#include "appserver/methodcatalogue.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

// Returns 2 so that main can hand it on as the exit code, which keeps usage and file errors apart
// from the 1 that means a differing catalogue.
int fail(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    const QString generated = methodCatalogueMarkdown(MethodTable::standard());
    if (argc == 1) {
        std::fputs(generated.toUtf8().constData(), stdout);
        return 0;
    }
    if (argc != 3)
        return fail(QStringLiteral("usage: tarvane-method-catalogue [--check|--update DOC]"));
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    if (mode != u"--check" && mode != u"--update")
        return fail(QStringLiteral("unknown option %1").arg(mode));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(path));
    // The whole document is held in memory before the file is closed, since --update opens it
    // again and truncates it.
    const QString doc = QString::fromUtf8(file.readAll());
    file.close();
    // The line break is part of the begin marker, so the section starts on the next line. The file
    // is opened without text translation, so a marker followed by a carriage return is not found.
    const QString begin = QString::fromLatin1(kCatalogueBegin) + u'\n';
    const QString end = QString::fromLatin1(kCatalogueEnd);
    const qsizetype from = doc.indexOf(begin);
    const qsizetype to = doc.indexOf(end);
    // A missing end marker gives -1, which is less than a found begin, so the second test covers
    // both a missing end and one that stands before the begin.
    if (from < 0 || to < from)
        return fail(QStringLiteral("%1 has no generated method catalogue section").arg(path));
    const qsizetype start = from + begin.size();
    const QString current = doc.mid(start, to - start);

    if (mode == u"--check") {
        if (current == generated)
            return 0;
        std::fprintf(stderr, "%s: the method catalogue differs from the method table; run "
                             "tarvane-method-catalogue --update %s\n",
                     qPrintable(path), qPrintable(path));
        return 1;
    }
    // An unchanged document is not opened for writing.
    if (current == generated)
        return 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("cannot write %1").arg(path));
    // The left part still holds the begin marker and the right part starts with the end marker, so
    // both survive and the next run finds the section again.
    file.write((doc.left(start) + generated + doc.mid(to)).toUtf8());
    return 0;
}
