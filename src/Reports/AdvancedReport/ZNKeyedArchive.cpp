/*
 * Turns trees of QVariant values into keyed archives and back, leaving the binary property list
 * itself to libplist. For writing, Encoder flattens the tree into one array of objects that name
 * each other by index, and archivedRootValue wraps that array together with the reference to the
 * root. For reading, unarchive checks size, signature and raw strings in that order before
 * libplist parses the data, and Decoder then walks the parsed tree from the root reference.
 * Decoder keeps one error for the whole walk, so its result counts only once that error has been
 * checked.
 */
#include "Reports/AdvancedReport/ZNKeyedArchive.h"

#include <plist/plist.h>

#include <QHash>

#include <memory>
#include <optional>

namespace zn::ZNKeyedArchive {

namespace {

// Frees a whole tree, children included, so a PlistPtr may hold only a root: a node already added
// to an array or dictionary belongs to that parent.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

ZNError archiveError(const QString& message)
{
    return ZNError(QString::fromLatin1(kZNKeyedArchiveErrorDomain), 1, message);
}

// Decides which values stand inline in an object's record. The types must match those scalarNode
// can write, whose default branch treats whatever else it gets as an integer.
bool isScalar(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

plist_t scalarNode(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    default:
        // Negative integers keep their bits: the binary format stores them as signed 64-bit.
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    }
}

// Builds the $objects array. Slot 0 holds "$null", so index 0 can stand for null in a reference.
// The array is not freed here: whoever takes objects() must put it into a tree that is, as
// archivedRootValue does.
class Encoder {
public:
    Encoder() : m_objects(plist_new_array()) { plist_array_append_item(m_objects, plist_new_string("$null")); }

    plist_t objects() const { return m_objects; }

    // Appends the value with all it contains and answers its index in $objects. Equal values are
    // not merged, so a text used twice takes two slots; only class records are shared.
    uint64_t add(const QVariant& value)
    {
        if (!value.isValid())
            return 0;
        if (value.metaType() == QMetaType::fromType<ZNArchivedObject>())
            return addObject(value.value<ZNArchivedObject>());
        switch (value.metaType().id()) {
        case QMetaType::QString:
            return append(plist_new_string(value.toString().toUtf8().constData()));
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            return append(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            // The slot is taken before the members are added, so a container precedes its
            // contents. The list ["a", "b"] as root gives: list 1, "a" 2, "b" 3, class record 4.
            const uint64_t index = reserve();
            plist_t record = plist_new_dict();
            plist_t items = plist_new_array();
            for (const QVariant& item : value.toList())
                plist_array_append_item(items, plist_new_uid(add(item)));
            plist_dict_set_item(record, "NS.objects", items);
            plist_dict_set_item(record, "$class", plist_new_uid(classUid(QStringLiteral("NSArray"))));
            plist_array_set_item(m_objects, record, uint32_t(index));
            return index;
        }
        case QMetaType::QVariantMap: {
            const uint64_t index = reserve();
            const QVariantMap map = value.toMap();
            plist_t record = plist_new_dict();
            plist_t keys = plist_new_array();
            plist_t values = plist_new_array();
            // One pass fills both arrays because decodeRecord pairs keys and values by position.
            // An invalid value keeps its key and becomes reference 0.
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                plist_array_append_item(keys, plist_new_uid(add(it.key())));
                plist_array_append_item(values, plist_new_uid(add(it.value())));
            }
            plist_dict_set_item(record, "NS.keys", keys);
            plist_dict_set_item(record, "NS.objects", values);
            plist_dict_set_item(record, "$class", plist_new_uid(classUid(QStringLiteral("NSDictionary"))));
            plist_array_set_item(m_objects, record, uint32_t(index));
            return index;
        }
        // Other types, such as QDate, are stored as a reference to null, without an error.
        default:
            if (isScalar(value))
                return append(scalarNode(value));
            return 0;
        }
    }

