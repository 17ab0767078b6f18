// Typed access to a field of the current record, and conversions between texts and values.
#include "data/field.h"

#include "core/language.h"
#include "data/dataset.h"
#include "data/dataseterror.h"
#include "data/valuetext.h"

#include <limits>

// Gives typed access to one column of the dataset's row store, for whichever row the dataset
// currently exposes. Getters start from value(), which reads the active slot or runs a lookup, and
// then convert the variant by field type. Setters end in setValue() or clear(), which check the
// dataset's state, change the store and then report through fieldChanged(). A negative slot means
// there is no record to read, and it reads as null.
int Field::readSlot() const
{
    return m_dataSet->activeSlot();
}

// Throws unless the field's kind and the dataset's state allow a write. Both setValue() and
// clear() call it before they touch the store. FieldDef::ReadOnly plays no part here.
void Field::writeCheck() const
{
    const DataSetState st = m_dataSet->state();
    const auto readOnly = [this] {
        return DataSetError(
            BiMsg(QStringLiteral("لا يمكن تعديل الحقل '%1'"), QStringLiteral("Field '%1' cannot be modified")).arg(m_def.name));
    };
    // Calculated fields are also writable in the CalcFields state. Data fields are not, so a
    // calculation pass cannot change stored columns through this class.
    if (m_kind == FieldKind::Calculated) {
        if (st != DataSetState::CalcFields && st != DataSetState::Edit && st != DataSetState::Insert)
            throw readOnly();
        return;
    }
    // A lookup has no column of its own (m_col is -1), so no state makes it writable.
    if (m_kind == FieldKind::Lookup)
        throw readOnly();
    if (st != DataSetState::Edit && st != DataSetState::Insert)
        throw DataSetError(BiMsg(QStringLiteral("البيانات ليست في وضع التعديل أو الإضافة"),
                                 QStringLiteral("Dataset not in edit or insert mode")));
}

bool Field::isNull() const
{
    // With no store column to ask, a lookup must be run in full to learn whether it is null.
    if (m_kind == FieldKind::Lookup)
        return value().isNull();
    const int slot = readSlot();
    return slot < 0 || m_dataSet->m_store.isNull(m_col, slot);
}

QVariant Field::value() const
{
    if (m_kind == FieldKind::Lookup) {
        // A lookup whose source is unset or closed reads as null instead of raising.
        if (!lookupDataSet || !lookupDataSet->active())
            return {};
        QVariantList keys;
        for (const QString &k : keyFields.split(u';', Qt::SkipEmptyParts)) {
            const Field *f = m_dataSet->findField(k.trimmed());
            // An unknown name still adds an invalid variant, which keeps the keys lined up with
            // the names in lookupKeyFields.
            keys << (f ? f->value() : QVariant());
        }
        // One key is passed bare and several as a list: "A" gives the value of A, "A;B" a list of
        // two values.
        return lookupDataSet->lookup(lookupKeyFields, keys.size() == 1 ? keys.first() : QVariant(keys), lookupResultField);
    }
    const int slot = readSlot();
    return slot < 0 ? QVariant() : m_dataSet->m_store.variant(m_col, slot);
}

void Field::clear()
{
    writeCheck();
    m_dataSet->m_store.setNull(m_col, m_dataSet->activeSlot());
    m_dataSet->fieldChanged(this);
}

void Field::setValue(const QVariant &v)
{
    writeCheck();
    const int slot = m_dataSet->activeSlot();
    if (slot < 0)
        throw DataSetError(BiMsg(QStringLiteral("لا يوجد سجل حالي"), QStringLiteral("No current record")));
    ColumnStore &st = m_dataSet->m_store;
    // Null input skips the conversion, so clearing works the same for each field type.
    if (!v.isValid() || v.isNull()) {
        st.setNull(m_col, slot);
        m_dataSet->fieldChanged(this);
        return;
    }
    // The conversion comes before any store call, so if it throws, the row keeps its former value.
    const StoredValue sv = valueToStored(m_def, v);
    switch (sv.kind) {
    // The conversion can itself come out as null, even though null input was handled above.
    case StoredValue::Null: st.setNull(m_col, slot); break;
    case StoredValue::Int: st.setInt(m_col, slot, sv.i); break;
    case StoredValue::Float: st.setFloat(m_col, slot, sv.d); break;
    case StoredValue::Text: st.setText(m_col, slot, sv.text); break;
    case StoredValue::Bytes: st.setBytes(m_col, slot, sv.bytes.constData(), sv.bytes.size()); break;
    }
    m_dataSet->fieldChanged(this);
}

