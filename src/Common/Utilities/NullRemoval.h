#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QVariantList>
#include <QVariantMap>

namespace zn {

// Copies without JSON null values, at every depth of nested lists and dictionaries.
QJsonObject nullRemovedDictionary(const QJsonObject& dictionary);
QJsonArray nullRemovedArray(const QJsonArray& array);
// The same for JSON read into variants, where null is a QVariant holding std::nullptr_t.
QVariantMap nullRemovedDictionary(const QVariantMap& dictionary);
QVariantList nullRemovedArray(const QVariantList& array);

} // namespace zn
