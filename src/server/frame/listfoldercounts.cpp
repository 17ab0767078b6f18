// Lists counted from the folders' counts (see listfoldercounts.h).
#include "server/frame/listfoldercounts.h"

#include "db/foldercounts.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// The text without parentheses that enclose all of it.
QString unwrapped(QString text)
{
    // Each pass strips one enclosing pair, so "((a = 1))" becomes "(a = 1)" and then "a = 1".
    for (;;) {
        text = text.trimmed();
        if (!text.startsWith(u'(') || !text.endsWith(u')'))
            return text;
        // If the depth is back at zero before the last character, the first parenthesis closes
        // early and the outer two are not a pair.
        int depth = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u'(')
                ++depth;
            else if (text[i] == u')' && --depth == 0 && i + 1 < text.size())
                return text; // "(a) and (b)"
        }
        text = text.mid(1, text.size() - 2);
    }
}

// The terms of a conjunction at the top level; false where a quote or an unbalanced
// parenthesis leaves it unclear (the condition is then counted as ever).
bool conjunction(const QString &text, QStringList *terms)
{
    // Anchored because it is matched at each top-level space; the whitespace on both sides keeps
    // words that merely contain "and" whole.
    static const QRegularExpression andWord(QStringLiteral("^\\s+and\\s+"), QRegularExpression::CaseInsensitiveOption);
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A quoted text or name could hold parentheses or the word "and", which this scan would
        // misread.
        if (c == u'\'' || c == u'"' || c == u'`')
            return false;
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            if (--depth < 0)
                return false;
        } else if (depth == 0 && c.isSpace()) {
            const QRegularExpressionMatch m = andWord.match(QStringView(text).mid(i));
            if (m.hasMatch()) {
                *terms << text.mid(start, i - start);
                // Stops on the separator's last character, since the loop's ++i steps past it: in
                // "a and b" the match at 1 is 5 long, so i becomes 5 and the next term starts at
                // 6.
                i += m.capturedLength() - 1;
                start = i + 1;
            }
        }
    }
    if (depth != 0)
        return false;
    *terms << text.mid(start);
    return true;
}

// The condition as a test of R.Folder_id alone, the visible folders' test included; empty
// where it tests anything else (or folderVisible is empty).
QString foldersTest(const QString &condition, const QString &alias, const QString &folderVisible)
{
    if (folderVisible.isEmpty())
        return {};
    const QString column = QStringLiteral("\\[?%1\\]?\\s*\\.\\s*\\[?Folder_id\\]?").arg(QRegularExpression::escape(alias));
    // Both patterns are anchored, so a term with anything extra, such as an OR, fails to match.
    // Ten digits always fit toLongLong.
    const QRegularExpression compared(QStringLiteral("^%1\\s*(=|<>|!=|>=|<=|>|<)\\s*(-?\\d{1,10})$").arg(column),
                                      QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression listed(QStringLiteral("^%1\\s+in\\s*\\(\\s*(-?\\d{1,10}(?:\\s*,\\s*-?\\d{1,10})*)\\s*\\)$").arg(column),
                                    QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression always(QStringLiteral("^1\\s*=\\s*1$"));
    QStringList terms;
    // BETWEEN is split at its own "and"; neither half matches a pattern, so the result is empty.
    if (!conjunction(unwrapped(condition), &terms))
        return {};
    QStringList tests;
    for (const QString &t : std::as_const(terms)) {
        const QString term = unwrapped(t);
        // An empty condition arrives as one empty term and leaves the visible folders' test alone.
        if (term.isEmpty() || always.match(term).hasMatch())
            continue;
        if (const QRegularExpressionMatch m = compared.match(term); m.hasMatch()) {
            tests << QStringLiteral("R.Folder_id %1 %2").arg(m.captured(1) == u"!=" ? QStringLiteral("<>") : m.captured(1),
                                                             QString::number(m.captured(2).toLongLong()));
        } else if (const QRegularExpressionMatch l = listed.match(term); l.hasMatch()) {
            // The list is rebuilt from parsed numbers: "in (3, 07)" gives "IN (3,7)".
            QStringList ids;
            for (const QString &id : l.captured(1).split(u',', Qt::SkipEmptyParts))
                ids << QString::number(id.trimmed().toLongLong());
            tests << QStringLiteral("R.Folder_id IN (%1)").arg(ids.join(u','));
        } else {
            // Skipping an unknown term would count rows the list leaves out.
            return {};
        }
    }
    // Joined without parentheses, so folderVisible must have no OR at its top level.
    tests << folderVisible;
    return tests.join(QStringLiteral(" AND "));
}

} // namespace

QString treatmentFolderCountSql(const QString &condition, const QString &alias, const QString &folderVisible)
{
    const QString test = foldersTest(condition, alias, folderVisible);
    // On an empty result planList keeps the count statement it already has.
    return test.isEmpty() ? QString() : FolderCounts::countSql(test);
}

QString documentFolderCountSql(const QString &condition, const QString &alias, const QString &folderVisible,
                               bool anyVersionFolder, const QString &counted)
{
    const QString test = foldersTest(condition, alias, folderVisible);
    return test.isEmpty() ? QString() : FolderCounts::documentCountSql(test, anyVersionFolder, counted);
}
