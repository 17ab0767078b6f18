// Change logs for the account tests (see deltas.h).
#include "deltas.h"

#include "data/datapacket.h"
#include "data/dataset.h"
#include "data/field.h"

namespace Deltas {

int recordCount(const QByteArray &packet)
{
    DataSet ds;
    ds.loadFromPacket(packet);
    return ds.recordCount();
}

QByteArray packet(const QList<QPair<QString, FieldType>> &fields, const QList<QVariantList> &rows)
{
    FieldDefs defs;
    for (const auto &[name, type] : fields) {
        FieldDef def;
        def.name = name;
        def.type = type;
        // Only strings carry a size here: a String field gets 1000, an Integer or Currency field
        // 0.
        def.size = type == FieldType::String ? 1000 : 0;
        defs.append(def);
    }
    DataPacketWriter writer(defs);
    // Values go in by position, so a row lists them in the order of fields.
    for (const QVariantList &row : rows)
        writer.addRow(row);
    return writer.finish();
}

QByteArray edit(const QByteArray &packet, const QString &keyField, const QVariant &key, const QVariantMap &changes)
{
    DataSet ds;
    ds.loadFromPacket(packet);
    if (!ds.locate(keyField, key))
        return {};
    ds.edit();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        ds.fieldByName(it.key())->setValue(it.value());
    ds.post();
    return ds.delta();
}

QByteArray append(const QByteArray &packet, const QVariantMap &values)
{
    DataSet ds;
    ds.loadFromPacket(packet);
    // Works on a packet without rows too, since only its field definitions matter; fields missing
    // from values are left unset.
    ds.append();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        ds.fieldByName(it.key())->setValue(it.value());
    ds.post();
    return ds.delta();
}

QByteArray remove(const QByteArray &packet, const QString &keyField, const QVariant &key)
{
    DataSet ds;
    ds.loadFromPacket(packet);
    if (!ds.locate(keyField, key))
        return {};
    ds.deleteRecord();
    return ds.delta();
}

QByteArray editClaiming(const QByteArray &packet, const QString &keyField, const QVariant &key, const QVariantMap &claimedOld,
                        const QVariantMap &changes)
{
    DataSet ds;
    ds.loadFromPacket(packet);
    if (!ds.locate(keyField, key))
        return {};
    ds.edit();
    for (auto it = claimedOld.cbegin(); it != claimedOld.cend(); ++it)
        ds.fieldByName(it.key())->setValue(it.value());
    ds.post();
    // Folds the claimed values into the base row, so the log starts afresh from them. With a
    // stored 1, a claimed 2 and a change to 3, the delta says 2 to 3; without this step the old
    // value would still be 1.
    ds.mergeChangeLog();
    // The cursor is still on the located row. Locating again by key could miss it, as claimedOld
    // may have changed keyField.
    ds.edit();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        ds.fieldByName(it.key())->setValue(it.value());
    ds.post();
    return ds.delta();
}

QByteArray retype(const QByteArray &packet, const QString &field, int fieldType)
{
    DataSet from;
    from.loadFromPacket(packet);
    FieldDefs defs = from.fieldDefs();
    // When no name matches, the definitions stay as they were and the result is a plain copy.
    for (FieldDef &d : defs)
        if (d.name.compare(field, Qt::CaseInsensitive) == 0) {
            d.type = FieldType(fieldType);
            d.size = 0;
        }
    DataSet to;
    to.setFieldDefs(defs);
    to.createDataSet();
    for (from.first(); !from.eof(); from.next()) {
        to.append();
        // Both sets share one field order, so index i is the same column; setValue receives the
        // value in its old type.
        for (int i = 0; i < from.fieldCount(); ++i)
            to.field(i)->setValue(from.field(i)->value());
        to.post();
    }
    // Turns the appended rows into rows as read, so that a later edit() logs a change and not an
    // insert.
    to.mergeChangeLog();
    return to.toPacket();
}

Applied decode(const QByteArray &answer)
{
    const ApplyResult r = decodeApplyResult(answer);
    Applied a;
    a.errorCount = r.errorCount;
    for (const UpdateError &e : r.errors)
        a.messages << e.message;
    return a;
}

} // namespace Deltas
