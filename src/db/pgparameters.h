// PostgreSQL: statements with "?" placeholders and their bound values as libpq takes them
// through the extended protocol (text parameters, the types left to the server).
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <vector>

// The text with its "?" placeholders numbered as libpq takes them ($1, $2, ...); quoted text
// and names are left as they are.
QByteArray numberedPlaceholders(const QString &sql);
// A bound value as a text parameter; a null or invalid one is SQL NULL (*isNull).
QByteArray parameterText(const QVariant &v, bool *isNull);

// Bound values as libpq's parameter array: the texts kept alive beside the pointers to them
// (a null pointer for SQL NULL).
class PgParameters
{
public:
    explicit PgParameters(const QVariantList &values);
    int count() const { return int(m_pointers.size()); }
    const char *const *values() const { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_texts;
    std::vector<const char *> m_pointers;
};