    uint64_t addObject(const ZNArchivedObject& object)
    {
        const uint64_t index = reserve();
        plist_t record = plist_new_dict();
        for (auto it = object.fields.cbegin(); it != object.fields.cend(); ++it) {
            // An invalid field is left out of the record, so after a round trip its key is absent
            // rather than present with null.
            if (!it.value().isValid())
                continue;
            const QByteArray key = it.key().toUtf8();
            if (isScalar(it.value()))
                plist_dict_set_item(record, key.constData(), scalarNode(it.value()));
            else
                plist_dict_set_item(record, key.constData(), plist_new_uid(add(it.value())));
        }
        plist_dict_set_item(record, "$class", plist_new_uid(classUid(object.className)));
        plist_array_set_item(m_objects, record, uint32_t(index));
        return index;
    }

private:
    uint64_t append(plist_t node)
    {
        plist_array_append_item(m_objects, node);
        return plist_array_get_size(m_objects) - 1;
    }
    // A slot filled once the object's members have their own indexes.
    uint64_t reserve() { return append(plist_new_string("$null")); }

    // Answers the slot of the class record, creating it at the first use of the name. The chain
    // names NSObject as the one ancestor; Decoder reads $classname alone.
    uint64_t classUid(const QString& name)
    {
        auto it = m_classes.constFind(name);
        if (it != m_classes.cend())
            return *it;
        plist_t record = plist_new_dict();
        plist_dict_set_item(record, "$classname", plist_new_string(name.toUtf8().constData()));
        plist_t chain = plist_new_array();
        plist_array_append_item(chain, plist_new_string(name.toUtf8().constData()));
        plist_array_append_item(chain, plist_new_string("NSObject"));
        plist_dict_set_item(record, "$classes", chain);
        const uint64_t index = append(record);
        m_classes.insert(name, index);
        return index;
    }

    plist_t m_objects;
    QHash<QString, uint64_t> m_classes;
};

// Takes the length from libplist instead of looking for a terminator. The pointer belongs to the
// node, so the text is copied and nothing is freed here.
QString nodeString(plist_t node)
{
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text ? QString::fromUtf8(text, qsizetype(length)) : QString();
}

// Most significant byte first: 01 02 gives 1 * 256 + 2 = 258. Callers pass at most 8 bytes, as
// many as the result can hold.
quint64 bigEndian(QByteArrayView bytes)
{
    quint64 value = 0;
    for (const char byte : bytes)
        value = value << 8 | quint8(byte);
    return value;
}

// Steps by whole 16-bit units, so neither a single zero byte (00 41 is "A") nor two zero bytes
// across a unit border (01 00 00 41) count.
bool holdsZeroUnit(QByteArrayView utf16)
{
    for (qsizetype i = 0; i + 1 < utf16.size(); i += 2)
        if (utf16[i] == 0 && utf16[i + 1] == 0)
            return true;
    return false;
}

// libplist (2.2) reads a UTF-16 string holding U+0000 as a text shorter than its length and then
// aborts the process on its own assertion when the text is asked for, also a dictionary key's,
// for which it offers no reader that takes the length. So the strings of the binary's object
// table are looked through first, and an archive is refused when one holds U+0000 (no text does;
// libplist cuts an ASCII one short without a word) or when its length cannot be read as surely
// as that. Faults of the table itself are left to libplist, which refuses them.
std::optional<QString> stringFault(QByteArrayView data)
{
    constexpr qsizetype kHeader = 8;
    constexpr qsizetype kTrailer = 32;
    if (data.size() < kHeader + kTrailer)
        return std::nullopt;
    // Within the trailer, byte 6 is the width of an offset, bytes 8 to 15 the number of objects
    // and bytes 24 to 31 the start of the offset table. The trailer itself begins at end.
    const QByteArrayView trailer = data.last(kTrailer);
    const quint64 offsetSize = quint8(trailer[6]);
    const quint64 count = bigEndian(trailer.sliced(8, 8));
    const quint64 table = bigEndian(trailer.sliced(24, 8));
    const quint64 end = quint64(data.size() - kTrailer);
    // The order matters: the width is checked before it divides, and table before it is
    // subtracted. Dividing the room avoids the overflow that multiplying a huge count could cause,
    // and ensures that each offset read in the loop lies inside data.
    if (offsetSize < 1 || offsetSize > 8 || table > end || count > (end - table) / offsetSize)
        return std::nullopt;
    for (quint64 i = 0; i < count; ++i) {
        const quint64 at = bigEndian(data.sliced(qsizetype(table + i * offsetSize), qsizetype(offsetSize)));
        if (at >= end)
            continue;
        const int kind = quint8(data[qsizetype(at)]) >> 4;
        if (kind != 0x5 && kind != 0x6) // ASCII and UTF-16 strings
            continue;
        // The low four bits are the length itself up to 14; 15 means it is stored separately. For
        // 5F 10 14, the marker 10 announces one byte, the length is 0x14 = 20 and the text starts
        // at at + 3.
        quint64 length = quint8(data[qsizetype(at)]) & 0x0F;
        quint64 start = at + 1;
        if (length == 0x0F) { // the length follows as an integer object of 1, 2, 4 or 8 bytes
            const quint8 marker = start < end ? quint8(data[qsizetype(start)]) : 0;
            // The marker's low bits are an exponent. The comparison with end - start leaves room
            // for the marker too: with 5 bytes left a 4-byte length fits, an 8-byte one does not.
            const quint64 bytes = quint64(1) << (marker & 0x0F);
            if (marker >> 4 != 0x1 || bytes > 8 || bytes >= end - start)
                return QStringLiteral("the length of text object %1 cannot be read").arg(i);
            length = bigEndian(data.sliced(qsizetype(start + 1), qsizetype(bytes)));
            start += 1 + bytes;
        }
        // A UTF-16 length counts units of two bytes, so 9 remaining bytes hold at most 4.
        // Comparing by division keeps length * unit from overflowing below.
        const quint64 unit = kind == 0x6 ? 2 : 1;
        if (length > (end - start) / unit)
            return QStringLiteral("text object %1 runs past the archive's objects").arg(i);
        const QByteArrayView text = data.sliced(qsizetype(start), qsizetype(length * unit));
        if (kind == 0x6 ? holdsZeroUnit(text) : text.contains('\0'))
            return QStringLiteral("the text of object %1 holds the character U+0000, which no text holds").arg(i);
    }
    return std::nullopt;
}

// Rebuilds values by following references. All nesting passes through decodeUid, since
// decodeMember refuses inline arrays and dictionaries, so the limits and the cycle test stand only
// there. The objects and the class set are borrowed and must outlive the decoder.
class Decoder {
public:
    Decoder(plist_t objects, const QSet<QString>& classes, const Limits& limits)
        : m_objects(objects), m_classes(classes), m_limits(limits)
    {
    }

