// The list planners: the plan (server/frame/listplan.h) by which an instance reads a list of
// documents or treatments in pages by its key, for the list's text, the client's values and
// the order asked. planList chooses among one planner per kind of order:
//   own column     the key, or a column of the list's own table (an index in that order), the
//                  keys over the list's tables or the own table alone
//   joined table   a column of an inner-joined table (the version's size) or of a joined table
//                  whose keys come from the list's tables joined to it
//   lookup name    a lookup's name (folder caption, class, user, a treatment's type, state,
//                  entity): the lookup's name index, each row with its documents or treatments
//   custom field   a custom field's smallest value (its sort key: VelmoraDocKeys, VelmoraTreatmentKeys)
//   assigned       the rows assigned to the session user, from the side an index serves
//   search         a search's condition over the tables it tests (treatments, documents)
// Each engine difference of the statements comes from db/listplansql.h.
#pragma once

#include "server/frame/listplan.h"
#include "server/frame/tx11providerlist.h"

#include <optional>

// The key range first..last, both included, of the aggregated values' own table; or, where
// `in` is set, the listed keys themselves ("IN (…)" or "= ANY ('{…}')", the page's keys found
// first: ListPlanSql::keysListed).
struct OwnKeyRange
{
    qint64 first = 0, last = 0;
    QString in;
};

// Fills the macros of a provider's text from values (for a list of documents, its condition
// narrowed to the rows the session user may see). extra, when given, is added to the rows'
// condition; with orderByOut given, the client's trailing ORDER BY goes there instead of into
// the text, and whereOut gets the filled condition. With ownRange, the repeated condition of the
// aggregated values (ProviderDocumentRows::repeatsCondition) becomes that range of their own key.
// The client's text is put in place once, never filled again ("%1" in it stays as written).
QString fillListText(const Tx11ProviderList &list, const QString &name, const QString &original,
                     const std::optional<ProviderDocumentRows> &rows, const QString &values, const QString &extra = {},
                     QString *orderByOut = nullptr, QString *whereOut = nullptr, const OwnKeyRange *ownRange = nullptr);

// A client's sort order as SQL: result column names only, each perhaps descending; nulls first
// ascending and last descending, as SQLite and the client's dataset put them. Throws AppError
// for anything else.
QString orderByText(const QString &order, const Tx11ProviderList &list);

struct ListRequest
{
    Tx11ProviderList *list = nullptr;
    QString name;        // the provider
    QString original;    // its text, macros included
    QString commandText; // the text as filled now (its select list names the columns)
    std::optional<ProviderDocumentRows> rows;
    QString values;      // what fills the macros
    QString order;       // the client's order (";"-separated names, each perhaps " DESC")
};

// The plan of the list in the order asked; false where the order needs the rows spooled (a
// computed column, several columns, the client's own ORDER BY).
bool planList(const ListRequest &request, ListPlan *plan);
