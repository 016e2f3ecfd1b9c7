/*
 * Drives the live feed half of the media tab, and the watermark drawn over its preview, against
 * fake capture devices and a hand-moved clock. The fixture wires a feed manager into the settings
 * controller, shows the sheet and counts the asset change notifications sent in the document's
 * name. The tests then toggle the feed, change devices or lend the preview to another view, and
 * advance the clock to let the delayed updates run. The watermark test needs no fixture: it sets
 * user defaults, renders the view into an image and measures where the pixels landed.
 */
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Playback/LiveFeed/ZNMediaInputDeviceConfigWindowController.h"
#include "ProjectFixture.h"
#include "ProjectSettingsWindow/ZNLiveFeedDeviceNameDisplayView.h"
#include "ProjectSettingsWindow/ZNMediaManagementViewController.h"
#include "ProjectSettingsWindow/ZNMediaPreviewWatermarkView.h"
#include "ProjectSettingsWindow/ZNProjectSettingsController.h"
#include "ProjectSettingsWindow/ZNProjectSettingsWindowController.h"
#include "Support/FakeCapture.h"
#include "Support/TestUtil.h"
#include "VideoOverlays/ZNVideoOverlayServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The defaults the watermark test writes. They live in the shared standard store, so whatever sets
// them has to remove them again or later tests start with a watermark.
const QStringList kWatermarkKeys{QStringLiteral("zn_wtmk_show"), QStringLiteral("zn_wm_lasttext"),
                                 QStringLiteral("zn_wm_size"),   QStringLiteral("zn_wm_color"),
                                 QStringLiteral("zn_wm_trans"),  QStringLiteral("zn_wm_lati"),
                                 QStringLiteral("zn_wm_alt"),    QStringLiteral("zn_wtmk_font")};

// The media tab of a shown settings sheet whose document has a live feed of fake devices.
class LiveFeedTab : public ::testing::Test {
protected:
    // The order matters: the manager must have scanned before a device index can be chosen, and
    // the feed must be attached before the sheet is shown.
    void SetUp() override
    {
        auto made = std::make_unique<FakeCaptureBackend>();
        // The manager takes ownership in the next line; this raw pointer stays behind so that
        // tests can break or add devices.
        backend = made.get();
        manager = std::make_unique<ZNLiveFeedManager>(std::move(made));
        clock.advance(clockDuration(0.25)); // the manager's first scan
        manager->setIndexOfSelectedVideoInputDevice(1);
        manager->setIndexOfSelectedAudioInputDevice(1);
        // The two lambdas stand in for the document's setting, so a test can both preset usingFeed
        // and see what the check box wrote.
        controller.setLiveFeed({manager.get(), [this] { return usingFeed; }, [this](bool on) { usingFeed = on; }});
        // Filtered by the address of sender, the same one the controller was given, so
        // notifications from other documents are not counted.
        observer = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification), &sender,
            [this](const Notification&) { ++assetChanges; }));
        documentWindow.show();
        controller.showProjectSettingsSheet();
        tab = controller.windowController()->mediaManagementViewController();
        clock.advance(clockDuration(0.15)); // the first update after the tab got its document
        // Drops whatever the set-up itself caused, so each test counts from zero.
        assetChanges = 0;
    }
    void TearDown() override
    {
        for (const char* key : {"video_capture_dev_uid", "audeo_capture_dev_uid"})
            UserDefaults::standard().removeObject(QLatin1String(key));
        for (const QString& key : kWatermarkKeys)
            UserDefaults::standard().removeObject(key);
    }
    // The unchecked cast holds because the manager was built on the fake backend. With no session
    // it gives null, which callers must test for.
    FakeSession* session() const { return static_cast<FakeSession*>(manager->session()); }

    // Members are destroyed from the bottom up: the controller goes before the sender, window,
    // project and manager it points to, and the clock outlives the scope that installs it.
    ManualClock clock;
    ScopedClock useClock{clock};
    FakeCaptureBackend* backend = nullptr;
    std::unique_ptr<ZNLiveFeedManager> manager;
    bool usingFeed = false;
    int assetChanges = 0;
    ScopedObserver observer;
    ProjectFixture f;
    QWidget documentWindow;
    int sender = 0;
    ZNProjectSettingsController controller{&f.context, &documentWindow, &sender};
    ZNMediaManagementViewController* tab = nullptr;
};

