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

// Answers whether a null was removed somewhere inside value, which then holds the cleaned copy.
bool cleanedInPlace(QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap& map = *static_cast<const QVariantMap*>(value.constData());
        QVariantMap cleanedMap = nullRemovedDictionary(map);
        if (cleanedMap.isSharedWith(map))
            return false;
        value = cleanedMap;
        return true;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList& list = *static_cast<const QVariantList*>(value.constData());
        QVariantList cleanedList = nullRemovedArray(list);
        if (cleanedList.isSharedWith(list))
            return false;
        value = cleanedList;
        return true;
    }
    return false;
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

// A whole project reads in without a single null: what holds none is answered as it is, shared,
// and only the containers on the way to a null are copied.
QVariantMap nullRemovedDictionary(const QVariantMap& dictionary)
{
    QVariantMap result = dictionary;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (isNull(it.value())) {
            result.remove(it.key());
            continue;
        }
        QVariant value = it.value();
        if (cleanedInPlace(value))
            result.insert(it.key(), value);
    }
    return result;
}

QVariantList nullRemovedArray(const QVariantList& array)
{
    QVariantList result;
    qsizetype kept = 0; // items before this one that are kept unchanged, not yet in result
    bool changed = false;
    for (qsizetype i = 0; i < array.size(); ++i) {
        QVariant value = array.at(i);
        const bool dropped = isNull(value);
        const bool cleaned = !dropped && cleanedInPlace(value);
        if (!dropped && !cleaned) {
            if (changed)
                result.append(value);
            else
                ++kept;
            continue;
        }
        if (!changed) {
            changed = true;
            result.reserve(array.size());
            result.append(array.mid(0, kept));
        }
        if (cleaned)
            result.append(value);
    }
    return changed ? result : array;
}
} // namespace zn
