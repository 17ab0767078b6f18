// Statement texts and values for libpq's extended protocol (see pgparameters.h).
#include "db/pgparameters.h"

// Prepares a statement and its values for libpq's extended protocol: each ? outside quotes becomes
// $1, $2 and so on, and each value becomes text, with a null pointer for SQL NULL. A doubled quote
// inside quoted text closes and reopens it, so the scan stays in step.
QByteArray numberedPlaceholders(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + 16);
    int n = 0;
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'?') {
            out += u'$' + QString::number(++n);
            continue;
        }
        out += c;
    }
    return out.toUtf8();
}

QByteArray parameterText(const QVariant &v, bool *isNull)
{
    *isNull = v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull());
    if (*isNull)
        return {};
    // Seventeen significant digits bring a double back unchanged: 0.1 travels as
    // 0.10000000000000001.
    if (v.typeId() == QMetaType::Double)
        return QByteArray::number(v.toDouble(), 'g', 17);
    return v.toString().toUtf8();
}

PgParameters::PgParameters(const QVariantList &values)
    : m_texts(size_t(values.size())), m_pointers(size_t(values.size()), nullptr)
{
    for (qsizetype i = 0; i < values.size(); ++i) {
        bool isNull = false;
        m_texts[size_t(i)] = parameterText(values.at(i), &isNull);
        m_pointers[size_t(i)] = isNull ? nullptr : m_texts[size_t(i)].constData();
    }
}
