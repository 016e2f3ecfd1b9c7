// The ".znprojb" store: a 28-byte header ("\x89ZNGRAPH", container version, body length and
// body checksum, big-endian) and a CBOR body:
//   ["zarnel-object-graph", schemaVersion, storeUUID, nextObjectNumber,
//    [[entity, [attribute names], [to-one names], [to-many names],
//      [[id, attribute values..., to-one ids or null..., [member ids]...], ...]], ...]]
// An absent value is null. Names are read back by name, so a file of an older schema loads.

#include "Platform/ObjectGraph/detail/GraphIO.h"

#include <QBuffer>
#include <QCborArray>
#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <limits>
#include <optional>

namespace zn::detail {

namespace {

constexpr char kMagic[8] = {'\x89', 'Z', 'N', 'G', 'R', 'A', 'P', 'H'};
constexpr quint32 kContainerVersion = 1;
constexpr qsizetype kHeaderSize = 28;

// Detects damage, not tampering: a multiply-xorshift over 8-byte words, fast enough for a
// waveform of tens of megabytes.
quint64 checksum(QByteArrayView data)
{
    quint64 h = 0x9E3779B97F4A7C15ull ^ static_cast<quint64>(data.size());
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    qsizetype n = data.size();
    for (; n >= 8; p += 8, n -= 8) {
        h ^= qFromLittleEndian<quint64>(p);
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    quint64 tail = 0;
    for (qsizetype i = 0; i < n; ++i)
        tail |= quint64(p[i]) << (8 * i);
    h ^= tail;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    return h;
}

bool writeValue(QCborStreamWriter& w, const QVariant& v, AttributeType type)
{
    if (!v.isValid()) {
        w.append(nullptr);
        return true;
    }
    switch (type) {
    case AttributeType::Boolean: w.append(v.toBool()); break;
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64: w.append(v.toLongLong()); break;
    case AttributeType::Float: w.append(v.value<float>()); break;
    case AttributeType::Double: w.append(v.toDouble()); break;
    case AttributeType::String: {
        // CBOR texts are UTF-8, which cannot hold a lone surrogate: such a text goes as its
        // UTF-16 code units in a byte string.
        const QString text = v.toString();
        if (QStringView(text).isValidUtf16())
            w.append(text);
        else
            w.append(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
        break;
    }
    case AttributeType::Date: w.append(v.toDateTime().toMSecsSinceEpoch()); break;
    case AttributeType::Binary: w.append(v.toByteArray()); break;
    case AttributeType::Dictionary: w.append(dictionaryToCbor(v.toMap())); break;
    }
    return true;
}

} // namespace

QByteArray binaryStoreHeader(QByteArrayView body)
{
    QByteArray header(kHeaderSize, '\0');
    std::memcpy(header.data(), kMagic, sizeof kMagic);
    qToBigEndian<quint32>(kContainerVersion, header.data() + 8);
    qToBigEndian<quint64>(static_cast<quint64>(body.size()), header.data() + 12);
    qToBigEndian<quint64>(checksum(body), header.data() + 20);
    return header;
}

bool writeBinaryStore(ObjectContext& context, const QString& path, QString* cause)
{
    QByteArray body;
    {
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        QCborStreamWriter w(&buffer);
        const StoreMeta meta = metaOf(context);
        w.startArray(5);
        w.append(QLatin1String(kGraphFormatName));
        w.append(qint64(meta.schemaVersion));
        w.append(meta.storeUUID);
        w.append(meta.nextId);
        std::vector<const EntityDescription*> concrete;
        for (const EntityDescription* e : context.model().entities())
            if (!e->isAbstract())
                concrete.push_back(e);
        w.startArray(concrete.size());
        for (const EntityDescription* e : concrete) {
            std::vector<const RelationshipDescription*> toOnes, toManys;
            for (const auto& r : e->relationships()) {
                if (!r.toMany)
                    toOnes.push_back(&r);
                else if (isStoredToMany(r))
                    toManys.push_back(&r);
            }
            w.startArray(5);
            w.append(e->name());
            w.startArray(e->attributes().size());
            for (const auto& a : e->attributes())
                w.append(a.name);
            w.endArray();
            w.startArray(toOnes.size());
            for (const auto* r : toOnes)
                w.append(r->name);
            w.endArray();
            w.startArray(toManys.size());
            for (const auto* r : toManys)
                w.append(r->name);
            w.endArray();
            const auto objects = objectsToWrite(context, *e);
            w.startArray(objects.size());
            for (ManagedObject* o : objects) {
                w.startArray(1 + e->attributes().size() + toOnes.size() + toManys.size());
                w.append(o->idNumber());
                for (const auto& a : e->attributes())
                    writeValue(w, storedValue(*o, a.index), a.type);
                for (const auto* r : toOnes) {
                    if (ManagedObject* t = storedTarget(*o, r->index))
                        w.append(t->idNumber());
                    else
                        w.append(nullptr);
                }
                for (const auto* r : toManys) {
                    const auto& members = storedMembers(*o, r->index);
                    w.startArray(members.size());
                    for (ManagedObject* m : members)
                        w.append(m->idNumber());
                    w.endArray();
                }
                w.endArray();
            }
            w.endArray();
            w.endArray();
        }
        w.endArray();
        w.endArray();
    }
    const QByteArray header = binaryStoreHeader(body);
    return writeFileContents(path, {header, body}, cause);
}

namespace {

// Reads the body item by item, without building a tree of it first: a project's body is tens
// of megabytes. Each step answers false with the error set.
class BinaryReader {
public:
    BinaryReader(GraphBuilder& builder, ZNError* error) : m_builder(builder), m_path(builder.path()), m_error(error) {}

    bool read()
    {
        QByteArray file;
        QByteArrayView body;
        return readFile(file) && checkContainer(file, body) && readBody(body);
    }

private:
    // Column slots of one entity entry in the file (-1: not in the model any more).
    struct Columns {
        std::vector<int> attributes;
        std::vector<int> toOnes;
        std::vector<int> toManys;
    };

    bool corrupt(const QString& what) { return fail(m_error, storeError(ObjectGraphError::Corrupt, m_path, what)); }
    bool malformed()
    {
        if (m_reader->lastError() != QCborError::NoError)
            return corrupt(QStringLiteral("unreadable data at byte %1").arg(kHeaderSize + m_reader->currentOffset()));
        return corrupt(QStringLiteral("its contents are not laid out as a project"));
    }

    bool readFile(QByteArray& all)
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return fail(m_error, storeError(ObjectGraphError::FileNotFound, m_path));
        all = f.readAll();
        return true;
    }

    bool checkContainer(const QByteArray& all, QByteArrayView& body)
    {
        if (all.size() < kHeaderSize)
            return fail(m_error, storeError(ObjectGraphError::Truncated, m_path));
        if (std::memcmp(all.constData(), kMagic, sizeof kMagic) != 0)
            return fail(m_error, storeError(ObjectGraphError::NotOurs, m_path));
        const quint32 container = qFromBigEndian<quint32>(all.constData() + 8);
        if (container != kContainerVersion)
            return fail(m_error, storeError(ObjectGraphError::NewerSchema, m_path,
                                            QStringLiteral("container version %1").arg(container)));
        const quint64 length = qFromBigEndian<quint64>(all.constData() + 12);
        const quint64 sum = qFromBigEndian<quint64>(all.constData() + 20);
        const quint64 available = static_cast<quint64>(all.size() - kHeaderSize);
        if (length > available)
            return fail(m_error, storeError(ObjectGraphError::Truncated, m_path));
        if (length < available)
            return corrupt(QStringLiteral("unexpected bytes after the project"));
        body = QByteArrayView(all.constData() + kHeaderSize, static_cast<qsizetype>(length));
        if (checksum(body) != sum)
            return corrupt(QStringLiteral("its checksum does not match"));
        return true;
    }

    bool readBody(QByteArrayView body)
    {
        m_bodySize = body.size();
        // Over the file's bytes as they are (the file outlives the reader): handing them over
        // with addData() would copy the whole file once more.
        m_reader.emplace(body.data(), body.size());
        qsizetype count = 0;
        QString format;
        if (!enterArray(&count) || count != 5 || !readText(&format) || format != QLatin1String(kGraphFormatName))
            return fail(m_error, storeError(ObjectGraphError::NotOurs, m_path));
        if (!readMeta())
            return false;
        qsizetype entities = 0;
        if (!enterArray(&entities))
            return malformed();
        for (qsizetype i = 0; i < entities; ++i)
            if (!readEntity())
                return false;
        if (!leaveArray() || !leaveArray())
            return malformed();
        if (m_reader->lastError() != QCborError::NoError || m_reader->currentOffset() != body.size())
            return malformed();
        return true;
    }

    bool readMeta()
    {
        StoreMeta meta;
        // Numbers of another kind make an incomplete header; a version past int is newer than
        // any model.
        qint64 number = 0;
        if (readInteger(&number))
            meta.schemaVersion = static_cast<int>(std::clamp<qint64>(number, 0, INT_MAX));
        else if (!skip())
            return malformed();
        if (!readText(&meta.storeUUID) && !skip())
            return malformed();
        if (readInteger(&number))
            meta.nextId = number;
        else if (!skip())
            return malformed();
        if (!m_builder.begin(meta, m_error))
            return false;
        m_builder.expect(meta.nextId, m_bodySize);
        return true;
    }

    bool readEntity()
    {
        qsizetype count = 0;
        QString name;
        if (!enterArray(&count) || count != 5)
            return corrupt(QStringLiteral("an entity entry is malformed"));
        if (!readText(&name))
            return malformed();
        const EntityDescription* e = m_builder.context().model().entity(name);
        if (!e) { // an entity this version no longer has
            for (int i = 0; i < 4; ++i)
                if (!skip())
                    return malformed();
            return leaveArray() || malformed();
        }
        Columns columns;
        if (!readNames(&columns.attributes, [e](const QString& n) {
                const auto* a = e->attribute(n);
                return a ? a->index : -1;
            })
            || !readNames(&columns.toOnes, [e](const QString& n) {
                   const auto* r = e->relationship(n);
                   return r && !r->toMany ? r->index : -1;
               })
            || !readNames(&columns.toManys, [e](const QString& n) {
                   const auto* r = e->relationship(n);
                   return r && isStoredToMany(*r) ? r->index : -1;
               }))
            return malformed();
        qsizetype rows = 0;
        if (!enterArray(&rows))
            return malformed();
        for (qsizetype i = 0; i < rows; ++i)
            if (!readRow(*e, columns))
                return false;
        return (leaveArray() && leaveArray()) || malformed();
    }

    template <typename Lookup>
    bool readNames(std::vector<int>* out, Lookup lookup)
    {
        qsizetype count = 0;
        if (!enterArray(&count))
            return false;
        for (qsizetype i = 0; i < count; ++i) {
            QString name;
            if (!readText(&name))
                return false;
            out->push_back(lookup(name));
        }
        return leaveArray();
    }

    bool readRow(const EntityDescription& e, const Columns& columns)
    {
        const qsizetype width = 1 + qsizetype(columns.attributes.size() + columns.toOnes.size() + columns.toManys.size());
        qsizetype count = 0;
        qint64 id = 0;
        if (!enterArray(&count) || count != width || !readInteger(&id))
            return corrupt(QStringLiteral("an object of %1 is malformed").arg(e.name()));
        ManagedObject* o = m_builder.create(e, id, m_error);
        if (!o)
            return false;
        for (int slot : columns.attributes) {
            if (slot < 0) {
                if (!skip())
                    return malformed();
                continue;
            }
            const auto& a = e.attributes()[static_cast<std::size_t>(slot)];
            auto v = readValue(a.type);
            if (!v)
                return corrupt(QStringLiteral("“%1” of object %2 has a value of the wrong kind").arg(a.name).arg(id));
            if (v->isValid())
                m_builder.setAttribute(o, slot, std::move(*v));
        }
        for (int slot : columns.toOnes) {
            qint64 target = 0;
            if (m_reader->isNull() || slot < 0) {
                if (!skip())
                    return malformed();
            } else if (readInteger(&target)) {
                m_builder.linkOne(o, slot, target);
            } else {
                return corrupt(QStringLiteral("a link of object %1 is malformed").arg(id));
            }
        }
        for (int slot : columns.toManys) {
            qsizetype members = 0;
            if (!enterArray(&members))
                return corrupt(QStringLiteral("a link list of object %1 is malformed").arg(id));
            for (qsizetype i = 0; i < members; ++i) {
                qint64 member = 0;
                if (!readInteger(&member))
                    return corrupt(QStringLiteral("a link list of object %1 is malformed").arg(id));
                if (slot >= 0)
                    m_builder.linkMany(o, slot, member);
            }
            if (!leaveArray())
                return malformed();
        }
        return leaveArray() || malformed();
    }

    // The next value as the attribute's type (absent for null); nothing when the file holds
    // something else there.
    std::optional<QVariant> readValue(AttributeType type)
    {
        if (m_reader->isNull())
            return skip() ? std::optional(QVariant()) : std::nullopt;
        switch (type) {
        case AttributeType::Boolean: {
            if (!m_reader->isBool())
                return std::nullopt;
            const bool b = m_reader->toBool();
            return skip() ? std::optional(QVariant(b)) : std::nullopt;
        }
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64: {
            qint64 n = 0;
            if (!readInteger(&n))
                return std::nullopt;
            if (type == AttributeType::Integer16)
                return (n < INT16_MIN || n > INT16_MAX) ? std::nullopt : std::optional(QVariant::fromValue(qint16(n)));
            if (type == AttributeType::Integer32)
                return (n < INT32_MIN || n > INT32_MAX) ? std::nullopt : std::optional(QVariant::fromValue(qint32(n)));
            return QVariant::fromValue(n);
        }
        case AttributeType::Float:
        case AttributeType::Double: {
            double x = 0;
            if (m_reader->isDouble())
                x = m_reader->toDouble();
            else if (m_reader->isFloat())
                x = double(m_reader->toFloat());
            else if (m_reader->isFloat16())
                x = double(m_reader->toFloat16());
            else
                return std::nullopt;
            if (!skip())
                return std::nullopt;
            return type == AttributeType::Float ? QVariant::fromValue(static_cast<float>(x)) : QVariant(x);
        }
        case AttributeType::String: {
            if (m_reader->isByteArray()) {
                QByteArray units;
                if (!readBytes(&units) || units.size() % 2)
                    return std::nullopt;
                return QVariant(QString(reinterpret_cast<const QChar*>(units.constData()), units.size() / 2));
            }
            QString text;
            if (!readText(&text))
                return std::nullopt;
            return QVariant(text);
        }
        case AttributeType::Date: {
            qint64 ms = 0;
            if (!readInteger(&ms))
                return std::nullopt;
            return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
        }
        case AttributeType::Binary: {
            QByteArray bytes;
            if (!readBytes(&bytes))
                return std::nullopt;
            return QVariant(bytes.isNull() ? QByteArray("") : bytes);
        }
        case AttributeType::Dictionary: {
            QByteArray bytes;
            if (!readBytes(&bytes))
                return std::nullopt;
            auto map = dictionaryFromCbor(bytes);
            return map ? std::optional(QVariant(*map)) : std::nullopt;
        }
        }
        return std::nullopt;
    }

    // --- items of the stream; each consumes the item it reads

    bool enterArray(qsizetype* length)
    {
        if (!m_reader->isArray() || !m_reader->isLengthKnown())
            return false;
        *length = static_cast<qsizetype>(std::min<quint64>(m_reader->length(), quint64(std::numeric_limits<qsizetype>::max())));
        return m_reader->enterContainer();
    }
    bool leaveArray() { return !m_reader->hasNext() && m_reader->leaveContainer(); }
    bool skip() { return m_reader->next(); }
    bool readInteger(qint64* out)
    {
        if (m_reader->isNegativeInteger()) {
            const quint64 magnitude = quint64(m_reader->toNegativeInteger());
            if (magnitude == 0 || magnitude - 1 > quint64(std::numeric_limits<qint64>::max()))
                return false;
            *out = -qint64(magnitude - 1) - 1;
        } else if (m_reader->isUnsignedInteger()) {
            if (m_reader->toUnsignedInteger() > quint64(std::numeric_limits<qint64>::max()))
                return false;
            *out = qint64(m_reader->toUnsignedInteger());
        } else {
            return false;
        }
        return skip();
    }
    bool readText(QString* out)
    {
        if (!m_reader->isString())
            return false;
        out->clear();
        auto chunk = m_reader->readString();
        for (; chunk.status == QCborStreamReader::Ok; chunk = m_reader->readString())
            out->isEmpty() ? void(*out = std::move(chunk.data)) : void(*out += chunk.data);
        return chunk.status == QCborStreamReader::EndOfString;
    }
    bool readBytes(QByteArray* out)
    {
        if (!m_reader->isByteArray())
            return false;
        out->clear();
        auto chunk = m_reader->readByteArray();
        for (; chunk.status == QCborStreamReader::Ok; chunk = m_reader->readByteArray())
            out->isEmpty() ? void(*out = std::move(chunk.data)) : void(*out += chunk.data);
        return chunk.status == QCborStreamReader::EndOfString;
    }

    GraphBuilder& m_builder;
    const QString& m_path;
    ZNError* m_error;
    std::optional<QCborStreamReader> m_reader; // made over the body
    qsizetype m_bodySize = 0;
};

} // namespace

bool readBinaryStore(GraphBuilder& builder, ZNError* error)
{
    return BinaryReader(builder, error).read();
}

} // namespace zn::detail
