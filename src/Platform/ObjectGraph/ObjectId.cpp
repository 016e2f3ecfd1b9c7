/*
 * Turns object ids into URI text and back, refusing text that lacks the scheme or any of the three
 * parts.
 */
#include "Platform/ObjectGraph/ObjectId.h"

#include <QStringList>

namespace zn {

namespace {
const QString kScheme = QStringLiteral("x-zarnel-object://");
}

QString ObjectId::uriRepresentation() const
{
    return kScheme + storeUUID + QLatin1Char('/') + entityName + QStringLiteral("/p") + QString::number(number);
}

std::optional<ObjectId> ObjectId::fromURI(const QString& uri)
{
    if (!uri.startsWith(kScheme))
        return std::nullopt;
    const QStringList parts = uri.mid(kScheme.size()).split(QLatin1Char('/'));
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || !parts[2].startsWith(QLatin1Char('p')))
        return std::nullopt;
    bool ok = false;
    const qint64 number = parts[2].mid(1).toLongLong(&ok);
    // Text ending in p12 gives 12. Zero and below are refused because isNull() takes them for no
    // id.
    if (!ok || number <= 0)
        return std::nullopt;
    return ObjectId{parts[0], parts[1], number};
}

} // namespace zn
