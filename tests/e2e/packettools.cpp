// Data-packet helpers for end-to-end tests.
#include "e2e/packettools.h"

#include "data/dataset.h"
#include "data/field.h"

// Each helper loads the packet into a DataSet of its own, so calls share no state and the packet
// passed in is not changed.
int packetRowCount(const QByteArray &packet)
{
    DataSet ds;
    ds.loadFromPacket(packet);
    return ds.recordCount();
}

QVariant packetValue(const QByteArray &packet, int row, const QString &field)
{
    DataSet ds;
    ds.loadFromPacket(packet);
    if (row < 0 || row >= ds.recordCount())
        return QVariant();
    ds.first();
    // Counted from the first record: row 0 stays there, row 2 is the third.
    ds.moveBy(row);
    return ds.fieldByName(field)->value();
}

QByteArray editFirstRowDelta(const QByteArray &packet, const QString &field, const QVariant &value)
{
    DataSet ds;
    ds.loadFromPacket(packet);
    ds.first();
    ds.edit();
    ds.fieldByName(field)->setValue(value);
    ds.post();
    return ds.delta();
}
