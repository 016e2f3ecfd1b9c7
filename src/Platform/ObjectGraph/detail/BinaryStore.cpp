// The ".znprojb" store: a 28-byte header ("\x89ZNGRAPH", container version, body length and
// body checksum, big-endian) and a CBOR body:
//   ["zarnel-object-graph", schemaVersion, storeUUID, nextObjectNumber,
//    [[entity, [attribute names], [to-one names], [to-many names],
//      [[id, attribute values..., to-one ids or null..., [member ids]...], ...]], ...]]
// An absent value is null. Names are read back by name, so a file of an older schema loads.

#include "Platform/ObjectGraph/detail/GraphIO.h"

#include <QBuffer>
#include <QCborArray>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <climits>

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

std::optional<QVariant> readValue(const QCborValue& c, AttributeType type)
{
    if (c.isNull())
        return QVariant();
    switch (type) {
    case AttributeType::Boolean:
        if (!c.isBool())
            return std::nullopt;
        return QVariant(c.toBool());
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64: {
        if (!c.isInteger())
            return std::nullopt;
        const qint64 n = c.toInteger();
        if (type == AttributeType::Integer16)
            return (n < INT16_MIN || n > INT16_MAX) ? std::nullopt : std::optional(QVariant::fromValue(qint16(n)));
        if (type == AttributeType::Integer32)
            return (n < INT32_MIN || n > INT32_MAX) ? std::nullopt : std::optional(QVariant::fromValue(qint32(n)));
        return QVariant::fromValue(n);
    }
    case AttributeType::Float:
        if (!c.isDouble())
            return std::nullopt;
        return QVariant::fromValue(static_cast<float>(c.toDouble()));
    case AttributeType::Double:
        if (!c.isDouble())
            return std::nullopt;
        return QVariant(c.toDouble());
    case AttributeType::String:
        if (c.isByteArray() && c.toByteArray().size() % 2 == 0) {
            const QByteArray units = c.toByteArray();
            return QVariant(QString(reinterpret_cast<const QChar*>(units.constData()), units.size() / 2));
        }
        if (!c.isString())
            return std::nullopt;
        return QVariant(c.toString());
    case AttributeType::Date:
        if (!c.isInteger())
            return std::nullopt;
        return QVariant(QDateTime::fromMSecsSinceEpoch(c.toInteger(), Qt::UTC));
    case AttributeType::Binary:
        if (!c.isByteArray())
            return std::nullopt;
        return QVariant(c.toByteArray().isNull() ? QByteArray("") : c.toByteArray());
    case AttributeType::Dictionary: {
        if (!c.isByteArray())
            return std::nullopt;
        auto map = dictionaryFromCbor(c.toByteArray());
        return map ? std::optional(QVariant(*map)) : std::nullopt;
    }
    }
    return std::nullopt;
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

bool readBinaryStore(GraphBuilder& builder, ZNError* error)
{
    const QString& path = builder.path();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(error, storeError(ObjectGraphError::FileNotFound, path));
    const QByteArray all = f.readAll();
    auto corrupt = [&](const QString& what) { return fail(error, storeError(ObjectGraphError::Corrupt, path, what)); };
    if (all.size() < kHeaderSize)
        return fail(error, storeError(ObjectGraphError::Truncated, path));
    if (std::memcmp(all.constData(), kMagic, sizeof kMagic) != 0)
        return fail(error, storeError(ObjectGraphError::NotOurs, path));
    const quint32 container = qFromBigEndian<quint32>(all.constData() + 8);
    if (container != kContainerVersion)
        return fail(error, storeError(ObjectGraphError::NewerSchema, path,
                                      QStringLiteral("container version %1").arg(container)));
    const quint64 length = qFromBigEndian<quint64>(all.constData() + 12);
    const quint64 sum = qFromBigEndian<quint64>(all.constData() + 20);
    const quint64 available = static_cast<quint64>(all.size() - kHeaderSize);
    if (length > available)
        return fail(error, storeError(ObjectGraphError::Truncated, path));
    if (length < available)
        return corrupt(QStringLiteral("unexpected bytes after the project"));
    const QByteArrayView body(all.constData() + kHeaderSize, static_cast<qsizetype>(length));
    if (checksum(body) != sum)
        return corrupt(QStringLiteral("its checksum does not match"));

    QCborParserError parseError;
    const QCborValue root = QCborValue::fromCbor(body.toByteArray(), &parseError);
    if (parseError.error != QCborError::NoError)
        return corrupt(QStringLiteral("unreadable data at byte %1").arg(kHeaderSize + parseError.offset));
    const QCborArray top = root.toArray();
    if (!root.isArray() || top.size() != 5 || top[0].toString() != QLatin1String(kGraphFormatName))
        return fail(error, storeError(ObjectGraphError::NotOurs, path));
    StoreMeta meta;
    // Numbers of another kind (a double converts with undefined behaviour) make an incomplete
    // header; a version past int is newer than any model.
    meta.schemaVersion = top[1].isInteger() ? static_cast<int>(std::clamp<qint64>(top[1].toInteger(), 0, INT_MAX)) : 0;
    meta.storeUUID = top[2].toString();
    meta.nextId = top[3].isInteger() ? top[3].toInteger() : 0;
    if (!builder.begin(meta, error))
        return false;
    const ObjectModel& model = builder.context().model();
    for (const QCborValue& ev : top[4].toArray()) {
        const QCborArray entry = ev.toArray();
        if (entry.size() != 5)
            return corrupt(QStringLiteral("an entity entry is malformed"));
        const EntityDescription* e = model.entity(entry[0].toString());
        if (!e)
            continue; // an entity this version no longer has
        // Map the file's columns to the model's slots (-1: not in the model any more).
        auto slotsOf = [](const QCborArray& names, auto lookup) {
            std::vector<int> out;
            for (const QCborValue& n : names)
                out.push_back(lookup(n.toString()));
            return out;
        };
        const std::vector<int> attributeSlots = slotsOf(entry[1].toArray(), [e](const QString& n) {
            const auto* a = e->attribute(n);
            return a ? a->index : -1;
        });
        const std::vector<int> toOneSlots = slotsOf(entry[2].toArray(), [e](const QString& n) {
            const auto* r = e->relationship(n);
            return r && !r->toMany ? r->index : -1;
        });
        const std::vector<int> toManySlots = slotsOf(entry[3].toArray(), [e](const QString& n) {
            const auto* r = e->relationship(n);
            return r && isStoredToMany(*r) ? r->index : -1;
        });
        const qsizetype width = 1 + qsizetype(attributeSlots.size() + toOneSlots.size() + toManySlots.size());
        for (const QCborValue& ov : entry[4].toArray()) {
            const QCborArray row = ov.toArray();
            if (row.size() != width || !row[0].isInteger())
                return corrupt(QStringLiteral("an object of %1 is malformed").arg(e->name()));
            ManagedObject* o = builder.create(*e, row[0].toInteger(), error);
            if (!o)
                return false;
            qsizetype i = 1;
            for (int slot : attributeSlots) {
                const QCborValue& c = row[i++];
                if (slot < 0)
                    continue;
                const auto& a = e->attributes()[static_cast<std::size_t>(slot)];
                auto v = readValue(c, a.type);
                if (!v)
                    return corrupt(QStringLiteral("“%1” of object %2 has a value of the wrong kind").arg(a.name).arg(o->idNumber()));
                if (v->isValid())
                    builder.setAttribute(o, slot, std::move(*v));
            }
            for (int slot : toOneSlots) {
                const QCborValue& c = row[i++];
                if (slot < 0 || c.isNull())
                    continue;
                if (!c.isInteger())
                    return corrupt(QStringLiteral("a link of object %1 is malformed").arg(o->idNumber()));
                builder.linkOne(o, slot, c.toInteger());
            }
            for (int slot : toManySlots) {
                const QCborValue& c = row[i++];
                if (!c.isArray())
                    return corrupt(QStringLiteral("a link list of object %1 is malformed").arg(o->idNumber()));
                if (slot < 0)
                    continue;
                for (const QCborValue& m : c.toArray()) {
                    if (!m.isInteger())
                        return corrupt(QStringLiteral("a link list of object %1 is malformed").arg(o->idNumber()));
                    builder.linkMany(o, slot, m.toInteger());
                }
            }
        }
    }
    return true;
}

} // namespace zn::detail
