// The XML store, the readable recovery copy:
//   <zarnel-object-graph schemaVersion="1" storeUUID="…" nextObjectNumber="42">
//     <object entity="ZNScene" id="7">
//       <attribute name="start">12.5</attribute>
//       <to-one name="project" id="1"/>
//       <to-many name="tags"><member id="9"/></to-many>
//     </object>
//   </zarnel-object-graph>
// Absent attributes are left out. Texts XML cannot carry exactly (control characters, CR,
// lone surrogates) are written as base64 of their UTF-16 code units (encoding="utf16-base64").

#include "Platform/ObjectGraph/detail/GraphIO.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace zn::detail {

namespace {

const QString kRoot = QStringLiteral("zarnel-object-graph");

// Tells encodeValue whether a text may stand in the file as it is. CR counts as unsafe because an
// XML parser turns line ends into LF, so "a\r\nb" would come back as "a\nb".
bool xmlSafe(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A proper pair is stepped over as one unit, so a surrogate that reaches the test below
        // has no partner: D83D DE00 passes, D83D alone does not.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        // Tab and LF are the control characters let through here; U+FFFE and U+FFFF are not XML
        // characters at all.
        if (c.isSurrogate() || c == u'\r' || (c.unicode() < 0x20 && c != u'\n' && c != u'\t') || c.unicode() >= 0xFFFE)
            return false;
    }
    // Leading or trailing white space survives: we never trim element text.
    return true;
}

// Turns a value into element text that decodeValue can read back. The flag is set only for strings
// that fail xmlSafe. Binary and Dictionary are base64 too, but their type alone tells the reader
// so and the flag stays false.
QString encodeValue(const QVariant& v, AttributeType type, bool* base64Text)
{
    *base64Text = false;
    switch (type) {
    case AttributeType::Boolean:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return QString::number(v.toLongLong());
    case AttributeType::Float:
        // Nine significant digits are enough to get the same float back, as 17 are for a double
        // below: 0.1f is written as 0.100000001.
        return QString::number(v.value<float>(), 'g', 9);
    case AttributeType::Double:
        return QString::number(v.toDouble(), 'g', 17);
    case AttributeType::String: {
        const QString text = v.toString();
        if (xmlSafe(text))
            return text;
        *base64Text = true;
        // size() counts 16-bit units, so the byte count is twice that. The units go out in the
        // machine's byte order: a lone CR is 0D 00 on a little-endian one and becomes "DQA=".
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2).toBase64());
    }
    case AttributeType::Date:
        // Only the instant is kept, not the time zone; decodeValue gives it back in UTC.
        return QString::number(v.toDateTime().toMSecsSinceEpoch());
    case AttributeType::Binary:
        return QString::fromLatin1(v.toByteArray().toBase64());
    case AttributeType::Dictionary:
        return QString::fromLatin1(dictionaryToCbor(v.toMap()).toBase64());
    }
    return {};
}

