// The cloud session as the rest of the application sees it: the video overlays' name watermark,
// the media tab's watermark preview and the picture's watermark ask the client the cloud service
// provides, logged in and out through the loopback service.

#include "CloudService/Client/ZNCloudClient.h"
#include "CloudService/Windows/ZNCloudServiceShell.h"
#include "Models/ZNProjectModel.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/Secrets/SecretStore.h"
#include "Platform/UserDefaults.h"
#include "ProjectSettingsWindow/ZNMediaPreviewWatermarkView.h"
#include "ProjectSettingsWindow/ZNProjectSettingsController.h"
#include "Support/CloudMockService.h"
#include "Support/TestUtil.h"
#include "VideoOverlays/ZNVideoOverlayController.h"
#include "VideoWindow/GLRenderers/ZNOpenGLVideoWindowSceneRenderer.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace zn::test {
namespace {

bool drawsSomething(ZNMediaPreviewWatermarkView& view)
{
    view.resize(400, 200);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, {}, {}, QWidget::DrawChildren);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

TEST(CloudSessionElsewhere, OverlaysTheMediaTabAndThePictureShowTheLoggedInUserOnly)
{
    installScriptedAlerts();
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
    defaults.setBool(QStringLiteral("zn_wtmk_show"), false); // the user's own text off: the name alone
    CloudMockService service;
    service.addUser("ann", {"pw-ann", "u-ann", "Ann", "Lee"});
    ASSERT_TRUE(service.start());
    defaults.setString(QString::fromLatin1(kZNCloudDevApiRootKey), service.root());

    // Made as the application makes them: none is handed a session.
    ZNVideoOverlayController overlays(&defaults);
    overlays.setupLayers();
    ObjectContext context(ZNProjectModel::sharedModel());
    ZNProjectSettingsController settings(&context, nullptr, nullptr);
    ZNOpenGLVideoWindowSceneRenderer picture;
    EXPECT_FALSE(picture.cloudUserSource()->loggedIn()) << "no cloud service yet";

    std::optional<ZNCloudServiceShell> shell;
    shell.emplace(defaults, std::make_unique<MemorySecretStore>(), [](const QString&) {});
    ZNCloudClient& client = shell->client();
    client.setTrustedCertificates(service.server().trustedCertificates());
    EXPECT_TRUE(overlays.cloudUsernameLayer()->isHidden());
    {
        ZNMediaPreviewWatermarkView preview(defaults, settings.cloudAccount());
        EXPECT_FALSE(drawsSomething(preview));
    }

    bool answered = false;
    client.logIn(QStringLiteral("ann"), QStringLiteral("pw-ann"), [&](const ZNCloudResponse&) { answered = true; });
    ASSERT_TRUE(runUntil([&] { return answered; }, 60000));
    ASSERT_TRUE(client.loggedIn());
    drainEvents();
    EXPECT_FALSE(overlays.cloudUsernameLayer()->isHidden()) << "the log-in notice reached the overlays";
    EXPECT_EQ(overlays.cloudUsernameLayer()->string().text, QStringLiteral("ann"));
    EXPECT_TRUE(settings.cloudAccount().isLoggedIn());
    EXPECT_EQ(settings.cloudAccount().userName(), QStringLiteral("ann"));
    {
        ZNMediaPreviewWatermarkView preview(defaults, settings.cloudAccount());
        EXPECT_TRUE(drawsSomething(preview));
    }
    EXPECT_TRUE(picture.cloudUserSource()->loggedIn());
    EXPECT_EQ(picture.cloudUserSource()->user(), QStringLiteral("ann"));

    answered = false;
    client.logOut([&](const ZNCloudResponse&) { answered = true; });
    ASSERT_TRUE(runUntil([&] { return !client.loggedIn(); }, 60000));
    drainEvents();
    EXPECT_TRUE(overlays.cloudUsernameLayer()->isHidden());
    EXPECT_FALSE(settings.cloudAccount().isLoggedIn());
    EXPECT_FALSE(picture.cloudUserSource()->loggedIn());

    // The service gone (the application ending): logged out, nothing left pointing at it.
    shell.reset();
    EXPECT_FALSE(settings.cloudAccount().isLoggedIn());
    EXPECT_FALSE(picture.cloudUserSource()->loggedIn());
}

} // namespace
} // namespace zn::test
