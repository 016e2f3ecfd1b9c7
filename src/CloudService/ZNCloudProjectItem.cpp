/*
 * Reads one entry of the cloud's project list into a plain item and words that item for people.
 * Absent nested dictionaries read as empty ones, so reading has no failure path: placeholders and
 * zero values fill the gaps.
 */
#include "CloudService/ZNCloudProjectItem.h"

#include "CloudService/CloudServiceLog.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

namespace zn {
namespace {

// Fractions of a second are kept as milliseconds: 1.25 becomes 1250. Rounding keeps a product that
// falls just short of a whole millisecond from losing it.
QDateTime dateFromSeconds(const QVariant& value)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround(value.toDouble() * 1000.0), Qt::UTC);
}

} // namespace

ZNCloudProjectItem ZNCloudProjectItem::itemWithDictionaryRepresentation(const QVariantMap& entry)
{
    qCDebug(lcCloudService) << "Single Item Source =" << entry;
    ZNCloudProjectItem item;
    const QVariantMap modifiedBy = entry.value(QStringLiteral("modifiedBy")).toMap();
    item.lastModifiedByFirstName = modifiedBy.value(QStringLiteral("nameFirst")).toString();
    item.lastModifiedByLastName = modifiedBy.value(QStringLiteral("nameLast")).toString();
    const QVariantMap metadata = entry.value(QStringLiteral("metadata")).toMap();
    item.projectName = metadata.value(QStringLiteral("name")).toString().trimmed();
    // Tested after trimming, so a name made of spaces gets the placeholder as well.
    if (item.projectName.isEmpty())
        item.projectName = QCoreApplication::translate("ZNCloudProjectItem", "No Project Name");
    item.cloudProjectVersion = metadata.value(QStringLiteral("remoteVersion")).toLongLong();
    item.cloudProjectUUID = metadata.value(QStringLiteral("cloudUuid")).toString();
    item.teamName = entry.value(QStringLiteral("teamName")).toString();
    if (item.teamName.isEmpty())
        item.teamName = QCoreApplication::translate("ZNCloudProjectItem", "No Team");
    item.lastModifiedAt = dateFromSeconds(entry.value(QStringLiteral("modified")));
    item.createdAt = dateFromSeconds(entry.value(QStringLiteral("created")));
    return item;
}

QString ZNCloudProjectItem::localizedLastModifiedByName() const
{
    QStringList parts;
    for (const QString& part : {lastModifiedByFirstName.trimmed(), lastModifiedByLastName.trimmed()}) {
        // Dropping empty parts before joining leaves no stray space when one name is missing; with
        // both missing the result is empty.
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

QString ZNCloudProjectItem::description() const
{
    // All values go in through one arg call, so a "%2" typed in a project's name is not taken for
    // a placeholder.
    return QStringLiteral("Project '%1' modified by '%2'. Version = %3 (%4, %5)")
        .arg(projectName, localizedLastModifiedByName(), QString::number(cloudProjectVersion),
             createdAt.toString(Qt::ISODate), lastModifiedAt.toString(Qt::ISODate));
}

} // namespace zn
