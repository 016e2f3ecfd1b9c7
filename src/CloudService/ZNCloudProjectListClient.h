#pragma once

#include <QString>
#include <QVariantList>

#include <functional>

namespace zn {

// What the project list window needs of the cloud client: the list of the user's projects and
// the download of one of them. Callbacks may come on any thread.
class ZNCloudProjectListClient {
public:
    using Progress = std::function<void(double fraction)>;
    // On failure entries is empty and error says why.
    using ListCompletion = std::function<void(bool success, const QVariantList& entries, const QString& error)>;

    virtual ~ZNCloudProjectListClient() = default;
    virtual void fetchProjectList(Progress progress, ListCompletion completion) = 0;
    virtual void setRemoteUUIDForImport(const QString& remoteUUID) = 0;
    // Closes the open documents (each may ask to save, or refuse), then downloads the project.
    virtual void closeAllDocumentsThenDownload(const QString& remoteUUID) = 0;
    // Stops the download under way, if any: nothing of it is opened or imported afterwards.
    virtual void cancelDownload() = 0;
};

} // namespace zn
