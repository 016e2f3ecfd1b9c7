#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

namespace zn {

// One project the user can reach on the cloud service, from one entry of its project list.
struct ZNCloudProjectItem {
    QString projectName; // never empty: "No Project Name" stands in
    QString teamName; // never empty: "No Team" stands in
    QString cloudProjectUUID;
    QDateTime lastModifiedAt;
    QDateTime createdAt;
    qint64 cloudProjectVersion = 0;
    QString lastModifiedByFirstName;
    QString lastModifiedByLastName;

    // Missing keys give empty texts, version 0 and dates at 1970; "modified" and "created" are
    // seconds since 1970.
    static ZNCloudProjectItem itemWithDictionaryRepresentation(const QVariantMap& entry);
    // Given name, then family name, as people are named in the interface's languages.
    QString localizedLastModifiedByName() const;
    QString description() const;
};

} // namespace zn
