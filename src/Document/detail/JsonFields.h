/*
 * Reads values out of parsed JSON by key and checks the stored type before converting, since
 * QVariant would otherwise turn text such as "12" into a number. The scalar readers answer with an
 * empty optional on a mismatch, the list readers with an empty list. integerIn and dateIn build on
 * numberIn and add their own range limits.
 */
#pragma once

// Typed reads of a parsed project-data object: a value of another type is as good as absent.

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <optional>
#include <vector>

namespace zn::detail {

inline std::optional<double> numberIn(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const double d = v.toDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

inline std::optional<qint64> integerIn(const QVariantMap& m, const QString& key)
{
    // The limits lie just inside 2^53, up to which a double holds each integer exactly. A fraction
    // is cut towards zero: 2.9 gives 2.
    const std::optional<double> d = numberIn(m, key);
    if (!d || *d < -9.0e15 || *d > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(*d);
}

inline std::optional<QString> textIn(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    return v.typeId() == QMetaType::QString ? std::optional<QString>(v.toString()) : std::nullopt;
}

// "true only when the key holds true".
inline bool isTrue(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// Unlike isTrue, this tells a stored false from an absent key.
inline std::optional<bool> flagIn(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    return v.typeId() == QMetaType::Bool ? std::optional<bool>(v.toBool()) : std::nullopt;
}

inline QVariantList listIn(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

// Tells an empty list from an absent one, which listIn answers alike.
inline bool isList(const QVariantMap& m, const QString& key)
{
    return m.value(key).typeId() == QMetaType::QVariantList;
}

// The objects of a list; entries of other types are skipped.
inline std::vector<QVariantMap> objectsIn(const QVariantList& list)
{
    std::vector<QVariantMap> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const QVariant& v : list)
        if (v.typeId() == QMetaType::QVariantMap)
            out.push_back(v.toMap());
    return out;
}

inline std::optional<QDateTime> dateIn(const QVariantMap& m, const QString& key)
{
    // Seconds since 1970 in UTC, kept to the millisecond: 1.5 gives 1500 ms. The limit keeps the
    // product far inside qint64.
    const std::optional<double> seconds = numberIn(m, key);
    if (!seconds || std::abs(*seconds) > 1.0e11)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(*seconds * 1000.0)), Qt::UTC);
}

inline QDateTime epoch()
{
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

inline QString text(const std::optional<QString>& v)
{
    return v.value_or(QString());
}

} // namespace zn::detail