// Each toggle restarts or joins one pending update, so three toggles at the same instant give one
// notification. It is still absent after 0.1 s and there by 0.25 s.
TEST_F(LiveFeedTab, TogglesWithinTheDelayUpdateOnceAndNamesFollowTheSession)
{
    EXPECT_EQ(manager->currentPreviewLayerHolderView(), tab->capturePreviewView());
    // The feed starts off, so each of the three values is a real change of the box, and the last
    // leaves it on.
    for (bool on : {true, false, true})
        tab->liveFeedCheckBox()->setChecked(on);
    EXPECT_TRUE(usingFeed);
    clock.advance(clockDuration(0.1));
    EXPECT_EQ(assetChanges, 0);
    clock.advance(clockDuration(0.15));
    EXPECT_EQ(assetChanges, 1);
    ASSERT_NE(session(), nullptr);
    EXPECT_TRUE(session()->running);
    EXPECT_EQ(session()->view, tab->capturePreviewView());
    // The session started, so the chosen devices replaced the placeholders.
    EXPECT_EQ(tab->deviceNameView()->videoDeviceName(), QStringLiteral("Studio camera"));
    EXPECT_EQ(tab->deviceNameView()->audioDeviceName(), QStringLiteral("Booth microphone"));

    tab->liveFeedCheckBox()->setChecked(false);
    clock.advance(clockDuration(0.25));
    EXPECT_FALSE(session()->running);
    EXPECT_EQ(assetChanges, 2);
}

// Names come from the running session, not from the chosen indexes: SetUp chose both devices, yet
// one broken camera leaves the microphone's placeholder in place too.
TEST_F(LiveFeedTab, PlaceholdersShowUntilTheSessionStarts)
{
    backend->broken = QStringLiteral("cam-1"); // the camera cannot be opened: no session starts
    usingFeed = true;
    tab->updateLiveFeedPreviewView();
    EXPECT_EQ(tab->deviceNameView()->videoDeviceName(), QStringLiteral("No media Input (Use default)"));
    EXPECT_EQ(tab->deviceNameView()->audioDeviceName(), QStringLiteral("No audio Input (Use default)"));
}

// The tab reacts to a device change only while its own view holds the preview. Otherwise it would
// pull the picture away from whoever borrowed it.
TEST_F(LiveFeedTab, ADeviceChangeWhileAnotherViewHostsThePreviewLeavesTheTabAlone)
{
    QWidget elsewhere;
    manager->setCurrentPreviewLayerHolderView(&elsewhere);
    backend->cameras.push_back({QStringLiteral("cam-2"), QStringLiteral("Second camera"), QSizeF(1280, 720)});
    backend->changed();
    // Long enough for both the manager's handling of the change and the tab's delayed update, so a
    // count of zero means ignored, not late.
    clock.advance(clockDuration(0.3));
    EXPECT_EQ(assetChanges, 0);
    EXPECT_EQ(manager->currentPreviewLayerHolderView(), &elsewhere);

    manager->setCurrentPreviewLayerHolderView(tab->capturePreviewView());
    backend->changed();
    clock.advance(clockDuration(0.3));
    EXPECT_EQ(assetChanges, 1);
}

// The sheet takes the preview over when constructed and hands it back in closeSheet, with the
// session running throughout; closing the settings is what stops it.
TEST_F(LiveFeedTab, TheDeviceSheetBorrowsThePreviewAndClosingTheSettingsStopsIt)
{
    usingFeed = true;
    tab->updateLiveFeedPreviewView();
    {
        ZNMediaInputDeviceConfigWindowController sheet(*manager, tab->window());
        EXPECT_EQ(manager->currentPreviewLayerHolderView(), sheet.previewView());
        EXPECT_EQ(sheet.videoInputButton()->currentText(), QStringLiteral("Studio camera"));
        EXPECT_EQ(session()->view, sheet.previewView());
        sheet.closeSheet();
        EXPECT_EQ(manager->currentPreviewLayerHolderView(), tab->capturePreviewView());
    }
    EXPECT_TRUE(session()->running);
    controller.windowController()->closeSheet();
    EXPECT_FALSE(session()->running);
}

