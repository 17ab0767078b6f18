// The binary data packet that carries a dataset (field definitions, rows, change log)
// between server and client, and the server's tools to write one from query rows and to
// read a client's change log row by row. The format is written down in docs/datapacket.md.
#pragma once

#include "data/dataset.h"
#include "data/fielddef.h"

#include <QByteArray>
#include <QVariant>

#include <memory>

constexpr quint16 DataPacketVersion = 1;

enum class PacketKind : quint8 { Data = 0, Delta = 1 };

// Whole dataset (rows with their change state), as DataSet::toPacket.
QByteArray encodeDataPacket(const DataSet &ds);
// Only the change log, in the order the changes were made, as DataSet::delta.
QByteArray encodeDelta(const DataSet &ds);
// Raises DataSetError on any malformed, truncated or oversized input.
void decodeDataPacket(const QByteArray &packet, DataSet &into);
// The rows of a further packet with the same fields, after the dataset's rows. Raises
// DataSetError for another set of fields or rows that carry changes.
void appendDataPacket(const QByteArray &packet, DataSet &into);

// Streams rows into a data packet without a dataset: the server writes query results.
class DataPacketWriter
{
public:
    explicit DataPacketWriter(const FieldDefs &fields, PacketKind kind = PacketKind::Data);
    // One value per field; null for SQL NULL. Raises DataSetError when a value does not
    // fit its field.
    void addRow(const QVariantList &values);
    // The same row value by value, without a QVariantList: beginRow(), one add call per
    // field in field order, endRow(). addValue converts as addRow does; addInteger and
    // addText are its shortcuts for integer and text fields. A raised DataSetError leaves
    // the row half written: the packet is then to be dropped.
    void beginRow();
    void addNull();
    void addInteger(qint64 v);
    void addText(QStringView s);
    void addText(QLatin1String s);
    void addValue(const QVariant &v);
    void endRow();
    int rowCount() const { return m_rows; }
    QByteArray finish();

private:
    FieldDefs m_fields;
    FieldDefs m_unsized; // m_fields with size 0: the database decides what fits
    QByteArray m_body;   // header, row count (patched by finish) and rows
    qsizetype m_rowCountAt = 0;
    qsizetype m_bitsAt = 0;
    qsizetype m_field = 0;
    PacketKind m_kind;
    int m_rows = 0;
};

// A client's change log as the server applies it: one entry per changed row, in order.
class ChangeLogReader
{
public:
    ChangeLogReader();
    ~ChangeLogReader();
    // False (with errorString) for a malformed packet; never crashes on any input.
    bool open(const QByteArray &delta);
    QString errorString() const { return m_error; }

    const FieldDefs &fields() const;
    int fieldIndex(const QString &name) const; // letter case ignored; -1 when absent
    int count() const { return int(m_changes.size()); }
    UpdateStatus kind(int change) const; // Inserted, Modified or Deleted
    // Inserted: the new values. Modified: the new value of a changed field, else the old.
    QVariant newValue(int change, int field) const;
    // Modified and Deleted: the row as the client read it (the key and the old values).
    QVariant oldValue(int change, int field) const;
    bool isChanged(int change, int field) const; // Inserted: every non-null field
    QList<int> keyFields() const;                // fields flagged InKey

private:
    std::unique_ptr<DataSet> m_ds;
    std::vector<int> m_changes; // record indexes
    QString m_error;
};

// The server's answer to ApplyUpdates.
QByteArray encodeApplyResult(const ApplyResult &result);
ApplyResult decodeApplyResult(const QByteArray &bytes); // raises DataSetError when malformed
