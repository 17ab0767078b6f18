// Small data-packet helpers for end-to-end tests, kept apart from the wire client's headers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

int packetRowCount(const QByteArray &packet);
// The value of field in row (from 0) of the packet; invalid when there is no such row.
QVariant packetValue(const QByteArray &packet, int row, const QString &field);
// The change log of setting field to value in the first row of the packet.
QByteArray editFirstRowDelta(const QByteArray &packet, const QString &field, const QVariant &value);
