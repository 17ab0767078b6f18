// Field readers and the index helpers of the list screens.
#include "data/fieldreaders.h"

#include "core/values.h"
#include "data/dataset.h"
#include "data/dataseterror.h"
#include "data/valuetext.h"

#include <cmath>

// Reads fields for callers that want a default instead of an exception, and switches a dataset
// between indexes built on one field. The readers catch everything and return zero, an empty
// string or "0". The index helpers refuse blob and lookup fields, reuse an index that already has
// the expected name, and turn a DataSetError into false.
int AsIntegerF(const Field *field, bool OldValue)
{
    try {
        if (!field)
            return 0;
        if (OldValue) {
            const QVariant v = field->oldValue();
            // oldValue() gives a bare variant with no typed getter, so it is turned into text and
            // parsed from there.
            return v.isNull() ? 0 : AsInteger(valueToText(field->dataType(), v, false));
        }
        return field->isNull() ? 0 : field->asInteger();
    } catch (...) {
        return 0;
    }
}

int AsIntegerF_(const QString &text)
{
    try {
        return AsInteger(text);
    } catch (...) {
        return 0;
    }
}

QString AsStringF(const Field *field)
{
    try {
        return !field || field->isNull() ? QString() : field->asString();
    } catch (...) {
        return {};
    }
}

QString AsStringF_(const QVariant &value)
{
    try {
        const QString s = AsString(value);
        // Empty text becomes "0", unlike AsStringF(), which returns an empty string for null.
        return s.isEmpty() ? QStringLiteral("0") : s;
    } catch (...) {
        return QStringLiteral("0");
    }
}

// The old value is read exactly for exact fields; others go through the float reading
// and are rounded to four decimals, as money values are stored.
Currency AscurrencyF(const Field *field, bool OldValue)
{
    try {
        if (!field)
            return {};
        if (OldValue) {
            const QVariant v = field->oldValue();
            if (v.isNull())
                return {};
            // The order of these tests matters: exact types and Float also count as numeric, and
            // the whole-number branch below would drop their decimals.
            if (isExactDecimalType(field->dataType()))
                return v.value<Currency>();
            if (field->dataType() == FieldType::Float)
                return currencyFromDouble(v.toDouble()).value_or(Currency());
            // Integer types avoid the double, which cannot hold every 64-bit value exactly.
            if (isNumericType(field->dataType()))
                return Currency::fromWhole(v.toLongLong());
            return currencyFromDouble(AsFloat(valueToText(field->dataType(), v, false))).value_or(Currency());
        }
        return field->isNull() ? Currency() : field->asCurrency();
    } catch (...) {
        return {};
    }
}

QString currAsStrF(const Field *field)
{
    try {
        if (!field || field->isNull())
            return QStringLiteral("0");
        return currencyText(AscurrencyF(field, false), localeDecimalSeparator());
    } catch (...) {
        return QStringLiteral("0");
    }
}

bool SortCustomClientDataSet(DataSet *dataSet, const QString &fieldName)
{
    if (!dataSet)
        return false;
    const Field *f = dataSet->findField(fieldName);
    if (!f || f->dataType() == FieldType::Blob || f->kind() == FieldKind::Lookup)
        return false;
    const QString asc = f->fieldName() + QStringLiteral("__IdxA");
    const QString desc = f->fieldName() + QStringLiteral("__IdxD");
    // Only a current ascending index leads to the descending one. For a field Price the calls give
    // Price__IdxA, Price__IdxD, Price__IdxA; coming from another index starts at ascending again.
    const bool wasAsc = dataSet->indexName().compare(asc, Qt::CaseInsensitive) == 0;
    const QString name = wasAsc ? desc : asc;
    bool exists = false;
    // Both indexes stay defined once made, so later calls only select them; the comparison ignores
    // case.
    for (const IndexDef &d : dataSet->indexDefs())
        exists = exists || d.name.compare(name, Qt::CaseInsensitive) == 0;
    try {
        if (!exists)
            dataSet->addIndex(name, f->fieldName(), wasAsc ? IndexDef::Descending : 0);
        dataSet->setIndexName(name);
    } catch (const DataSetError &) {
        return false;
    }
    return true;
}

bool CreateCustomUniqueIdex(DataSet *dataSet, const QString &fieldName)
{
    if (!dataSet)
        return false;
    const Field *f = dataSet->findField(fieldName);
    if (!f || f->dataType() == FieldType::Blob || f->kind() == FieldKind::Lookup)
        return false;
    const QString name = f->fieldName() + QStringLiteral("__IdxUnique");
    bool exists = false;
    for (const IndexDef &d : dataSet->indexDefs())
        exists = exists || d.name.compare(name, Qt::CaseInsensitive) == 0;
    try {
        if (!exists)
            dataSet->addIndex(name, f->fieldName(), IndexDef::Unique);
        try {
            dataSet->setIndexName(name);
        } catch (const DataSetError &) {
            // An index that was there before this call is kept even when selecting it fails.
            if (!exists) // rows that repeat a value: leave no index behind that cannot be used
                dataSet->deleteIndex(name);
            // Passes the error to the outer handler, which returns false.
            throw;
        }
    } catch (const DataSetError &) {
        return false;
    }
    return true;
}
