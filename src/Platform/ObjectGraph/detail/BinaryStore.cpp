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
#include <QFloat16>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <climits>
#include <limits>
#include <optional>

namespace zn::detail {

namespace {

constexpr char kMagic[8] = {'\x89', 'Z', 'N', 'G', 'R', 'A', 'P', 'H'};
constexpr quint32 kContainerVersion = 1;
// Eight bytes of magic, four of version, eight of length and eight of checksum: 8 + 4 + 8 + 8 =
// 28.
constexpr qsizetype kHeaderSize = 28;

// Detects damage, not tampering: a multiply-xorshift over 8-byte words, fast enough for a
// waveform of tens of megabytes.
quint64 checksum(QByteArrayView data)
{
    // The length is mixed in because the tail below is padded with zeros: without it, an empty
    // body and a single zero byte would give the same sum.
    quint64 h = 0x9E3779B97F4A7C15ull ^ static_cast<quint64>(data.size());
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    qsizetype n = data.size();
    for (; n >= 8; p += 8, n -= 8) {
        // Reading the words as little-endian on every machine keeps the sum the same wherever the
        // file is opened. The multiplications wrap, which is well defined for unsigned numbers.
        h ^= qFromLittleEndian<quint64>(p);
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    // Gathers the last 0 to 7 bytes, lowest first: 01 02 becomes 0x0201. The bytes are widened
    // before the shift, which can reach 48 bits.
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
    // An absent value still takes up one item, since the reader finds values by their position in
    // the row.
    if (!v.isValid()) {
        w.append(nullptr);
        return true;
    }
    switch (type) {
    case AttributeType::Boolean:
        w.append(v.toBool());
        break;
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        // The integer's width is not recorded in the file, so the three types share one form and
        // readValue checks the range again for the type the model declares.
        w.append(v.toLongLong());
        break;
    case AttributeType::Float:
        w.append(v.value<float>());
        break;
    case AttributeType::Double:
        w.append(v.toDouble());
        break;
    case AttributeType::String: {
        // CBOR texts are UTF-8, which cannot hold a lone surrogate: such a text goes as its
        // UTF-16 code units in a byte string.
        const QString text = v.toString();
        // The reader tells the two forms apart by the kind of the item: a text string is UTF-8, a
        // byte string holds code units, two bytes for each.
        if (QStringView(text).isValidUtf16())
            w.append(text);
        else
            w.append(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
        break;
    }
    case AttributeType::Date:
        // Only the instant is stored, not the time zone. readValue gives the date back in UTC.
        w.append(v.toDateTime().toMSecsSinceEpoch());
        break;
    case AttributeType::Binary:
        w.append(v.toByteArray());
        break;
    case AttributeType::Dictionary:
        // The map is stored as a byte string with its own encoding inside, so the outer reader can
        // pass over it as a single item.
        w.append(dictionaryToCbor(v.toMap()));
        break;
    }
    return true;
}

} // namespace

// The fields start at offsets 0, 8, 12 and 20, the same ones checkContainer reads. The body must
// be complete, because both its length and its checksum go in here.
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
        // The buffer writes straight into body. The inner scope ends the writer and the buffer
        // before the header is computed from those bytes.
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        QCborStreamWriter w(&buffer);
        const StoreMeta meta = metaOf(context);
        // The arrays are written with their lengths up front, because CborCursor refuses to enter
        // one of indefinite length. That is why the lists below are collected before they are
        // written.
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
            // These two lists fix the column order for the names and for each row below. A to-many
            // that isStoredToMany turns down is left out of both.
            std::vector<const RelationshipDescription*> toOnes, toManys;
            for (const auto& r : e->relationships()) {
                if (!r.toMany)
                    toOnes.push_back(&r);
                else if (isStoredToMany(r))
                    toManys.push_back(&r);
            }
            // The five items are the entity's name, its three lists of column names and the array
            // of its objects.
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
                // One item for the id and one for each column: 3 attributes, 2 to-ones and 1
                // to-many make 7. readRow refuses a row of another width.
                w.startArray(1 + e->attributes().size() + toOnes.size() + toManys.size());
                w.append(o->idNumber());
                for (const auto& a : e->attributes())
                    writeValue(w, storedValue(*o, a.index), a.type);
                for (const auto* r : toOnes) {
                    // An empty link is written as null and not left out, or the columns after it
                    // would shift.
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

// A CBOR reader over bytes in memory, item by item: definite arrays are entered and left,
// anything else is read as one value or skipped whole. Every step checks its bounds, texts must
// be valid UTF-8, and nesting is bounded, so no input can read past the body or recurse deeply.
class CborCursor {
public:
    // What parse() found under the cursor, judged from the item's head alone. The payload's bounds
    // are checked when the item is read or skipped.
    enum class Kind : quint8 {
        Unsigned,
        Negative,
        Bytes,
        Text,
        Array,
        Map,
        Tag,
        Simple,
        False,
        True,
        Null,
        Undefined,
        Half,
        Float,
        Double,
        Break,
        End, // the entered array has no more items
        Invalid, // damaged, or past the end of the data
    };

    CborCursor(const char* data, qsizetype size)
        : m_data(reinterpret_cast<const unsigned char*>(data)), m_size(static_cast<quint64>(size))
    {
        // The cursor stands on an item from the start, so kind() can be asked before the first
        // read. With no data it is Invalid.
        parse();
    }

    Kind kind() const { return m_kind; }
    bool failed() const { return m_failed; }
    quint64 offset() const { return m_pos; }
    // Everything read, nothing left over.
    bool complete() const { return !m_failed && m_open.empty() && m_pos == m_size; }

    bool enterArray(quint64* length)
    {
        // A refusal here leaves the cursor where it was, so the caller can still skip the item.
        // The length is what the file claims; a claim that is too large shows up when the missing
        // items are read.
        if (m_kind != Kind::Array || m_indefinite || m_open.size() >= kMaxDepth)
            return false;
        *length = m_argument;
        // The array counts as one item of its parent, so this must happen before its own count is
        // pushed and becomes the one that counted() lowers.
        counted();
        m_pos += m_head;
        m_open.push_back(m_argument);
        parse();
        return true;
    }
    bool leaveArray()
    {
        // An array can be left only when its items have been used up; one with unread items is a
        // layout error for the caller.
        if (m_kind != Kind::End)
            return false;
        m_open.pop_back();
        parse();
        return true;
    }
    bool readInteger(qint64* out)
    {
        // CBOR stores a negative number n as -1 - n, so argument 0 means -1. The largest argument
        // let through gives exactly the smallest qint64, and the arithmetic does not overflow on
        // the way.
        if ((m_kind != Kind::Unsigned && m_kind != Kind::Negative) ||
            m_argument > quint64(std::numeric_limits<qint64>::max()))
            return false;
        *out = m_kind == Kind::Unsigned ? qint64(m_argument) : -qint64(m_argument) - 1;
        return advance(m_head);
    }
    bool readBool(bool* out)
    {
        if (m_kind != Kind::False && m_kind != Kind::True)
            return false;
        *out = m_kind == Kind::True;
        return advance(m_head);
    }
    bool readReal(double* out)
    {
        // The head's argument holds the raw bits of the number. Narrower kinds are cut to their
        // width first and then widened to double, which loses nothing.
        if (m_kind == Kind::Double) {
            *out = std::bit_cast<double>(m_argument);
        } else if (m_kind == Kind::Float) {
            *out = double(std::bit_cast<float>(quint32(m_argument)));
        } else if (m_kind == Kind::Half) {
            const quint16 bits = quint16(m_argument);
            *out = double(float(std::bit_cast<qfloat16>(bits)));
        } else {
            return false;
        }
        return advance(m_head);
    }
    bool readText(QString* out)
    {
        if (m_kind != Kind::Text)
            return false;
        out->clear(); // an indefinite text may hold no chunk
        return readString(3, [out](const char* p, qsizetype n, bool first) {
            // Chunks are checked one at a time, as CBOR does not allow a character to be split
            // between two of them.
            if (!QByteArrayView(p, n).isValidUtf8())
                return false;
            first ? void(*out = QString::fromUtf8(p, n)) : void(out->append(QString::fromUtf8(p, n)));
            return true;
        });
    }
    bool readBytes(QByteArray* out)
    {
        if (m_kind != Kind::Bytes)
            return false;
        out->clear();
        return readString(2, [out](const char* p, qsizetype n, bool first) {
            // The bytes are copied, so the result does not depend on the file's buffer. The first
            // chunk replaces the empty array and later ones are appended.
            first ? void(*out = QByteArray(p, n)) : void(out->append(p, n));
            return true;
        });
    }
    // Past the next item, containers and tags with all they hold.
    bool skip()
    {
        if (m_kind == Kind::End || m_kind == Kind::Invalid || m_kind == Kind::Break)
            return false;
        constexpr quint64 kIndefinite = std::numeric_limits<quint64>::max();
        std::vector<quint64> open; // items left in each container being skipped
        // The walk uses its own position and count stack, and the cursor moves once the whole item
        // has been passed. For 82 01 82 02 03, the array [1, [2, 3]], the counts go 2, 1, then 0
        // and 2, 0 and 1, 0 and 0, and both are popped.
        quint64 at = m_pos;
        do {
            Head h;
            if (!decode(at, &h))
                return broken();
            // A break may end an indefinite container and nothing else. That container was already
            // counted in its parent when its head was read.
            if (h.major == 7 && h.info == 31) {
                if (open.empty() || open.back() != kIndefinite)
                    return broken();
                open.pop_back();
                at += 1;
            } else {
                if (!open.empty() && open.back() != kIndefinite)
                    --open.back();
                at += h.size;
                if (h.major == 2 || h.major == 3) {
                    if (!skipString(h, &at))
                        return broken();
                } else if (h.major == 4 || h.major == 5) {
                    // A map's argument counts pairs, so 3 means 6 items; the first test keeps the
                    // doubling from overflowing. An item takes at least one byte, so a count above
                    // the bytes left cannot be true. That also keeps definite counts apart from
                    // the indefinite marker.
                    quint64 items = h.argument;
                    if (h.info == 31)
                        items = kIndefinite;
                    else if (h.major == 5 && (items > kIndefinite / 4 || (items *= 2) > m_size - at))
                        return broken();
                    else if (items > m_size - at)
                        return broken();
                    if (items)
                        open.push_back(items);
                } else if (h.major == 6) {
                    // A tag is treated as a container of one item, the value it applies to.
                    open.push_back(1);
                }
                if (open.size() > kMaxDepth)
                    return broken();
            }
            // Finishing an inner container may complete the ones around it too, hence a loop.
            while (!open.empty() && open.back() == 0)
                open.pop_back();
        } while (!open.empty());
        // However much was nested inside, the skipped item counts once in the array the cursor is
        // in.
        counted();
        m_pos = at;
        parse();
        return true;
    }

private:
    static constexpr std::size_t kMaxDepth = 10000;
    // The first part of a CBOR item: the major type from the top three bits of its first byte, and
    // the info from the lower five, which holds the argument or says how many bytes of it follow.
    struct Head {
        unsigned major = 0;
        unsigned info = 0;
        quint64 argument = 0;
        quint64 size = 0; // of the head itself
    };

    // The head at the given place; false when it is damaged or cut short.
    bool decode(quint64 at, Head* h) const
    {
        if (at >= m_size)
            return false;
        const unsigned char initial = m_data[at];
        // The bytes 19 01 F4 give major 0 and info 25, so two bytes follow: the argument is 500
        // and the head's size is 3.
        h->major = initial >> 5;
        h->info = initial & 31;
        if (h->info < 24) {
            h->argument = h->info;
            h->size = 1;
            return true;
        }
        if (h->info == 31) {
            h->size = 1;
            // The argument stays 0 here, so callers must look at info before they use it as a
            // length or count.
            return h->major >= 2 && h->major != 6; // indefinite strings and containers, and breaks
        }
        // The values 28 to 30 are reserved in CBOR and have no defined size.
        if (h->info > 27)
            return false;
        // Info 24, 25, 26 and 27 stand for 1, 2, 4 and 8 bytes.
        const unsigned bytes = 1u << (h->info - 24);
        // Compared by subtraction, which cannot wrap because at is below m_size here; adding to at
        // could.
        if (m_size - at - 1 < bytes)
            return false;
        quint64 v = 0;
        for (unsigned i = 0; i < bytes; ++i)
            v = (v << 8) | m_data[at + 1 + i];
        h->argument = v;
        h->size = 1 + bytes;
        return true;
    }

    // Reads the next head into the cursor's state.
    void parse()
    {
        // Damage is final: once broken() has been called, no later step finds a readable item.
        if (m_failed) {
            m_kind = Kind::Invalid;
            return;
        }
        // Tested before decoding, because the bytes that follow belong to the enclosing array or
        // may not exist at all.
        if (!m_open.empty() && m_open.back() == 0) {
            m_kind = Kind::End;
            return;
        }
        Head h;
        if (!decode(m_pos, &h)) {
            m_kind = Kind::Invalid;
            return;
        }
        m_argument = h.argument;
        m_head = h.size;
        m_indefinite = h.info == 31;
        static constexpr Kind kMajor[] = {Kind::Unsigned, Kind::Negative, Kind::Bytes, Kind::Text,
                                          Kind::Array,    Kind::Map,      Kind::Tag};
        if (h.major < 7) {
            m_kind = kMajor[h.major];
            return;
        }
        // Major type 7 has its meaning in the info bits. The cases are CBOR's assigned numbers;
        // the rest are simple values, which can be skipped but have no read method.
        switch (h.info) {
        case 20:
            m_kind = Kind::False;
            break;
        case 21:
            m_kind = Kind::True;
            break;
        case 22:
            m_kind = Kind::Null;
            break;
        case 23:
            m_kind = Kind::Undefined;
            break;
        case 25:
            m_kind = Kind::Half;
            break;
        case 26:
            m_kind = Kind::Float;
            break;
        case 27:
            m_kind = Kind::Double;
            break;
        case 31:
            m_kind = Kind::Break;
            break;
        default:
            m_kind = Kind::Simple;
            break;
        }
    }
    // The item under the cursor counts as one of its array's.
    void counted()
    {
        if (!m_open.empty())
            --m_open.back();
    }
    bool advance(quint64 bytes)
    {
        // Counting comes before parse(), which relies on the count to report End after the last
        // item.
        counted();
        m_pos += bytes;
        parse();
        return true;
    }
    bool broken()
    {
        // Sets real damage apart from an item that is merely of another kind, where the read
        // methods return false and the cursor remains usable.
        m_failed = true;
        m_kind = Kind::Invalid;
        return false;
    }
    // The chunks of a byte or text string, given one after the other to take(data, size, first).
    template <typename Take> bool readString(unsigned major, Take take)
    {
        quint64 at = m_pos + m_head;
        if (!m_indefinite) {
            // The length is checked before take sees the pointer. The head was decoded within the
            // data, so the subtraction cannot wrap.
            if (m_argument > m_size - at ||
                !take(reinterpret_cast<const char*>(m_data + at), qsizetype(m_argument), true))
                return broken();
            return advance(m_head + m_argument);
        }
        // Chunks follow until a break: 7F 61 61 61 62 FF is the text "ab". A chunk must have the
        // string's own major type and a definite length, so chunks do not nest.
        for (bool first = true;; first = false) {
            Head h;
            if (!decode(at, &h))
                return broken();
            at += h.size;
            if (h.major == 7 && h.info == 31)
                break;
            if (h.major != major || h.info == 31 || h.argument > m_size - at ||
                !take(reinterpret_cast<const char*>(m_data + at), qsizetype(h.argument), first))
                return broken();
            at += h.argument;
        }
        counted();
        m_pos = at;
        parse();
        return true;
    }
    bool skipString(const Head& h, quint64* at) const
    {
        // The position is already past the string's head when this is called; here it moves over
        // the payload, or over the chunks and their break.
        if (h.info != 31) {
            if (h.argument > m_size - *at)
                return false;
            *at += h.argument;
            return true;
        }
        for (;;) {
            Head chunk;
            if (!decode(*at, &chunk))
                return false;
            *at += chunk.size;
            if (chunk.major == 7 && chunk.info == 31)
                return true;
            if (chunk.major != h.major || chunk.info == 31 || chunk.argument > m_size - *at)
                return false;
            *at += chunk.argument;
        }
    }

    const unsigned char* m_data;
    quint64 m_size;
    quint64 m_pos = 0;
    std::vector<quint64> m_open; // items left in each entered array
    Kind m_kind = Kind::Invalid;
    // The number itself, a length, an item count or the raw bits of a real, depending on the kind.
    quint64 m_argument = 0;
    quint64 m_head = 0;
    bool m_indefinite = false;
    bool m_failed = false;
};

// Reads the body item by item, without building a tree of it first: a project's body is tens
// of megabytes. Each step answers false with the error set.
class BinaryReader {
public:
    BinaryReader(GraphBuilder& builder, ZNError* error) : m_builder(builder), m_path(builder.path()), m_error(error) { }

    bool read()
    {
        // The file's bytes live here because body is just a view into them. The three steps run in
        // order and stop at the first that fails.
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
        // Separates bytes that cannot be decoded from well-formed data in the wrong place. The
        // header size is added so that the position counts from the start of the file.
        if (m_reader->failed() || m_reader->kind() == CborCursor::Kind::Invalid)
            return corrupt(QStringLiteral("unreadable data at byte %1").arg(quint64(kHeaderSize) + m_reader->offset()));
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
        // Comes first, so the fixed offsets read below are known to lie inside the file.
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
        // With 100 bytes after the header, a stated length of 120 means the file was cut short,
        // while 90 means something was added. The two get different errors.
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
        // Over the file's bytes as they are (the file outlives the reader).
        m_reader.emplace(body.data(), body.size());
        qsizetype count = 0;
        QString format;
        // The format's name is checked as well as the magic, so a body with another name or layout
        // is reported as not ours and not as damaged.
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
        // The first call leaves the list of entities, the second the outer array of five.
        if (!leaveArray() || !leaveArray())
            return malformed();
        if (!m_reader->complete())
            return malformed();
        return true;
    }

    bool readMeta()
    {
        StoreMeta meta;
        // Numbers of another kind make an incomplete header; a version past int is newer than
        // any model.
        qint64 number = 0;
        // A failed readInteger does not move the cursor, so skip() can take the item in its place
        // and the default in meta stands. A version of -3 becomes 0.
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
        // The builder gets the header before the first object is made, and may refuse the store
        // with the error set.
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
            // The name has been read, which leaves four items: the three name lists and the rows.
            // They are passed over without looking inside.
            for (int i = 0; i < 4; ++i)
                if (!skip())
                    return malformed();
            return leaveArray() || malformed();
        }
        Columns columns;
        // The lists come in the order the writer put them. A relationship that has changed between
        // to-one and to-many since the file was written gets -1 like an unknown name, so its
        // column is not read into the wrong kind of slot.
        if (!readNames(&columns.attributes,
                       [e](const QString& n) {
                           const auto* a = e->attribute(n);
                           return a ? a->index : -1;
                       }) ||
            !readNames(&columns.toOnes,
                       [e](const QString& n) {
                           const auto* r = e->relationship(n);
                           return r && !r->toMany ? r->index : -1;
                       }) ||
            !readNames(&columns.toManys, [e](const QString& n) {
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
        // Leaves the array of rows, then the entity's own entry.
        return (leaveArray() && leaveArray()) || malformed();
    }

    template <typename Lookup> bool readNames(std::vector<int>* out, Lookup lookup)
    {
        qsizetype count = 0;
        if (!enterArray(&count))
            return false;
        for (qsizetype i = 0; i < count; ++i) {
            QString name;
            if (!readText(&name))
                return false;
            // Unknown names are kept as -1 rather than dropped, so position i here remains column
            // i of the rows.
            out->push_back(lookup(name));
        }
        return leaveArray();
    }

    bool readRow(const EntityDescription& e, const Columns& columns)
    {
        const qsizetype width =
            1 + qsizetype(columns.attributes.size() + columns.toOnes.size() + columns.toManys.size());
        qsizetype count = 0;
        qint64 id = 0;
        // The width is compared with the names in the file, not with the model, so rows from an
        // older schema pass. The id must come first, because the object is created from it.
        if (!enterArray(&count) || count != width || !readInteger(&id))
            return corrupt(QStringLiteral("an object of %1 is malformed").arg(e.name()));
        ManagedObject* o = m_builder.create(e, id, m_error);
        if (!o)
            return false;
        for (int slot : columns.attributes) {
            if (slot < 0) {
                // The column has no slot in the model, but its value must still be consumed to
                // reach the next one.
                if (!skip())
                    return malformed();
                continue;
            }
            const auto& a = e.attributes()[static_cast<std::size_t>(slot)];
            if (!readValue(a.type, m_builder.valueOf(o, slot)))
                return corrupt(QStringLiteral("“%1” of object %2 has a value of the wrong kind").arg(a.name).arg(id));
        }
        for (int slot : columns.toOnes) {
            qint64 target = 0;
            if (m_reader->kind() == CborCursor::Kind::Null || slot < 0) {
                if (!skip())
                    return malformed();
            } else if (readInteger(&target)) {
                // The link is passed on as an id number, since the target may belong to a row
                // further on in the file.
                m_builder.linkOne(o, slot, target);
            } else {
                return corrupt(QStringLiteral("a link of object %1 is malformed").arg(id));
            }
        }
        for (int slot : columns.toManys) {
            qsizetype members = 0;
            // The list is read even when the slot is -1, so a column the model no longer knows
            // must still hold ids; they are checked and then dropped.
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

    // The next value as the attribute's type, into out (left as it is for null); false when the
    // file holds something else there.
    bool readValue(AttributeType type, QVariant& out)
    {
        // Null is accepted for every attribute type here and leaves the object's slot as it was.
        if (m_reader->kind() == CborCursor::Kind::Null)
            return skip();
        switch (type) {
        case AttributeType::Boolean: {
            bool b = false;
            if (!m_reader->readBool(&b))
                return false;
            out = QVariant(b);
            return true;
        }
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64: {
            qint64 n = 0;
            if (!readInteger(&n))
                return false;
            // A number that does not fit the declared type is refused instead of being cut down:
            // 40000 is an error for an Integer16.
            if (type == AttributeType::Integer16) {
                if (n < INT16_MIN || n > INT16_MAX)
                    return false;
                out = QVariant::fromValue(qint16(n));
            } else if (type == AttributeType::Integer32) {
                if (n < INT32_MIN || n > INT32_MAX)
                    return false;
                out = QVariant::fromValue(qint32(n));
            } else {
                out = QVariant::fromValue(n);
            }
            return true;
        }
        case AttributeType::Float:
        case AttributeType::Double: {
            double x = 0;
            // Half, float and double items are accepted for both types, so an attribute can change
            // between Float and Double and old files still load. An integer item is refused.
            if (!m_reader->readReal(&x))
                return false;
            out = type == AttributeType::Float ? QVariant::fromValue(static_cast<float>(x)) : QVariant(x);
            return true;
        }
        case AttributeType::String: {
            if (m_reader->kind() == CborCursor::Kind::Bytes) {
                QByteArray units;
                // The counterpart of the byte-string form in writeValue. An odd number of bytes
                // cannot be whole UTF-16 units.
                if (!readBytes(&units) || units.size() % 2)
                    return false;
                out = QVariant(QString(reinterpret_cast<const QChar*>(units.constData()), units.size() / 2));
                return true;
            }
            QString text;
            if (!readText(&text))
                return false;
            out = QVariant(text);
            return true;
        }
        case AttributeType::Date: {
            qint64 ms = 0;
            if (!readInteger(&ms))
                return false;
            out = QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
            return true;
        }
        case AttributeType::Binary: {
            QByteArray bytes;
            if (!readBytes(&bytes))
                return false;
            // A byte string made of no chunks leaves the array null. An empty but non-null array
            // keeps a stored empty value distinct from an absent one.
            out = QVariant(bytes.isNull() ? QByteArray("") : bytes);
            return true;
        }
        case AttributeType::Dictionary: {
            QByteArray bytes;
            if (!readBytes(&bytes))
                return false;
            // The bytes hold an encoding of their own, so the outer read can succeed and this one
            // still fail. readRow then reports a value of the wrong kind.
            auto map = dictionaryFromCbor(bytes);
            if (!map)
                return false;
            out = QVariant(*map);
            return true;
        }
        }
        return false;
    }

    // --- items of the stream; each consumes the item it reads

    bool enterArray(qsizetype* length)
    {
        quint64 n = 0;
        // The count is held to what a qsizetype can carry, so a huge claim does not turn negative
        // and make the loops end early.
        if (!m_reader->enterArray(&n))
            return false;
        *length = static_cast<qsizetype>(std::min<quint64>(n, quint64(std::numeric_limits<qsizetype>::max())));
        return true;
    }
    bool leaveArray() { return m_reader->leaveArray(); }
    bool skip() { return m_reader->skip(); }
    bool readInteger(qint64* out) { return m_reader->readInteger(out); }
    bool readText(QString* out) { return m_reader->readText(out); }
    bool readBytes(QByteArray* out) { return m_reader->readBytes(out); }

    GraphBuilder& m_builder;
    // A reference to what builder.path() returns, so the builder must outlive the reader.
    const QString& m_path;
    ZNError* m_error;
    std::optional<CborCursor> m_reader; // made over the body
    qsizetype m_bodySize = 0;
};

} // namespace

bool readBinaryStore(GraphBuilder& builder, ZNError* error)
{
    return BinaryReader(builder, error).read();
}

// Finds the store's id without loading the project: just the start of the file is read and the
// checksum is not verified. Failures give an empty string.
QString binaryStoreUUID(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The id comes right after the format's name and the schema version.
    const QByteArray head = f.read(kHeaderSize + 512);
    if (head.size() <= kHeaderSize || std::memcmp(head.constData(), kMagic, sizeof kMagic) != 0)
        return {};
    // The body is usually cut off in the middle here, which a streaming reader tolerates as long
    // as the items it is asked for are complete.
    QCborStreamReader reader(head.mid(kHeaderSize));
    // A text string, which may come in chunks; the reader is past it after.
    auto text = [&reader]() -> QString {
        QString whole;
        if (!reader.isString())
            return whole;
        auto chunk = reader.readString();
        // Chunks arrive with status Ok until EndOfString. Another ending means damaged or missing
        // data, and the partial text is thrown away.
        for (; chunk.status == QCborStreamReader::Ok; chunk = reader.readString())
            whole += chunk.data;
        return chunk.status == QCborStreamReader::EndOfString ? whole : QString();
    };
    // After the name the reader stands on the schema version, and next() steps over it to the id.
    // An item that is not a string gives an empty text, which fails the comparison.
    if (!reader.isArray() || !reader.enterContainer() || text() != QLatin1String(kGraphFormatName) || !reader.next())
        return {};
    return text();
}

} // namespace zn::detail
