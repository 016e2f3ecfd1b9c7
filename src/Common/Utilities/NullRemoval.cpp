#include "Common/Utilities/NullRemoval.h"

namespace zn {

namespace {

QJsonValue cleaned(const QJsonValue& value)
{
    if (value.isObject())
        return nullRemovedDictionary(value.toObject());
    if (value.isArray())
        return nullRemovedArray(value.toArray());
    return value;
}

bool isNull(const QVariant& value)
{
    return value.typeId() == QMetaType::Nullptr;
}

QVariant cleaned(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return nullRemovedDictionary(value.toMap());
    if (value.typeId() == QMetaType::QVariantList)
        return nullRemovedArray(value.toList());
    return value;
}

} // namespace

QJsonObject nullRemovedDictionary(const QJsonObject& dictionary)
{
    QJsonObject result;
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        if (!it.value().isNull())
            result.insert(it.key(), cleaned(it.value()));
    }
    return result;
}

QJsonArray nullRemovedArray(const QJsonArray& array)
{
    QJsonArray result;
    for (const QJsonValue& value : array) {
        if (!value.isNull())
            result.append(cleaned(value));
    }
    return result;
}

QVariantMap nullRemovedDictionary(const QVariantMap& dictionary)
{
    QVariantMap result;
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        if (!isNull(it.value()))
            result.insert(it.key(), cleaned(it.value()));
    }
    return result;
}

QVariantList nullRemovedArray(const QVariantList& array)
{
    QVariantList result;
    for (const QVariant& value : array) {
        if (!isNull(value))
            result.append(cleaned(value));
    }
    return result;
}

} // namespace zn
