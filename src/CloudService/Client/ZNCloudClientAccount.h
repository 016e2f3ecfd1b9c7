#pragma once

#include "VideoOverlays/ZNVideoOverlayServices.h"

#include <QPointer>

namespace zn {

class ZNCloudClient;

// The client's session as the overlays, the media tab's watermark and the picture's watermark
// ask it (kZNOverlayCloudAccount): logged in and the user's name, and the client as the sender of
// its log-in notification. Once the client has gone nobody is logged in.
class ZNCloudClientAccount final : public ZNOverlayCloudAccount {
public:
    explicit ZNCloudClientAccount(ZNCloudClient* client);
    bool isLoggedIn() const override;
    QString userName() const override;
    const void* notificationSender() const override;

private:
    QPointer<ZNCloudClient> m_client;
};

} // namespace zn