QString Field::asString() const
{
    return valueToText(m_def.type, value(), false);
}

void Field::setAsString(const QString &text)
{
    // Blank text in a field that is neither text nor blob means null: "  " clears an Integer
    // field, but is passed on unchanged for a String field.
    if (!isTextType(m_def.type) && m_def.type != FieldType::Blob && text.trimmed().isEmpty()) {
        clear();
        return;
    }
    setValue(text);
}

int Field::asInteger() const
{
    const qint64 v = asLargeInt();
    // Reading through 64 bits lets the range be checked before narrowing: 2147483648 raises an
    // error instead of wrapping.
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        throw DataSetError(BiMsg(QStringLiteral("قيمة الحقل '%1' خارج المدى المسموح"),
                                 QStringLiteral("Value of field '%1' is out of range"))
                               .arg(m_def.name));
    return int(v);
}

void Field::setAsInteger(int v) { setValue(v); }

qint64 Field::asLargeInt() const
{
    const QVariant v = value();
    // Null reads as 0 here, so a caller that must tell the two apart needs isNull().
    if (v.isNull())
        return 0;
    switch (m_def.type) {
    case FieldType::Currency: case FieldType::BCD: {
        // The scaled integer is divided without passing through a double: 12.99 is held as 129900
        // and gives 12, and -12.99 gives -12.
        const qint64 raw = v.value<Currency>().scaled;
        return raw / Currency::Scale; // truncated toward zero
    }
    case FieldType::Float: return qint64(v.toDouble());
    case FieldType::Boolean: return v.toBool() ? 1 : 0;
    case FieldType::String: case FieldType::Memo: {
        bool ok = false;
        // The whole trimmed text must be an integer: " 42 " gives 42, while "4.5" and empty text
        // raise an error.
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (!ok)
            throw DataSetError(BiMsg(QStringLiteral("القيمة '%1' غير صالحة كعدد صحيح"),
                                     QStringLiteral("'%1' is not a valid integer value"))
                                   .arg(v.toString()));
        return n;
    }
    case FieldType::Date: case FieldType::Time: case FieldType::DateTime: case FieldType::Blob:
        throw DataSetError(BiMsg(QStringLiteral("لا يمكن قراءة الحقل '%1' كعدد صحيح"),
                                 QStringLiteral("Field '%1' cannot be read as an integer"))
                               .arg(m_def.name));
    default: return v.toLongLong();
    }
}

void Field::setAsLargeInt(qint64 v) { setValue(v); }

double Field::asFloat() const
{
    const QVariant v = value();
    if (v.isNull())
        return 0;
    if (isExactDecimalType(m_def.type))
        return v.value<Currency>().toDouble();
    if (isTextType(m_def.type)) {
        const auto d = parseDecimal(v.toString());
        if (!d)
            throw DataSetError(BiMsg(QStringLiteral("القيمة '%1' غير صالحة كرقم عشري"),
                                     QStringLiteral("'%1' is not a valid floating point value"))
                                   .arg(v.toString()));
        return *d;
    }
    if (m_def.type == FieldType::Boolean)
        return v.toBool() ? 1 : 0;
    if (m_def.type == FieldType::Date || m_def.type == FieldType::Time || m_def.type == FieldType::DateTime || m_def.type == FieldType::Blob)
        throw DataSetError(BiMsg(QStringLiteral("لا يمكن قراءة الحقل '%1' كرقم"),
                                 QStringLiteral("Field '%1' cannot be read as a number"))
                               .arg(m_def.name));
    return v.toDouble();
}

void Field::setAsFloat(double v) { setValue(v); }

