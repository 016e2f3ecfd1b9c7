#pragma once

#include "VideoOverlays/ZNVideoOverlayServices.h"

#include <QString>

namespace zn {

// Who is logged in to the cloud service, as the picture's name watermark asks it.
class ZNCloudUserSource {
public:
    virtual ~ZNCloudUserSource() = default;
    virtual bool loggedIn() const = 0;
    virtual QString user() const = 0;
};

// The session the cloud service provides (kZNOverlayCloudAccount), asked at each use; logged
// out without one.
class ZNProvidedCloudUserSource final : public ZNCloudUserSource {
public:
    bool loggedIn() const override { return providedCloudAccount().isLoggedIn(); }
    QString user() const override { return providedCloudAccount().userName(); }
};

} // namespace zn
