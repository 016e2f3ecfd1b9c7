#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zn {

// An AUID as AAF files store it: a GUID with its first three fields little-endian.
QByteArray aafAUID(const QUuid& id);
// A UTF-16LE text ending in a 0 character.
QByteArray aafString(const QString& text);
QByteArray aafUInt8(std::uint8_t v);
QByteArray aafUInt16(std::uint16_t v);
QByteArray aafUInt32(std::uint32_t v);
QByteArray aafInt64(std::int64_t v);
QByteArray aafRational(std::int32_t numerator, std::int32_t denominator);

// One object of an AAF file in structured storage: a storage whose class id is the object's
// class, a "properties" stream of its simple values and the names of what it holds, and a
// storage or stream for each object, collection or data stream it holds.
class ZNAAFObject {
public:
    // Writes a data stream's bytes; false when they cannot be had.
    using StreamWriter = std::function<bool(const std::function<bool(const char*, qint64)>& write)>;

    explicit ZNAAFObject(QUuid classId);
    ~ZNAAFObject();
    ZNAAFObject(const ZNAAFObject&) = delete;
    ZNAAFObject& operator=(const ZNAAFObject&) = delete;

    const QUuid& classId() const { return m_classId; }

    void setData(std::uint16_t pid, QByteArray value);
    void setStrong(std::uint16_t pid, const QString& name, std::unique_ptr<ZNAAFObject> object);
    // A vector that may stay empty.
    void declareVector(std::uint16_t pid, const QString& name);
    // A set that may stay empty, searched by its elements' keyPid values of keySize bytes.
    void declareSet(std::uint16_t pid, const QString& name, std::uint16_t keyPid, std::uint8_t keySize);
    // Elements keep their order.
    ZNAAFObject& appendToVector(std::uint16_t pid, const QString& name, std::unique_ptr<ZNAAFObject> object);
    // key: the value of the element's property keyPid, which the set is searched by.
    ZNAAFObject& addToSet(std::uint16_t pid, const QString& name, std::uint16_t keyPid, QByteArray key,
                          std::unique_ptr<ZNAAFObject> object);
    // A reference by key into the set that path tag of the file's referenced-properties table names.
    void setWeak(std::uint16_t pid, std::uint16_t tag, std::uint16_t keyPid, QByteArray key);
    // The byte order of the stream's values as readers should take them.
    enum class StreamByteOrder : char { Little = 'L', Big = 'B', Unspecified = 'U' };
    void setStream(std::uint16_t pid, const QString& name, StreamByteOrder order, StreamWriter writer);

    struct Property;
    const std::vector<std::unique_ptr<Property>>& properties() const { return m_properties; }

private:
    Property& property(std::uint16_t pid);

    QUuid m_classId;
    std::vector<std::unique_ptr<Property>> m_properties;
};

// The storage name of a property held by an object: "<name>-<pid in hex>", squeezed to fit the
// 31 characters a compound file allows.
QString aafPropertyStorageName(const QString& name, std::uint16_t pid);

// Writes a whole AAF file: the root storage with the meta dictionary and the header, and the
// table of property paths that weak references name.
// Errors: false with a message.
bool writeAAFStructuredStorage(const QString& path, std::unique_ptr<ZNAAFObject> metaDictionary,
                               std::unique_ptr<ZNAAFObject> header,
                               const std::vector<std::vector<std::uint16_t>>& referencedProperties, QString* error);

} // namespace zn