    // Holds the first fault. Null also decodes to an invalid QVariant, so failure shows here and
    // not in a returned value.
    ZNError error;

    QVariant decodeUid(uint64_t uid, int depth)
    {
        if (!error.isNull())
            return {};
        if (uid == 0)
            return {};
        if (uid >= plist_array_get_size(m_objects))
            return fail(QStringLiteral("a reference points past the archive's objects"));
        if (depth > m_limits.maxDepth)
            return fail(QStringLiteral("the archive is nested too deeply"));
        // Counting at each use bounds what shared objects expand to: 18 levels of lists, each
        // naming the next list twice, take few slots but would decode to 2^18 - 1 = 262143 values,
        // past the default limit. Inline scalars are not counted.
        if (++m_values > m_limits.maxValues)
            return fail(QStringLiteral("the archive holds too many values"));
        if (m_open.contains(uid))
            return fail(QStringLiteral("the archive refers to itself in a cycle"));
        // m_open holds the objects on the path from the root to this one. Removing the uid
        // afterwards lets siblings share an object without being reported as a cycle.
        m_open.insert(uid);
        QVariant value = decodeNode(plist_array_get_item(m_objects, uint32_t(uid)), depth);
        m_open.remove(uid);
        return value;
    }

private:
    QVariant fail(const QString& message)
    {
        if (error.isNull())
            error = archiveError(message);
        return {};
    }

