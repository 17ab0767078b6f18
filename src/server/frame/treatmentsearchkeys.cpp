// The keys' tables of the treatment search and the late treatments.
#include "server/frame/treatmentsearchkeys.h"

#include "server/frame/tx11providerlist.h"

TreatmentSearchFrom treatmentSearchFrom(const ProviderDocumentRows &rows, const QString &from, const QString &where)
{
    TreatmentSearchFrom out{from, where, false};
    const ProviderDocumentRows::Narrowing &n = rows.narrowing;
    if (!n.join.isEmpty() && out.from.contains(n.join) && !namesColumnOf(where, n.table)) {
        out.from.remove(n.join);
        out.where += QStringLiteral(" AND ") + n.test;
    }
    out.distinct = !n.join.isEmpty() && out.from.contains(n.join);
    for (const auto &[join, table] : rows.joinsIfNamed)
        out.distinct = out.distinct || out.from.contains(join);
    return out;
}
