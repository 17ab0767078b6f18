// Change logs for the account tests, made with the dataset layer in a unit of their own (the
// wire test itself speaks only bytes and plain values).
#pragma once

#include "data/fielddef.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace Deltas {

int recordCount(const QByteArray &packet);
// A data packet with fields of the types given and these rows: what a client could send as
// the rows it read, whatever types the server gave the columns.
QByteArray packet(const QList<QPair<QString, FieldType>> &fields, const QList<QVariantList> &rows = {});
// A change log that edits the row whose keyField is key, or appends a row, or deletes one.
// Empty when the row is not in the packet.
QByteArray edit(const QByteArray &packet, const QString &keyField, const QVariant &key, const QVariantMap &changes);
QByteArray append(const QByteArray &packet, const QVariantMap &values);
QByteArray remove(const QByteArray &packet, const QString &keyField, const QVariant &key);
// As a client may forge them: edit() of a row whose values as read are claimed to be
// claimedOld (they become the change log's old values), or of a packet whose field is
// declared as another type (its values converted, e.g. a key sent as Currency).
QByteArray editClaiming(const QByteArray &packet, const QString &keyField, const QVariant &key, const QVariantMap &claimedOld,
                        const QVariantMap &changes);
QByteArray retype(const QByteArray &packet, const QString &field, int fieldType);

struct Applied
{
    int errorCount = 0;
    QStringList messages;
};
Applied decode(const QByteArray &answer);

} // namespace Deltas
