/*
 * Holds AAF objects as a tree in memory and writes that tree as a compound file through libgsf.
 * The setters only collect properties; nothing reaches the disk until writeAAFStructuredStorage
 * walks the tree from a root it builds itself. Each object becomes a storage with a stream of its
 * properties, owned objects become storages below it, and vectors and sets get an index stream as
 * well. Names and keys in those streams must match the storages beside them, so both come from the
 * same Property record.
 */
#include "DialogueRecording/AAFExport/ZNAAFStructuredStorage.h"

#include <QFile>
#include <QtEndian>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>

#include <algorithm>

namespace zn {

namespace {

enum StoredForm : std::uint16_t {
    Data = 0x82,
    DataStream = 0x42,
    StrongReference = 0x22,
    StrongReferenceVector = 0x32,
    StrongReferenceSet = 0x3A,
    WeakReference = 0x02,
};

constexpr char kLittleEndian = 'L';
constexpr int kSectorSize = 512;
constexpr std::uint8_t kFormatVersion = 32;
// The signature of a structured-storage binary AAF file, the class id of its root storage.
const QUuid kAAFFileSignature(0x42464141, 0x000d, 0x4d4f, 0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0xff);
constexpr std::uint16_t kMetaDictionaryPid = 0x0001;
constexpr std::uint16_t kHeaderPid = 0x0002;

// Gives the same bytes on any host, in line with the L that opens each property index.
template <typename T> QByteArray littleEndian(T v)
{
    QByteArray b(sizeof(T), '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Owns one reference to a libgsf output. The destructor closes what an early return left open and
// ignores the result, so the normal paths close explicitly to notice errors.
struct GObject {
    GsfOutput* p = nullptr;
    explicit GObject(GsfOutput* o) : p(o) { }
    ~GObject()
    {
        if (p) {
            if (!gsf_output_is_closed(p))
                gsf_output_close(p);
            g_object_unref(p);
        }
    }
    GObject(const GObject&) = delete;
    GObject& operator=(const GObject&) = delete;
};

} // namespace

// The first three groups are stored little-endian and the last eight bytes as they are:
// 0d010101-0101-0f00 becomes 01 01 01 0d 01 01 00 0f.
QByteArray aafAUID(const QUuid& id)
{
    return id.toRfc4122().isEmpty()
               ? QByteArray(16, '\0')
               : littleEndian<quint32>(id.data1) + littleEndian<quint16>(id.data2) + littleEndian<quint16>(id.data3) +
                     QByteArray(reinterpret_cast<const char*>(id.data4), 8);
}

// UTF-16 little-endian with a two-byte terminator: AAF takes 8 bytes, an empty text 2.
QByteArray aafString(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text)
        bytes += littleEndian<quint16>(c.unicode());
    return bytes + QByteArray(2, '\0');
}

QByteArray aafUInt8(std::uint8_t v)
{
    return QByteArray(1, char(v));
}
QByteArray aafUInt16(std::uint16_t v)
{
    return littleEndian<quint16>(v);
}
QByteArray aafUInt32(std::uint32_t v)
{
    return littleEndian<quint32>(v);
}
QByteArray aafInt64(std::int64_t v)
{
    return littleEndian<qint64>(v);
}
QByteArray aafRational(std::int32_t numerator, std::int32_t denominator)
{
    return littleEndian<qint32>(numerator) + littleEndian<qint32>(denominator);
}

// The property id in hexadecimal keeps names within one object distinct: Mobs with 0x1901 gives
// Mobs-1901. The result is held to 31 characters, the most a compound file allows for a name.
QString aafPropertyStorageName(const QString& name, std::uint16_t pid)
{
    const QString suffix = QStringLiteral("-%1").arg(pid, 0, 16);
    const qsizetype room = 31 - suffix.size();
    if (name.size() <= room)
        return name + suffix;
    // Squeezed: its start, a "-", its end.
    const qsizetype half = room / 2;
    // For a 30-character name and a 5-character suffix, room is 26: 13 characters from the start,
    // the dash, 12 from the end and the suffix make 31.
    return name.left(half) + u'-' + name.right(room - half - 1) + suffix;
}

// One record serves all stored forms, and form decides which of the other fields the writer reads.
struct ZNAAFObject::Property {
    std::uint16_t pid = 0;
    std::uint16_t form = Data;
    QByteArray flat; // data or a weak reference
    QString name; // storage, collection or stream name
    std::uint16_t keyPid = 0;
    std::uint8_t keySize = 16;
    StreamByteOrder byteOrder = StreamByteOrder::Unspecified;
    struct Element {
        QByteArray key;
        // Links an index entry to the element's storage name. It is the position at insertion, so
        // it still holds after the index of a set is sorted.
        std::uint32_t localKey = 0;
        std::unique_ptr<ZNAAFObject> object;
    };
    std::vector<Element> elements;
    StreamWriter stream;
};

ZNAAFObject::ZNAAFObject(QUuid classId) : m_classId(classId)
{
}

ZNAAFObject::~ZNAAFObject() = default;

// Finds or creates, so setting a property again changes its record instead of adding a second one.
// Records keep the order of their first use, which is also their order in the file.
ZNAAFObject::Property& ZNAAFObject::property(std::uint16_t pid)
{
    for (auto& p : m_properties)
        if (p->pid == pid)
            return *p;
    m_properties.push_back(std::make_unique<Property>());
    m_properties.back()->pid = pid;
    return *m_properties.back();
}

void ZNAAFObject::setData(std::uint16_t pid, QByteArray value)
{
    Property& p = property(pid);
    p.form = Data;
    p.flat = std::move(value);
}

void ZNAAFObject::setStrong(std::uint16_t pid, const QString& name, std::unique_ptr<ZNAAFObject> object)
{
    Property& p = property(pid);
    p.form = StrongReference;
    p.name = aafPropertyStorageName(name, pid);
    // A strong reference holds one object, so a second call replaces the first. The writer
    // dereferences it, so it must not be null.
    p.elements.clear();
    p.elements.push_back({{}, 0, std::move(object)});
}

// Leaves the elements alone. With none appended, the writer still produces an index with a count
// of 0.
void ZNAAFObject::declareVector(std::uint16_t pid, const QString& name)
{
    Property& p = property(pid);
    p.form = StrongReferenceVector;
    p.name = aafPropertyStorageName(name, pid);
}

void ZNAAFObject::declareSet(std::uint16_t pid, const QString& name, std::uint16_t keyPid, std::uint8_t keySize)
{
    Property& p = property(pid);
    p.form = StrongReferenceSet;
    p.name = aafPropertyStorageName(name, pid);
    p.keyPid = keyPid;
    p.keySize = keySize;
}

// Appending also declares the vector. The returned reference stays valid while the vector grows,
// because the element holds its object by pointer.
ZNAAFObject& ZNAAFObject::appendToVector(std::uint16_t pid, const QString& name, std::unique_ptr<ZNAAFObject> object)
{
    Property& p = property(pid);
    p.form = StrongReferenceVector;
    p.name = aafPropertyStorageName(name, pid);
    p.elements.push_back({{}, std::uint32_t(p.elements.size()), std::move(object)});
    return *p.elements.back().object;
}

ZNAAFObject& ZNAAFObject::addToSet(std::uint16_t pid, const QString& name, std::uint16_t keyPid, QByteArray key,
                                   std::unique_ptr<ZNAAFObject> object)
{
    Property& p = property(pid);
    p.form = StrongReferenceSet;
    p.name = aafPropertyStorageName(name, pid);
    p.keyPid = keyPid;
    // Has to be read before the key is moved away below. The index stores the size once per set,
    // so the keys of one set must have the same length.
    p.keySize = std::uint8_t(key.size());
    p.elements.push_back({std::move(key), std::uint32_t(p.elements.size()), std::move(object)});
    return *p.elements.back().object;
}

void ZNAAFObject::setWeak(std::uint16_t pid, std::uint16_t tag, std::uint16_t keyPid, QByteArray key)
{
    Property& p = property(pid);
    p.form = WeakReference;
    // The tag and the key's property id say where to look, the key says which element. With a
    // 16-byte key the value has 2 + 2 + 1 + 16 = 21 bytes.
    p.flat = aafUInt16(tag) + aafUInt16(keyPid) + aafUInt8(std::uint8_t(key.size())) + key;
}

// The callback runs only while the file is written, so whatever it refers to must last until then.
void ZNAAFObject::setStream(std::uint16_t pid, const QString& name, StreamByteOrder order, StreamWriter writer)
{
    Property& p = property(pid);
    p.form = DataStream;
    p.byteOrder = order;
    p.name = aafPropertyStorageName(name, pid);
    p.stream = std::move(writer);
}

namespace {

// Walks the tree depth first, writing an object's properties before its children. The first
// failure sets error and ends the walk through the false return values.
class StorageWriter {
public:
    QString error;