    // An inline scalar of a record, or the object a reference names.
    QVariant decodeMember(plist_t node, int depth)
    {
        if (plist_get_node_type(node) == PLIST_UID) {
            uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            return decodeUid(uid, depth + 1);
        }
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN:
        case PLIST_UINT:
        case PLIST_REAL:
        case PLIST_STRING:
        case PLIST_DATA:
            return decodeNode(node, depth);
        default:
            return fail(QStringLiteral("a record holds a value of an unexpected type"));
        }
    }

    // Null members stay in the list as invalid values, which keeps a dictionary's keys and values
    // aligned. After an error the list is cut short and must not be used.
    QVariantList decodeUidList(plist_t array, int depth)
    {
        QVariantList list;
        if (!array || plist_get_node_type(array) != PLIST_ARRAY) {
            fail(QStringLiteral("a list's members are missing"));
            return list;
        }
        const uint32_t count = plist_array_get_size(array);
        for (uint32_t i = 0; i < count && error.isNull(); ++i)
            list.append(decodeMember(plist_array_get_item(array, i), depth));
        return list;
    }

    QVariant decodeNode(plist_t node, int depth)
    {
        switch (plist_get_node_type(node)) {
        // Only the reference 0 is the archive's null: a text "$null" elsewhere is that text
        // (a preset may be named so).
        case PLIST_STRING:
            return QVariant(nodeString(node));
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return QVariant(value != 0);
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // Reverses the cast in scalarNode: 64 set bits come back as -1. Integers return as
            // qint64, whatever integer type was written.
            return QVariant(qint64(value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return QVariant(value);
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            QByteArray data(bytes, qsizetype(length));
            free(bytes);
            return QVariant(data);
        }
        case PLIST_DICT:
            return decodeRecord(node, depth);
        default:
            return fail(QStringLiteral("the archive holds an object of an unexpected type"));
        }
    }

    // The class decides how the record is read, so its name is resolved first. Names outside the
    // built-in container, text and data classes must be in m_classes before a single field is
    // decoded.
    QVariant decodeRecord(plist_t record, int depth)
    {
        plist_t classRef = plist_dict_get_item(record, "$class");
        uint64_t classUid = 0;
        if (!classRef || plist_get_node_type(classRef) != PLIST_UID)
            return fail(QStringLiteral("an object names no class"));
        plist_get_uid_val(classRef, &classUid);
        if (classUid == 0 || classUid >= plist_array_get_size(m_objects))
            return fail(QStringLiteral("an object's class is missing"));
        plist_t classRecord = plist_array_get_item(m_objects, uint32_t(classUid));
        plist_t classNameNode =
            plist_get_node_type(classRecord) == PLIST_DICT ? plist_dict_get_item(classRecord, "$classname") : nullptr;
        if (!classNameNode || plist_get_node_type(classNameNode) != PLIST_STRING)
            return fail(QStringLiteral("an object's class has no name"));
        const QString className = nodeString(classNameNode);

        // Sets become plain lists in archived order, so one that is read and written again is
        // archived as an NSArray.
        if (className == u"NSArray" || className == u"NSMutableArray" || className == u"NSSet" ||
            className == u"NSMutableSet" || className == u"NSOrderedSet" || className == u"NSMutableOrderedSet")
            return decodeUidList(plist_dict_get_item(record, "NS.objects"), depth);
        if (className == u"NSDictionary" || className == u"NSMutableDictionary") {
            const QVariantList keys = decodeUidList(plist_dict_get_item(record, "NS.keys"), depth);
            const QVariantList values = decodeUidList(plist_dict_get_item(record, "NS.objects"), depth);
            if (!error.isNull())
                return {};
            if (keys.size() != values.size())
                return fail(QStringLiteral("a dictionary's keys and values differ in number"));
            QVariantMap map;
            for (qsizetype i = 0; i < keys.size(); ++i) {
                if (keys[i].metaType().id() != QMetaType::QString)
                    return fail(QStringLiteral("a dictionary has a key that is not a text"));
                // Of two equal keys the later value stays.
                map.insert(keys[i].toString(), values[i]);
            }
            return map;
        }
        if (className == u"NSString" || className == u"NSMutableString") {
            plist_t text = plist_dict_get_item(record, "NS.string");
            if (!text || plist_get_node_type(text) != PLIST_STRING)
                return fail(QStringLiteral("a text object holds no text"));
            return nodeString(text);
        }
        if (className == u"NSData" || className == u"NSMutableData") {
            plist_t data = plist_dict_get_item(record, "NS.data");
            if (!data || plist_get_node_type(data) != PLIST_DATA)
                return fail(QStringLiteral("a data object holds no data"));
            return decodeNode(data, depth);
        }
        if (!m_classes.contains(className))
            return fail(QStringLiteral("the archive holds an object of the unknown class %1").arg(className.left(80)));

        ZNArchivedObject object;
        object.className = className;
        plist_dict_iter iter = nullptr;
        // The iterator and each key are allocated by libplist and freed here, while value remains
        // part of the tree. A null key marks the end. An error leaves the loop by break, not
        // return, so that iter is still freed.
        plist_dict_new_iter(record, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(record, iter, &key, &value);
            if (!key)
                break;
            const QString name = QString::fromUtf8(key);
            free(key);
            if (name == u"$class")
                continue;
            object.fields.insert(name, decodeMember(value, depth));
            if (!error.isNull())
                break;
        }
        free(iter);
        if (!error.isNull())
            return {};
        return QVariant::fromValue(object);
    }

    plist_t m_objects;
    const QSet<QString>& m_classes;
    Limits m_limits;
    QSet<uint64_t> m_open;
    qsizetype m_values = 0;
};

} // namespace

