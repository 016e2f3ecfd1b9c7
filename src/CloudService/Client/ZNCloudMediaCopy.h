#pragma once

#include "TimeLineEditor/Editor/ZNCloudService.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace zn {

class HttpClient;

// A cloud movie copied into a file over verified TLS, without the session's token, continued
// where it broke off when the connection drops (a feature film is gigabytes, and a cut at nine
// tenths should not cost the whole copy again) as long as the service names the very same file.
// Main thread; the handlers are called there.
class ZNCloudMediaCopy final : public ZNRemoteMediaCopy {
public:
    // path must not exist yet; it is made here and left as far as the copy got: after a
    // failure or cancel the caller removes it.
    static std::unique_ptr<ZNCloudMediaCopy> start(HttpClient& http, const QUrl& url, const QString& path,
                                                   ZNRemoteMediaCopyHandlers handlers);
    ~ZNCloudMediaCopy() override;
    void cancel() override;

private:
    ZNCloudMediaCopy() = default;
    class Run;
    std::shared_ptr<Run> m_run;
};

} // namespace zn
