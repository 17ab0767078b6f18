// Criteria of the document search.
#include "archive/docsearchcriteria.h"

#include "core/commonroutines.h"

QString searchLikeOperand(const QString &value)
{
    QString pattern = value;
    const bool escape = pattern.contains(u'%') || pattern.contains(u'_') || pattern.contains(u'\\');
    if (escape) {
        pattern.replace(u'\\', QLatin1String("\\\\"));
        pattern.replace(u'%', QLatin1String("\\%"));
        pattern.replace(u'_', QLatin1String("\\_"));
    }
    pattern.replace(u'*', u'%');
    return sqlQuote(pattern) + (escape ? QStringLiteral(" ESCAPE '\\'") : QString());
}

QString searchKeywordList(const QString &keywords)
{
    QString k;
    bool anyWord = false;
    const QStringList words = keywords.split(u' ', Qt::SkipEmptyParts);
    for (const QString &w : words) {
        const QString word = AdjustKeyword(w);
        if (word.isEmpty())
            continue;
        k += anyWord ? QStringLiteral(",") + sqlQuote(word) + u' ' : QStringLiteral("  [Keywords].[Keyword] in (") + sqlQuote(word) + u' ';
        anyWord = true;
    }
    if (anyWord)
        k += u')';
    return k;
}

QString searchKeywordCondition(const QString &idColumn, const QString &keywordIdColumn, const QString &keywords, bool exists)
{
    const QString list = searchKeywordList(keywords);
    if (list.isEmpty())
        return {};
    // The list tests the joined table's column; here it tests the subquery's own rows.
    QString words = list.trimmed();
    words.replace(QLatin1String("[Keywords].[Keyword]"), QLatin1String("KW.Keyword"));
    if (exists)
        return QStringLiteral(" exists (select 1 from Keywords KW where KW.%1 = %2 and %3)").arg(keywordIdColumn, idColumn, words);
    return QStringLiteral(" %1 in (select KW.%2 from Keywords KW where %3)").arg(idColumn, keywordIdColumn, words);
}

QString searchClassValueCondition(const QString &idColumn, const QString &infoIdColumn, int fieldId, const QString &value)
{
    // One pass over the arguments: a value may hold "%2".
    return QStringLiteral(" (%1 in (  select VelmoraInfo.%2 from  [VelmoraInfo]  where "
                          "(([VelmoraInfo].[Field_data] like %3 ) and ([VelmoraInfo].[Field_id] =%4))))")
        .arg(idColumn, infoIdColumn, searchLikeOperand(value), QString::number(fieldId));
}

QString searchClassValueExists(const QString &idColumn, const QString &infoIdColumn, int fieldId, const QString &value)
{
    return QStringLiteral(" (exists (select 1 from VelmoraInfo CF where CF.%1 = %2 and CF.Field_id = %3 and "
                          "CF.Field_data like %4))")
        .arg(infoIdColumn, idColumn, QString::number(fieldId), searchLikeOperand(value));
}

QString docSearchWhere(const DocSearchCriteria &c)
{
    // The search starts from its most selective side: a folder (an index of the document
    // table), otherwise the keywords (whole words: few documents each), otherwise a plain start
    // of the name, otherwise the first custom-field value (as "id in (...)", whose index finds
    // them). The other keyword and value criteria are tested per document found (EXISTS):
    // neither multiplies rows nor makes the engine start from every value that matches a
    // pattern. A start of a name ("document 1") may match a tenth of the archive, so keywords
    // next to it stay "id in (...)", which leaves the engine the choice of side.
    const bool nameIndexed = !c.docName.isEmpty() && !c.docName.contains(u'*') && !c.docName.contains(u'%')
                             && !c.docName.contains(u'_') && !c.docName.contains(u'\\');
    bool started = c.folderId > 0;
    // K: keywords and folder.
    QString k = searchKeywordCondition(QStringLiteral("Doc_Store.Doc_id"), QStringLiteral("Doc_ID"), c.keywords, started);
    started = started || nameIndexed;
    started = started || !k.isEmpty();
    if (c.folderId > 0) {
        if (!k.isEmpty())
            k += QStringLiteral("And([Doc_Store].[Folder_ID] =%1 )").arg(c.folderId);
        else
            k = QStringLiteral(" ([Doc_Store].[Folder_ID] =%1 )").arg(c.folderId);
    }

    // D: data.
    QString d;
    for (const auto &[fieldId, value] : c.classValues) {
        if (value.isEmpty())
            continue;
        const QString cond = started ? searchClassValueExists(QStringLiteral("Doc_Store.Doc_Id"), QStringLiteral("Doc_ID"), fieldId, value)
                                     : searchClassValueCondition(QStringLiteral("Doc_Store.Doc_Id"), QStringLiteral("Doc_ID"), fieldId, value);
        started = true;
        d += d.isEmpty() ? cond : QStringLiteral("and") + cond;
    }
    if (!c.docName.isEmpty()) {
        const QString like = searchLikeOperand(c.docName + u'*');
        d += d.isEmpty() ? QStringLiteral(" ([Doc_Store].[Doc_name] like %1 )").arg(like)
                         : QStringLiteral("And([Doc_Store].[Doc_name] like %1 )").arg(like);
    }
    if (c.classId > 0)
        d += d.isEmpty() ? QStringLiteral("  ([Doc_Store].[Class_id] =%1 )").arg(c.classId)
                         : QStringLiteral("And([Doc_Store].[Class_id] =%1 )").arg(c.classId);
    if (c.lastModify > 0)
        d += d.isEmpty() ? QStringLiteral("  ([Doc_Store].[Status_date] =%1 )").arg(c.lastModify)
                         : QStringLiteral("And([Doc_Store].[Status_date] =%1 )").arg(c.lastModify);
    if (c.checkInDate > 0)
        d += (d.isEmpty() ? QStringLiteral("([Doc_Store].[Doc_id] in ( select [Doc_Ver].[Doc_id]  From ")
                          : QStringLiteral("And([Doc_Store].[Doc_id] in ( select [Doc_Ver].[Doc_id]  From "))
             + QStringLiteral("  [Doc_Ver] where  [Doc_Ver].[Date_in]=%1))").arg(c.checkInDate);
    if (c.status == 0 || c.status == 1)
        d += d.isEmpty() ? QStringLiteral("  ([Doc_Store].[Status_id] =%1)").arg(c.status)
                         : QStringLiteral("And([Doc_Store].[Status_id]=%1)").arg(c.status);
    if (c.locked == 0 || c.locked == 1)
        d += d.isEmpty() ? QStringLiteral("  ([Doc_Store].[Locked] =%1)").arg(c.locked)
                         : QStringLiteral("And([Doc_Store].[Locked]=%1)").arg(c.locked);

    // The folders the user or his group has rows for, as a test of each document found: the
    // server then reads the search's keys from the documents alone, each once, without a join
    // that repeats them per permission row.
    const QString rights =
        QStringLiteral("exists (select 1 from SecFolderDoc SF where SF.Folder_Id = Doc_Store.Folder_id and SF.User_Id in (%1,%2)))")
            .arg(c.userId)
            .arg(c.groupId);
    if (!k.isEmpty() && !d.isEmpty())
        return QStringLiteral("Where (") + k + QStringLiteral(") and (") + d + QStringLiteral(")And(\t") + rights;
    if (!k.isEmpty())
        return QStringLiteral("Where (") + k + QStringLiteral(")And(\t") + rights;
    if (!d.isEmpty())
        return QStringLiteral("Where (") + d + QStringLiteral(")And(\t") + rights;
    return QString();
}