// The inverse of encodeValue. It gives nullopt when the text does not parse as the type, which
// readXmlStore reports as a corrupt file; a plain string is taken as it is and cannot fail.
std::optional<QVariant> decodeValue(const QString& text, AttributeType type, bool base64Text)
{
    bool ok = false;
    // Decodes strictly and leaves the outcome in ok, so callers must test ok before using the
    // bytes. Without the abort option, stray characters would be skipped and damaged data would
    // pass as a value.
    auto fromBase64 = [&text, &ok]() {
        const auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        ok = static_cast<bool>(r);
        return r.decoded;
    };
    switch (type) {
    case AttributeType::Boolean:
        if (text == QLatin1String("true"))
            return QVariant(true);
        if (text == QLatin1String("false"))
            return QVariant(false);
        return std::nullopt;
    case AttributeType::Integer16: {
        // The conversion also fails when the number does not fit, so 40000 in an Integer16
        // attribute is refused rather than wrapped to a negative value.
        const short n = text.toShort(&ok);
        return ok ? std::optional(QVariant::fromValue(qint16(n))) : std::nullopt;
    }
    case AttributeType::Integer32: {
        const int n = text.toInt(&ok);
        return ok ? std::optional(QVariant::fromValue(qint32(n))) : std::nullopt;
    }
    case AttributeType::Integer64: {
        const qint64 n = text.toLongLong(&ok);
        return ok ? std::optional(QVariant::fromValue(n)) : std::nullopt;
    }
    case AttributeType::Float: {
        const float x = text.toFloat(&ok);
        return ok ? std::optional(QVariant::fromValue(x)) : std::nullopt;
    }
    case AttributeType::Double: {
        const double x = text.toDouble(&ok);
        return ok ? std::optional(QVariant(x)) : std::nullopt;
    }
    case AttributeType::String: {
        if (!base64Text)
            return QVariant(text);
        const QByteArray units = fromBase64();
        // An odd number of bytes cannot be whole UTF-16 units; 3 bytes would otherwise lose the
        // last one in the division below.
        if (!ok || units.size() % 2)
            return std::nullopt;
        return QVariant(QString(reinterpret_cast<const QChar*>(units.constData()), units.size() / 2));
    }
    case AttributeType::Date: {
        const qint64 ms = text.toLongLong(&ok);
        return ok ? std::optional(QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC))) : std::nullopt;
    }
    case AttributeType::Binary: {
        const QByteArray bytes = fromBase64();
        // Empty content may decode to a null array; it is replaced by an empty one that is not
        // null, so a stored empty value keeps that difference.
        return ok ? std::optional(QVariant(bytes.isNull() ? QByteArray("") : bytes)) : std::nullopt;
    }
    case AttributeType::Dictionary: {
        const QByteArray bytes = fromBase64();
        if (!ok)
            return std::nullopt;
        auto map = dictionaryFromCbor(bytes);
        return map ? std::optional(QVariant(*map)) : std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace

// Builds the whole document in memory and hands it to writeFileContents in one go, whose result is
// the result here. Objects refer to each other by number, so their order in the file does not
// matter to the links.
bool writeXmlStore(ObjectContext& context, const QString& path, QString* cause)
{
    QByteArray document;
    QXmlStreamWriter w(&document);
    // The added line breaks and indents go between elements only; the text inside an attribute
    // element stays exactly as written.
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(kRoot);
    const StoreMeta meta = metaOf(context);
    w.writeAttribute(QStringLiteral("schemaVersion"), QString::number(meta.schemaVersion));
    w.writeAttribute(QStringLiteral("storeUUID"), meta.storeUUID);
    w.writeAttribute(QStringLiteral("nextObjectNumber"), QString::number(meta.nextId));
    for (const EntityDescription* e : context.model().entities()) {
        if (e->isAbstract())
            continue;
        for (ManagedObject* o : objectsToWrite(context, *e)) {
            w.writeStartElement(QStringLiteral("object"));
            w.writeAttribute(QStringLiteral("entity"), e->name());
            w.writeAttribute(QStringLiteral("id"), QString::number(o->idNumber()));
            for (const auto& a : e->attributes()) {
                const QVariant& v = storedValue(*o, a.index);
                // An unset value gets no element at all, while an empty string is valid and gets
                // an empty one, so the two stay distinct on reading.
                if (!v.isValid())
                    continue;
                bool base64Text = false;
                const QString text = encodeValue(v, a.type, &base64Text);
                w.writeStartElement(QStringLiteral("attribute"));
                w.writeAttribute(QStringLiteral("name"), a.name);
                if (base64Text)
                    w.writeAttribute(QStringLiteral("encoding"), QStringLiteral("utf16-base64"));
                w.writeCharacters(text);
                w.writeEndElement();
            }
            for (const auto& r : e->relationships()) {
                if (!r.toMany) {
                    if (ManagedObject* t = storedTarget(*o, r.index)) {
                        w.writeStartElement(QStringLiteral("to-one"));
                        w.writeAttribute(QStringLiteral("name"), r.name);
                        w.writeAttribute(QStringLiteral("id"), QString::number(t->idNumber()));
                        w.writeEndElement();
                    }
                } else if (isStoredToMany(r) && !storedMembers(*o, r.index).empty()) {
                    // Lists without members are left out like unset attributes. The isStoredToMany
                    // test matches the one in readXmlStore, so both sides agree on which
                    // relationships the file carries.
                    w.writeStartElement(QStringLiteral("to-many"));
                    w.writeAttribute(QStringLiteral("name"), r.name);
                    for (ManagedObject* m : storedMembers(*o, r.index)) {
                        w.writeStartElement(QStringLiteral("member"));
                        w.writeAttribute(QStringLiteral("id"), QString::number(m->idNumber()));
                        w.writeEndElement();
                    }
                    w.writeEndElement();
                }
            }
            w.writeEndElement();
        }
    }
    w.writeEndElement();
    w.writeEndDocument();
    return writeFileContents(path, {document}, cause);
}

// Streams through the file and feeds the builder: begin with the header first, then expect, then
// create for each object before its values and links. Links are passed on as numbers, because the
// target may stand further down in the file.
bool readXmlStore(GraphBuilder& builder, ZNError* error)
{
    const QString& path = builder.path();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(error, storeError(ObjectGraphError::FileNotFound, path));
    QXmlStreamReader r(&f);
    auto corrupt = [&](const QString& what) {
        return fail(error, storeError(ObjectGraphError::Corrupt, path,
                                      QStringLiteral("line %1: %2").arg(r.lineNumber()).arg(what)));
    };
    // Keeps a file that simply stops too early apart from one whose XML is wrong; the latter is
    // reported with the parser's message and line.
    auto readError = [&]() {
        if (r.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            return fail(error, storeError(ObjectGraphError::Truncated, path));
        return corrupt(r.errorString());
    };
    // An empty file is a premature end to the parser and so counts as truncated, whereas
    // well-formed XML with another root is not ours.
    if (!r.readNextStartElement())
        return r.hasError() ? readError() : fail(error, storeError(ObjectGraphError::NotOurs, path));
    if (r.name() != kRoot)
        return fail(error, storeError(ObjectGraphError::NotOurs, path));
    StoreMeta meta;
    bool ok = false;
    meta.schemaVersion = r.attributes().value(QStringLiteral("schemaVersion")).toInt(&ok);
    meta.storeUUID = r.attributes().value(QStringLiteral("storeUUID")).toString();
    meta.nextId = r.attributes().value(QStringLiteral("nextObjectNumber")).toLongLong();
    if (!builder.begin(meta, error))
        return false;
    builder.expect(meta.nextId, f.size());
    const ObjectModel& model = builder.context().model();
    // Returns false both at the closing root tag and on a parse error, which is why hasError is
    // asked after the loop.
    while (r.readNextStartElement()) {
        if (r.name() != QLatin1String("object"))
            return corrupt(QStringLiteral("unexpected element <%1>").arg(r.name()));
        const QString entityName = r.attributes().value(QStringLiteral("entity")).toString();
        const qint64 id = r.attributes().value(QStringLiteral("id")).toLongLong(&ok);
        const EntityDescription* e = model.entity(entityName);
        // A missing id is an empty text and fails to convert too. This comes before the entity
        // test, so even an object of an unknown entity must have a number.
        if (!ok)
            return corrupt(QStringLiteral("an object has no number"));
        if (!e) {
            // Moves past the children as well; the loop would otherwise meet them next and reject
            // them as unexpected elements.
            r.skipCurrentElement(); // an entity this version no longer has
            continue;
        }
        ManagedObject* o = builder.create(*e, id, error);
        if (!o)
            return false;
        while (r.readNextStartElement()) {
            const QString name = r.attributes().value(QStringLiteral("name")).toString();
            if (r.name() == QLatin1String("attribute")) {
                const bool base64Text =
                    r.attributes().value(QStringLiteral("encoding")) == QLatin1String("utf16-base64");
                // Moves the reader to the closing tag, where the element's XML attributes are
                // gone, so name and encoding have to be read before it. A child element inside the
                // text is an error.
                const QString text = r.readElementText();
                if (r.hasError())
                    return readError();
                const AttributeDescription* a = e->attribute(name);
                // An attribute the model does not know is dropped; its text has been consumed, so
                // the loop can go straight on.
                if (!a)
                    continue;
                auto v = decodeValue(text, a->type, base64Text);
                if (!v)
                    return corrupt(QStringLiteral("“%1” of object %2 has a value of the wrong kind").arg(name).arg(id));
                builder.setAttribute(o, a->index, std::move(*v));
            } else if (r.name() == QLatin1String("to-one")) {
                const qint64 target = r.attributes().value(QStringLiteral("id")).toLongLong(&ok);
                if (!ok)
                    return corrupt(QStringLiteral("a link of object %1 is malformed").arg(id));
                // The link is kept only if the model has this name as a to-one relationship;
                // otherwise it is dropped, though its number was still checked.
                if (const RelationshipDescription* rel = e->relationship(name); rel && !rel->toMany)
                    builder.linkOne(o, rel->index, target);
                // Consumes the closing tag of this element. Left unread, it would make the next
                // readNextStartElement return false and end the object early.
                r.skipCurrentElement();
            } else if (r.name() == QLatin1String("to-many")) {
                // May be null for an unknown name; the members are still walked and checked, just
                // not linked.
                const RelationshipDescription* rel = e->relationship(name);
                while (r.readNextStartElement()) {
                    const qint64 member = r.attributes().value(QStringLiteral("id")).toLongLong(&ok);
                    if (r.name() != QLatin1String("member") || !ok)
                        return corrupt(QStringLiteral("a link list of object %1 is malformed").arg(id));
                    if (rel && isStoredToMany(*rel))
                        builder.linkMany(o, rel->index, member);
                    r.skipCurrentElement();
                }
            } else {
                return corrupt(QStringLiteral("unexpected element <%1>").arg(r.name()));
            }
        }
        // Also catches an error that ended the member loop above, since that loop stops the same
        // way on an error as on its closing tag.
        if (r.hasError())
            return readError();
    }
    if (r.hasError())
        return readError();
    // Anything but white space and comments after the root means the file was tampered with.
    while (!r.atEnd()) {
        // The parser itself raises the error for extra content, such as a second root element, so
        // reading on to the end is all it takes.
        r.readNext();
        if (r.hasError())
            return readError();
    }
    return true;
}

// Reads no further than the root's start tag, so damage later in the file does not matter. The
// result is empty when the file cannot be opened, has another root or carries no UUID.
QString xmlStoreUUID(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader r(&f);
    if (!r.readNextStartElement() || r.name() != kRoot)
        return {};
    return r.attributes().value(QStringLiteral("storeUUID")).toString();
}

} // namespace zn::detail