    bool writeStream(GsfOutfile* storage, const QString& name, const QByteArray& bytes)
    {
        GObject stream(gsf_outfile_new_child(storage, name.toUtf8().constData(), FALSE));
        if (!stream.p || (!bytes.isEmpty() && !gsf_output_write(stream.p, gsize(bytes.size()),
                                                                reinterpret_cast<const guint8*>(bytes.constData()))))
            return fail(stream.p, name);
        return close(stream.p, name);
    }

    bool writeObject(GsfOutfile* storage, const ZNAAFObject& object)
    {
        const QByteArray clsid = aafAUID(object.classId());
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(storage), reinterpret_cast<const guint8*>(clsid.constData()));
        // The index takes 4 bytes plus 6 per property. The values follow in the same order without
        // separators, so a reader finds one by adding up the sizes before it.
        QByteArray index = QByteArray(1, kLittleEndian) + aafUInt8(kFormatVersion) +
                           aafUInt16(std::uint16_t(object.properties().size()));
        QByteArray values;
        for (const auto& p : object.properties()) {
            QByteArray value;
            switch (p->form) {
            case Data:
            case WeakReference:
                value = p->flat;
                break;
            case DataStream:
                value = QByteArray(1, char(p->byteOrder)) + aafString(p->name);
                break;
            default:
                // Owning references store the name under which the second loop writes the child
                // storage or the collection's index.
                value = aafString(p->name);
            }
            // The size field has 16 bits; a longer value would have its size cut and misplace the
            // values after it.
            if (value.size() > 0xffff) {
                error = QStringLiteral("A value of %1 bytes does not fit an AAF property.").arg(value.size());
                return false;
            }
            index += aafUInt16(p->pid) + aafUInt16(p->form) + aafUInt16(std::uint16_t(value.size()));
            values += value;
        }
        if (!writeStream(storage, QStringLiteral("properties"), index + values))
            return false;
        // Writes the storages and streams that the values above have named. Plain data and weak
        // references are already complete.
        for (const auto& p : object.properties()) {
            switch (p->form) {
            case StrongReference:
                if (!writeChild(storage, p->name, *p->elements.front().object))
                    return false;
                break;
            case StrongReferenceVector:
            case StrongReferenceSet:
                if (!writeCollection(storage, *p))
                    return false;
                break;
            case DataStream:
                if (!writeDataStream(storage, *p))
                    return false;
                break;
            default:
                break;
            }
        }
        return true;
    }

private:
    bool fail(GsfOutput* output, const QString& what)
    {
        const GError* e = output ? gsf_output_error(output) : nullptr;
        error = QStringLiteral("%1 cannot be written: %2")
                    .arg(what, e ? QString::fromUtf8(e->message) : QStringLiteral("no room in the file"));
        return false;
    }
    bool close(GsfOutput* output, const QString& what) { return gsf_output_close(output) || fail(output, what); }