Currency Field::asCurrency() const
{
    const QVariant v = value();
    if (v.isNull())
        return {};
    // Borrows the write conversion: a temporary Currency definition makes valueToStored() return
    // the scaled integer, so 12.5 arrives as 125000.
    const StoredValue sv = valueToStored(FieldDef(m_def.name, FieldType::Currency), v);
    return Currency::fromScaled(sv.i);
}

void Field::setAsCurrency(Currency v) { setValue(QVariant::fromValue(v)); }

bool Field::asBoolean() const
{
    const QVariant v = value();
    if (v.isNull())
        return false;
    if (m_def.type == FieldType::Boolean)
        return v.toBool();
    // Uses the same borrowed conversion with a Boolean definition; a non-zero result is true.
    const StoredValue sv = valueToStored(FieldDef(m_def.name, FieldType::Boolean), v);
    return sv.i != 0;
}

void Field::setAsBoolean(bool v) { setValue(v); }

QDate Field::asDate() const { return asDateTime().date(); }

QTime Field::asTime() const
{
    const QVariant v = value();
    // A Time field is read directly; other types take the time part of asDateTime().
    if (m_def.type == FieldType::Time)
        return v.toTime();
    return asDateTime().time();
}

QDateTime Field::asDateTime() const
{
    const QVariant v = value();
    if (v.isNull())
        return {};
    switch (m_def.type) {
    case FieldType::Date: return QDateTime(v.toDate(), QTime(0, 0));
    // A time alone is placed on a fixed day, so asDate() on a non-null Time field returns 30
    // December 1899.
    case FieldType::Time: return QDateTime(QDate(1899, 12, 30), v.toTime());
    case FieldType::DateTime: return v.toDateTime();
    default: {
        // Types that are not dates go through the DateTime write conversion and back to a variant.
        const StoredValue sv = valueToStored(FieldDef(m_def.name, FieldType::DateTime), v);
        return storedToVariant(FieldType::DateTime, sv).toDateTime();
    }
    }
}

void Field::setAsDateTime(const QDateTime &v) { setValue(v); }

QByteArray Field::asBytes() const
{
    const QVariant v = value();
    if (m_def.type == FieldType::Blob)
        return v.toByteArray();
    return asString().toUtf8();
}

void Field::setAsBytes(const QByteArray &v) { setValue(v); }

QVariant Field::oldValue() const
{
    // Only data fields are read from the old slot; calculated and lookup fields report their
    // present value.
    if (m_kind != FieldKind::Data)
        return value();
    const int slot = m_dataSet->oldSlot();
    return slot < 0 ? QVariant() : m_dataSet->m_store.variant(m_col, slot);
}

QString Field::displayText() const
{
    return valueToText(m_def.type, value(), true);
}

void Field::setVisible(bool v)
{
    // The flag is stored as Hidden, so showing a field clears the bit and hiding it sets the bit.
    m_def.flags = v ? (m_def.flags & ~FieldDef::Hidden) : (m_def.flags | FieldDef::Hidden);
    m_dataSet->notify(DataEvent::LayoutChange);
}

void Field::setReadOnly(bool v)
{
    m_def.flags = v ? (m_def.flags | FieldDef::ReadOnly) : (m_def.flags & ~FieldDef::ReadOnly);
}

int Field::displayWidth() const
{
    // A width of zero or less means none was set, and one is then derived from the type.
    if (m_displayWidth > 0)
        return m_displayWidth;
    switch (m_def.type) {
    case FieldType::String: return m_def.size > 0 ? m_def.size : 20;
    case FieldType::Boolean: return 5;
    case FieldType::SmallInt: case FieldType::Word: return 6;
    case FieldType::Integer: case FieldType::AutoInc: return 11;
    case FieldType::Date: return 10;
    case FieldType::Time: return 8;
    case FieldType::DateTime: return 18;
    case FieldType::Memo: case FieldType::Blob: return 10;
    default: return 15;
    }
}

Qt::Alignment Field::alignment() const
{
    // Empty alignment flags mean none was set; numbers then go right and the rest left.
    if (m_alignment)
        return m_alignment;
    return isNumericType(m_def.type) ? Qt::AlignRight : Qt::AlignLeft;
}
