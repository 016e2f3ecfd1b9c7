#pragma once

#include <QString>

namespace zn {

// Who is logged in to the cloud service, as the picture's name watermark asks it.
class ZNCloudUserSource {
public:
    virtual ~ZNCloudUserSource() = default;
    virtual bool loggedIn() const = 0;
    virtual QString user() const = 0;
};

// Until there is a cloud client nobody is logged in.
class ZNLoggedOutCloudUserSource final : public ZNCloudUserSource {
public:
    bool loggedIn() const override { return false; }
    QString user() const override { return {}; }
};

} // namespace zn