    bool writeChild(GsfOutfile* storage, const QString& name, const ZNAAFObject& object)
    {
        GObject child(gsf_outfile_new_child(storage, name.toUtf8().constData(), TRUE));
        if (!child.p)
            return fail(nullptr, name);
        // The child is closed only when its whole subtree is written, and before its next sibling
        // is opened.
        return writeObject(GSF_OUTFILE(child.p), object) && close(child.p, name);
    }

    bool writeCollection(GsfOutfile* storage, const ZNAAFObject::Property& p)
    {
        const auto count = std::uint32_t(p.elements.size());
        // The count appears twice: as the number of elements and as the first unused local key,
        // since keys run from 0 to count - 1.
        QByteArray index = aafUInt32(count) + aafUInt32(count) + aafUInt32(0xffffffff);
        if (p.form == StrongReferenceSet) {
            index += aafUInt16(p.keyPid) + aafUInt8(p.keySize);
            // By increasing key.
            std::vector<const ZNAAFObject::Property::Element*> sorted;
            // Sorting pointers orders the index alone; the storages below are still written in
            // insertion order.
            for (const auto& e : p.elements)
                sorted.push_back(&e);
            std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->key < b->key; });
            // Each element is held by its set alone: a reference count of 1, which readers check.
            for (const auto* e : sorted)
                index += aafUInt32(e->localKey) + aafUInt32(1) + e->key;
        } else {
            for (const auto& e : p.elements)
                index += aafUInt32(e.localKey);
        }
        if (!writeStream(storage, p.name + QStringLiteral(" index"), index))
            return false;
        // The storage name repeats the local key in hexadecimal: key 10 in Mobs-1901 gives
        // Mobs-1901{a}.
        for (const auto& e : p.elements)
            if (!writeChild(storage, QStringLiteral("%1{%2}").arg(p.name).arg(e.localKey, 0, 16), *e.object))
                return false;
        return true;
    }