QByteArray archivedData(const ZNArchivedObject& root)
{
    return archivedRootValue(QVariant::fromValue(root));
}

// A root that is stored gets index 1, the first slot after "$null"; an invalid one gives reference
// 0.
QByteArray archivedRootValue(const QVariant& root)
{
    Encoder encoder;
    const uint64_t rootUid = encoder.add(root);
    PlistPtr archive(plist_new_dict());
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(rootUid));
    plist_dict_set_item(static_cast<plist_t>(archive.get()), "$version", plist_new_uint(100000));
    plist_dict_set_item(static_cast<plist_t>(archive.get()), "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(static_cast<plist_t>(archive.get()), "$top", top);
    // Passes ownership of the encoder's array to archive, which frees it with the rest.
    plist_dict_set_item(static_cast<plist_t>(archive.get()), "$objects", encoder.objects());
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(archive.get()), &bytes, &length);
    QByteArray result(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return result;
}

Expected<QVariant> unarchive(const QByteArray& data, const QSet<QString>& classes, const Limits& limits)
{
    // The default limit also keeps the size within the 32-bit length that plist_from_bin takes.
    if (data.size() > limits.maxBytes)
        return unexpected(archiveError(QStringLiteral("the archive is larger than %1 bytes").arg(limits.maxBytes)));
    if (!data.startsWith("bplist00"))
        return unexpected(archiveError(QStringLiteral("the file is not a binary property list")));
    if (const std::optional<QString> fault = stringFault(data))
        return unexpected(archiveError(*fault));
    plist_t parsed = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &parsed);
    // Owns the tree that objects, top and root point into, so it must live until decoding ends.
    // The decoded values are copies and outlast it.
    PlistPtr archive(parsed);
    if (!parsed || plist_get_node_type(parsed) != PLIST_DICT)
        return unexpected(archiveError(QStringLiteral("the property list cannot be read")));
    plist_t objects = plist_dict_get_item(parsed, "$objects");
    plist_t top = plist_dict_get_item(parsed, "$top");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !top || plist_get_node_type(top) != PLIST_DICT)
        return unexpected(archiveError(QStringLiteral("the property list is not a keyed archive")));
    plist_t root = plist_dict_get_item(top, "root");
    if (!root || plist_get_node_type(root) != PLIST_UID)
        return unexpected(archiveError(QStringLiteral("the keyed archive has no root object")));
    uint64_t rootUid = 0;
    plist_get_uid_val(root, &rootUid);
    Decoder decoder(objects, classes, limits);
    QVariant value = decoder.decodeUid(rootUid, 0);
    // The error decides, not the value: an archive whose root is null is accepted and answers an
    // invalid QVariant.
    if (!decoder.error.isNull())
        return unexpected(decoder.error);
    return value;
}

} // namespace zn::ZNKeyedArchive
