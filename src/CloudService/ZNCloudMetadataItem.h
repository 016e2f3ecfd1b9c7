#pragma once

#include <QString>

namespace zn {

class ZNProject;

// The metadata asked for before a project's first upload: its name on the cloud service.
struct ZNCloudMetadataItem {
    QString name;

    static ZNCloudMetadataItem metadataFromProject(const ZNProject& project);
    void fillFromProject(const ZNProject& project);
    void fillMetadataToProject(ZNProject& project) const;
};

} // namespace zn