    bool writeDataStream(GsfOutfile* storage, const ZNAAFObject::Property& p)
    {
        GObject stream(gsf_outfile_new_child(storage, p.name.toUtf8().constData(), FALSE));
        if (!stream.p)
            return fail(nullptr, p.name);
        // The callback returns false both when writing fails and when its source cannot be read.
        // This flag tells the two apart, and once it is false no further block is written.
        bool written = true;
        const bool complete = p.stream([&](const char* data, qint64 size) {
            written = written && gsf_output_write(stream.p, gsize(size), reinterpret_cast<const guint8*>(data));
            return written;
        });
        if (!written)
            return fail(stream.p, p.name);
        if (!complete) {
            error = QStringLiteral("The essence of %1 cannot be read.").arg(p.name);
            return false;
        }
        return close(stream.p, p.name);
    }
};

} // namespace

// Writes straight to path and can leave an unfinished file there on failure, which the caller has
// to remove.
bool writeAAFStructuredStorage(const QString& path, std::unique_ptr<ZNAAFObject> metaDictionary,
                               std::unique_ptr<ZNAAFObject> header,
                               const std::vector<std::vector<std::uint16_t>>& referencedProperties, QString* error)
{
    GError* gerror = nullptr;
    // Declared before root, so that on each return root is released first, while the output it
    // writes to still exists.
    GObject sink(gsf_output_stdio_new(QFile::encodeName(path).constData(), &gerror));
    if (!sink.p) {
        if (error)
            *error = QStringLiteral("%1 cannot be created: %2")
                         .arg(path, gerror ? QString::fromUtf8(gerror->message) : QString());
        if (gerror)
            g_error_free(gerror);
        return false;
    }
    // 512-byte sectors: libgsf's 4096-byte sectors give files that no reader (libgsf's own
    // included) opens once a stream is past the small-stream size.
    GObject root(GSF_OUTPUT(gsf_outfile_msole_new_full(sink.p, kSectorSize, 64)));
    ZNAAFObject rootObject(kAAFFileSignature);
    rootObject.setStrong(kMetaDictionaryPid, QStringLiteral("MetaDictionary"), std::move(metaDictionary));
    rootObject.setStrong(kHeaderPid, QStringLiteral("Header"), std::move(header));
    // The table holds the byte order, the number of paths, the number of ids and then the paths,
    // each ended by a 0 that counts as an id. Two paths of three ids give a count of 8 and 1 + 2 +
    // 4 + 16 = 23 bytes.
    QByteArray table = QByteArray(1, kLittleEndian) + aafUInt16(std::uint16_t(referencedProperties.size()));
    QByteArray paths;
    std::uint32_t pids = 0;
    for (const auto& propertyPath : referencedProperties) {
        for (const std::uint16_t pid : propertyPath)
            paths += aafUInt16(pid);
        paths += aafUInt16(0);
        pids += std::uint32_t(propertyPath.size() + 1);
    }
    table += aafUInt32(pids) + paths;
    StorageWriter writer;
    // The root can be closed only when the streams are in, and the sink only after the root, which
    // still writes to it while closing. The sink may be closed by then, hence the test.
    const bool ok = root.p && writer.writeObject(GSF_OUTFILE(root.p), rootObject) &&
                    writer.writeStream(GSF_OUTFILE(root.p), QStringLiteral("referenced properties"), table) &&
                    gsf_output_close(root.p) && (gsf_output_is_closed(sink.p) || gsf_output_close(sink.p));
    if (!ok) {
        // The writer has no text of its own when the root could not be made or one of the final
        // closes failed.
        if (error)
            *error = writer.error.isEmpty() ? QStringLiteral("%1 cannot be written.").arg(path) : writer.error;
        return false;
    }
    // The last sector is left short; readers expect whole sectors.
    QFile file(path);
    // Needs the closed sink's final size. With 1300 bytes the tail is 276, and 236 zero bytes
    // bring the file to 1536, three sectors; a multiple of 512 is left as it is.
    const qint64 tail = file.size() % kSectorSize;
    if (tail != 0 && (!file.open(QIODevice::Append) ||
                      file.write(QByteArray(kSectorSize - tail, '\0')) != kSectorSize - tail || !file.flush())) {
        if (error)
            *error = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace zn
