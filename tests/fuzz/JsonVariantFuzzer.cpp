// JSON as project-data files and snapshots carry it, read into variants for the import. Whatever
// is read holds no null at any depth and only the kinds the import expects; every document Qt's
// reader takes is taken, and one it takes without a null must read the same.

#include "Common/Utilities/JsonVariantReader.h"
#include "FuzzSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantList>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>

namespace {

// Answers whether the variant holds a null somewhere; checks the kinds on the way.
bool holdsNull(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QVariantMap:
        for (const QVariant& member : *static_cast<const QVariantMap*>(v.constData()))
            if (holdsNull(member))
                return true;
        return false;
    case QMetaType::QVariantList:
        for (const QVariant& item : *static_cast<const QVariantList*>(v.constData()))
            if (holdsNull(item))
                return true;
        return false;
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return false;
    default:
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto read = zn::JsonVariantReader::parse(bytes);
    const QJsonDocument qt = QJsonDocument::fromJson(bytes.toByteArray());
    // Every document Qt's reader takes is taken.
    ZN_FUZZ_CHECK(read || qt.isNull());
    if (read) {
        const QVariant& value = read.value();
        ZN_FUZZ_CHECK(value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList);
        ZN_FUZZ_CHECK(!holdsNull(value));
        const QVariant theirs =
            qt.isObject() ? QVariant(qt.object().toVariantMap()) : QVariant(qt.array().toVariantList());
        if (!qt.isNull() && !holdsNull(theirs))
            ZN_FUZZ_CHECK(theirs == value);
    } else {
        ZN_FUZZ_CHECK(!read.error().message.isEmpty());
    }
    return 0;
}