// The watermark view's pixels that are not transparent.
QRect drawnArea(ZNMediaPreviewWatermarkView& view)
{
    // A fixed size turns the view's relative places into known pixels: half across is x 200, a
    // quarter down is y 50.
    view.resize(400, 200);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without DrawWindowBackground in the flags the widget's background is not painted, so the
    // opaque pixels left are those the view draws itself.
    view.render(&image, {}, {}, QWidget::DrawChildren);
    // Starts null, and uniting a null rectangle with a pixel gives that pixel, so a null result
    // means nothing was drawn.
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                area |= QRect(x, y, 1, 1);
    return area;
}

// An account that is logged in under a fixed name, the counterpart of ZNLoggedOutCloudAccount in
// the test below.
class LoggedInCloud final : public ZNOverlayCloudAccount {
public:
    bool isLoggedIn() const override { return true; }
    QString userName() const override { return QStringLiteral("Alex"); }
    const void* notificationSender() const override { return this; }
};

TEST(MediaPreviewWatermark, TextIsCentredOnItsPlaceAndTheCloudNameOnlyWhileLoggedIn)
{
    UserDefaults& defaults = UserDefaults::standard();
    const ZNLoggedOutCloudAccount loggedOut;
    const LoggedInCloud loggedIn;
    // With the text switched off, the account name is the one thing left that could be drawn.
    defaults.setBool(QStringLiteral("zn_wtmk_show"), false);
    {
        ZNMediaPreviewWatermarkView view(defaults, loggedOut);
        EXPECT_TRUE(drawnArea(view).isNull());
    }
    {
        // The name alone, centred across, a quarter of the height down.
        ZNMediaPreviewWatermarkView view(defaults, loggedIn);
        const QRect area = drawnArea(view);
        ASSERT_FALSE(area.isNull());
        EXPECT_NEAR(area.center().x(), 200, 3);
        EXPECT_NEAR(area.center().y(), 50, 4);
        EXPECT_LE(area.height(), 20); // 0.075 of 200
    }
    // The centre alone could not tell the axes apart. The second pair does: 0.25 across is x 100,
    // and 0.75 down is y 150.
    for (auto [lati, alt] : {std::pair{0.5, 0.5}, std::pair{0.25, 0.75}}) {
        defaults.setBool(QStringLiteral("zn_wtmk_show"), true);
        defaults.setString(QStringLiteral("zn_wm_lasttext"), QStringLiteral("CONFIDENTIAL"));
        defaults.setDouble(QStringLiteral("zn_wm_size"), 0.1);
        defaults.setString(QStringLiteral("zn_wm_color"), QStringLiteral("ff0000"));
        defaults.setDouble(QStringLiteral("zn_wm_trans"), 0.0);
        defaults.setDouble(QStringLiteral("zn_wm_lati"), lati);
        defaults.setDouble(QStringLiteral("zn_wm_alt"), alt);
        defaults.setString(QStringLiteral("zn_wtmk_font"), QStringLiteral("No Such Font Family"));
        ZNMediaPreviewWatermarkView view(defaults, loggedOut);
        const QRect area = drawnArea(view);
        ASSERT_FALSE(area.isNull());
        EXPECT_NEAR(area.center().x(), lati * 400, 4) << lati;
        EXPECT_NEAR(area.center().y(), alt * 200, 4) << alt;
        EXPECT_TRUE(view.watermarkFont(20).bold()); // the unknown family fell back
    }
    // A plain TEST has no TearDown to do this.
    for (const QString& key : kWatermarkKeys)
        defaults.removeObject(key);
}

} // namespace
} // namespace zn::test
