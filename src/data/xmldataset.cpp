// The XML form of a dataset (field definitions and rows): schema files, the stored design
// of object tables, imported rows and the migration screens' files.
#include "data/dataset.h"
#include "data/dataseterror.h"
#include "data/valuetext.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {
// Written into each document and also the highest version the reader accepts; a higher one is
// refused with a message of its own.
constexpr int XmlVersion = 1;

// XML 1.0 cannot carry most control characters, and a parser turns "\r\n" into "\n";
// such texts travel in base64 so that every character survives.
bool plainXmlText(QStringView s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        // A carriage return is among the characters refused here, which sends texts with "\r\n" to
        // base64, while tabs and line feeds may stay as they are.
        if (c < 0x20 && c != u'\t' && c != u'\n')
            return false;
        // These two code points are not permitted in XML 1.0 at all, not even as character
        // references.
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
        // A high surrogate counts only together with the low one after it; the length is tested
        // first so that a text ending in a high surrogate is not read past its end. The extra step
        // then skips the pair's second half, which would otherwise be refused as a lone one.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= s.size() || !QChar::isLowSurrogate(s[i + 1].unicode()))
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

// boolAttr reads these texts back, so the two must agree on "true".
QString flagText(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

// Holds both directions of the format together, working directly on DataSet's members. Cells carry
// no field name: the n-th <v> of a row belongs to the n-th <field>, so write and read must keep
// the same order.
struct XmlCodec
{
    static QByteArray write(const DataSet &ds)
    {
        QByteArray out;
        QXmlStreamWriter w(&out);
        // Indentation adds whitespace between elements only, which nextElement skips on reading;
        // the text inside a <v> is not padded.
        w.setAutoFormatting(true);
        w.setAutoFormattingIndent(1);
        w.writeStartDocument();
        w.writeStartElement(QStringLiteral("dataset"));
        w.writeAttribute(QStringLiteral("version"), QString::number(XmlVersion));
        w.writeStartElement(QStringLiteral("fields"));
        for (const FieldDef &d : ds.m_defs) {
            w.writeEmptyElement(QStringLiteral("field"));
            w.writeAttribute(QStringLiteral("name"), d.name);
            w.writeAttribute(QStringLiteral("type"), fieldTypeName(d.type));
            if (d.size)
                w.writeAttribute(QStringLiteral("size"), QString::number(d.size));
            // Flags are written only when set; a missing attribute reads back as false.
            if (d.has(FieldDef::Required)) w.writeAttribute(QStringLiteral("required"), flagText(true));
            if (d.has(FieldDef::InKey)) w.writeAttribute(QStringLiteral("key"), flagText(true));
            if (d.has(FieldDef::ReadOnly)) w.writeAttribute(QStringLiteral("readonly"), flagText(true));
            if (d.has(FieldDef::Hidden)) w.writeAttribute(QStringLiteral("hidden"), flagText(true));
        }
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("rows"));
        // The rows as they stand, in the current order; a pending insert is left out.
        for (int row = 0; row < int(ds.m_view.size()); ++row) {
            // Compares record numbers, not row positions: m_view maps a row to its record, and the
            // record then names the slot in m_store that holds the cells.
            if (ds.m_view[size_t(row)] == ds.m_pendingRec)
                continue;
            const int slot = ds.m_recs[size_t(ds.m_view[size_t(row)])].slot;
            w.writeStartElement(QStringLiteral("row"));
            for (int c = 0; c < ds.m_dataFieldCount; ++c) {
                // A null cell still gets its own element, since leaving it out would move later
                // values to the wrong fields. The attribute also keeps null apart from an empty
                // text.
                if (ds.m_store.isNull(c, slot)) {
                    w.writeEmptyElement(QStringLiteral("v"));
                    w.writeAttribute(QStringLiteral("null"), flagText(true));
                    continue;
                }
                const FieldType t = ds.m_store.type(c);
                // A Blob already comes out of canonicalText as base64 letters, so it passes
                // plainXmlText and is not encoded a second time.
                const QString text = isTextType(t) ? ds.m_store.text(c, slot)
                                                   : canonicalText(t, ds.m_store.variant(c, slot));
                w.writeStartElement(QStringLiteral("v"));
                if (plainXmlText(text)) {
                    w.writeCharacters(text);
                } else {
                    w.writeAttribute(QStringLiteral("enc"), QStringLiteral("base64"));
                    w.writeCharacters(QString::fromLatin1(text.toUtf8().toBase64()));
                }
                w.writeEndElement();
            }
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndDocument();
        return out;
    }

    // Being noreturn, it lets callers go on without a return or break after it. The line given is
    // where the reader stands at that moment, so a check made after parsing reports the end of the
    // document.
    [[noreturn]] static void fail(const QXmlStreamReader &r, const QString &what)
    {
        throw DataSetError(QStringLiteral("Malformed dataset XML (line %1): %2").arg(r.lineNumber()).arg(what));
    }

    // An absent attribute gives an empty view and so false, as does any text other than "true" or
    // "1".
    static bool boolAttr(const QXmlStreamAttributes &a, const char *name)
    {
        const QStringView v = a.value(QLatin1String(name));
        return v == u"true" || v == u"1";
    }

    // Moves to the next start or end element, refusing document type declarations (and
    // with them any entity the document might try to define).
    static QXmlStreamReader::TokenType nextElement(QXmlStreamReader &r)
    {
        // Comments, processing instructions, the XML declaration and whitespace are passed over.
        // The failing cases need no break because fail throws.
        for (;;) {
            const auto t = r.readNext();
            switch (t) {
            case QXmlStreamReader::DTD:
                fail(r, QStringLiteral("document type declarations are not allowed"));
            case QXmlStreamReader::EntityReference:
                fail(r, QStringLiteral("entity references are not allowed"));
            // Covers malformed or cut-off input. Without this case the loop would not end, since
            // the reader keeps returning Invalid after an error.
            case QXmlStreamReader::Invalid:
                fail(r, r.errorString());
            case QXmlStreamReader::StartElement: case QXmlStreamReader::EndElement:
            case QXmlStreamReader::EndDocument:
                return t;
            // Only text between elements arrives here; the content of a <v> is consumed by
            // readElementText.
            case QXmlStreamReader::Characters:
                if (!r.isWhitespace())
                    fail(r, QStringLiteral("unexpected text"));
                break;
            default:
                break;
            }
        }
    }

    // Goes through the document once in a fixed order: <fields>, then an optional <rows>, then the
    // end. Each while loop stops by consuming the end tag of the element around it, so the next
    // nextElement call starts just behind that tag. ds is first touched after all checks have
    // passed.
    static void read(const QByteArray &xml, DataSet &ds)
    {
        QXmlStreamReader r(xml);
        if (nextElement(r) != QXmlStreamReader::StartElement || r.name() != u"dataset")
            fail(r, QStringLiteral("the root element must be <dataset>"));
        bool ok = false;
        const int version = r.attributes().value(QLatin1String("version")).toInt(&ok);
        if (!ok || version < 1)
            fail(r, QStringLiteral("missing version"));
        if (version > XmlVersion)
            throw DataSetError(QStringLiteral("Dataset XML version %1 is not supported").arg(version));

        if (nextElement(r) != QXmlStreamReader::StartElement || r.name() != u"fields")
            fail(r, QStringLiteral("<fields> expected"));
        FieldDefs defs;
        while (nextElement(r) == QXmlStreamReader::StartElement) {
            if (r.name() != u"field")
                fail(r, QStringLiteral("<field> expected"));
            const QXmlStreamAttributes a = r.attributes();
            FieldDef d;
            d.name = a.value(QLatin1String("name")).toString();
            d.type = fieldTypeFromName(a.value(QLatin1String("type")).toString());
            if (d.name.isEmpty() || d.type == FieldType::Unknown)
                fail(r, QStringLiteral("field without a name or with an unknown type"));
            if (a.hasAttribute(QLatin1String("size"))) {
                d.size = a.value(QLatin1String("size")).toInt(&ok);
                if (!ok || d.size < 0)
                    fail(r, QStringLiteral("bad size of field %1").arg(d.name));
            }
            d.flags = quint8((boolAttr(a, "required") ? FieldDef::Required : 0) | (boolAttr(a, "key") ? FieldDef::InKey : 0)
                             | (boolAttr(a, "readonly") ? FieldDef::ReadOnly : 0) | (boolAttr(a, "hidden") ? FieldDef::Hidden : 0));
            defs.append(d);
            // A self-closed element is still reported as a start and an end, so this call consumes
            // the end of <field> and refuses children.
            if (nextElement(r) != QXmlStreamReader::EndElement)
                fail(r, QStringLiteral("<field> must be empty"));
        }
        if (defs.isEmpty())
            fail(r, QStringLiteral("no fields"));

        // Rows are parsed into plain values first, so that a bad document leaves the
        // dataset as it was.
        std::vector<std::vector<StoredValue>> rows;
        // What follows </fields> is either <rows> or directly </dataset>; the latter loads a
        // dataset with fields and no rows.
        const auto tt = nextElement(r);
        if (tt == QXmlStreamReader::StartElement) {
            if (r.name() != u"rows")
                fail(r, QStringLiteral("<rows> expected"));
            while (nextElement(r) == QXmlStreamReader::StartElement) {
                if (r.name() != u"row")
                    fail(r, QStringLiteral("<row> expected"));
                std::vector<StoredValue> row;
                row.reserve(size_t(defs.size()));
                while (nextElement(r) == QXmlStreamReader::StartElement) {
                    if (r.name() != u"v")
                        fail(r, QStringLiteral("<v> expected"));
                    if (row.size() >= size_t(defs.size()))
                        fail(r, QStringLiteral("more values than fields"));
                    const FieldDef &d = defs[qsizetype(row.size())];
                    // Attributes must be fetched before readElementText, which moves the reader on
                    // to </v>, where they are no longer available.
                    const bool isNull = boolAttr(r.attributes(), "null");
                    const bool b64 = r.attributes().value(QLatin1String("enc")) == u"base64";
                    QString text = r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                    if (r.hasError())
                        fail(r, r.errorString());
                    // The null attribute wins over any text in the cell, which is dropped
                    // unchecked.
                    if (isNull) {
                        row.emplace_back();
                        continue;
                    }
                    if (b64) {
                        const auto dec = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                        if (!dec)
                            fail(r, QStringLiteral("bad base64 value"));
                        text = QString::fromUtf8(dec.decoded);
                    }
                    bool good = false;
                    const QVariant v = parseCanonical(d.type, text, &good);
                    if (!good)
                        fail(r, QStringLiteral("'%1' is not a valid %2 value for field %3").arg(text, fieldTypeName(d.type), d.name));
                    // The copy without a size lets a text longer than the field's declared size
                    // load instead of failing the whole document. The declared size stays in defs,
                    // and integer ranges are still checked.
                    FieldDef loose = d;
                    loose.size = 0;
                    // The error is raised again through fail so that the message also names the
                    // line in the document.
                    try {
                        row.push_back(valueToStored(loose, v));
                    } catch (const DataSetError &e) {
                        fail(r, e.message());
                    }
                }
                // Too many values were already refused above, so this catches short rows; a value
                // missing in the middle would otherwise shift the rest unnoticed.
                if (row.size() != size_t(defs.size()))
                    fail(r, QStringLiteral("a row has %1 values for %2 fields").arg(row.size()).arg(defs.size()));
                rows.push_back(std::move(row));
            }
            if (nextElement(r) != QXmlStreamReader::EndElement)
                fail(r, QStringLiteral("</dataset> expected"));
        } else if (tt != QXmlStreamReader::EndElement) {
            fail(r, QStringLiteral("</dataset> expected"));
        }
        if (nextElement(r) != QXmlStreamReader::EndDocument)
            fail(r, QStringLiteral("content after </dataset>"));

        // Names are compared without regard to case, so "Code" and "code" clash. This has to run
        // before the dataset is closed below, while a failure still leaves it unchanged.
        for (qsizetype i = 0; i < defs.size(); ++i)
            for (qsizetype j = 0; j < i; ++j)
                if (defs[i].name.compare(defs[j].name, Qt::CaseInsensitive) == 0)
                    fail(r, QStringLiteral("duplicate field '%1'").arg(defs[i].name));

        // From here on the old content is given up. The structure must be built before slots are
        // appended, because the columns come from it.
        if (ds.active())
            ds.close();
        ds.buildStructure(defs);
        // Reserves the known number of rows plus 64 spare slots.
        ds.m_store.reserve(int(rows.size()) + 64);
        for (const auto &row : rows) {
            DataSet::Rec rec;
            rec.slot = ds.m_store.appendSlot();
            for (size_t c = 0; c < row.size(); ++c) {
                const StoredValue &v = row[c];
                switch (v.kind) {
                // Nothing is written for a null, so the cell stays as appendSlot left it.
                case StoredValue::Null: break;
                // The kind fits the column because valueToStored derived it from the same field
                // definition that built the structure.
                case StoredValue::Int: ds.m_store.setInt(int(c), rec.slot, v.i); break;
                case StoredValue::Float: ds.m_store.setFloat(int(c), rec.slot, v.d); break;
                case StoredValue::Text: ds.m_store.setText(int(c), rec.slot, v.text); break;
                case StoredValue::Bytes: ds.m_store.setBytes(int(c), rec.slot, v.bytes.constData(), v.bytes.size()); break;
                }
            }
            ds.m_recs.push_back(rec);
        }
        ds.finishLoad();
    }
};

QByteArray DataSet::toXml() const
{
    return XmlCodec::write(*this);
}

void DataSet::loadFromXml(const QByteArray &xml)
{
    // An edit or insert in progress is cancelled before reading starts, so it is gone even when
    // the document then turns out to be malformed; the rows already in the dataset remain in that
    // case.
    if (active() && m_state != DataSetState::Browse)
        cancel();
    XmlCodec::read(xml, *this);
}
