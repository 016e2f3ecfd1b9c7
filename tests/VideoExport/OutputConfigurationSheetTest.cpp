/*
 * Drives the controller of the video output sheet against fake DeckLink cards, a settings file in
 * a temporary folder and a host that records what it is told. The fixture builds the manager on
 * the card API and the settings, then the host on the manager. Tests set the host's method and the
 * stored settings before calling open(), because preparing the sheet already acts on them, and
 * then read results back from the sheet, the host, the manager and the settings.
 */
#include "FakeDeckLink.h"

#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"
#include "VideoExport/DeckLink/ZNVideoOutputDeviceManager.h"
#include "VideoExport/ZNVideoOutputConfigurationWindowController.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Method and latency are plain fields that a test sets beforehand and reads afterwards. The
// manager is held by reference, so a host must be rebuilt whenever its manager is replaced.
class FakeHost final : public ZNVideoOutputConfigurationHost {
public:
    explicit FakeHost(ZNVideoOutputDeviceManager& manager) : devices(manager) { }
    int drawingMethod() const override { return method; }
    void setDrawingMethod(int m) override { method = m; }
    void validateCurrentlySelectedVideoMethod() override
    {
        // Only method 2 depends on a card, so a failed device check turns 2 into 0 and leaves 0
        // and 1 as they are.
        if (method == 2 && !devices.validateCurrentlySelectedDevice())
            method = 0;
    }
    void setVideoLatencyTime(double seconds) override { latency = seconds; }
    ZNVideoOutputDeviceManager& devices;
    int method = 0;
    // No test expects a negative latency, so -1 still being here means that none was set.
    double latency = -1.0;
};

class OutputConfigurationSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZNVideoOutputDeviceManager::setOpenGLAvailableForTesting(true);
        // Beta is added first, yet the sheet is expected to list Alpha before it: in these tests
        // index 0 is Alpha with two modes and index 1 is Beta with one.
        api.addCard("Beta").addMode("PAL", 1000, 25000, 720, 576);
        FakeCard& alpha = api.addCard("Alpha");
        alpha.addMode("NTSC", 1001, 30000, 720, 486);
        alpha.addMode("HD 1080p 25", 1000, 25000, 1920, 1080);
        devices = std::make_unique<ZNVideoOutputDeviceManager>(api, defaults);
        host = std::make_unique<FakeHost>(*devices);
    }
    // The override is static, so without this reset it would carry over into later tests of the
    // same process.
    void TearDown() override { ZNVideoOutputDeviceManager::setOpenGLAvailableForTesting(std::nullopt); }
    std::unique_ptr<ZNVideoOutputConfigurationWindowController> open()
    {
        auto sheet = std::make_unique<ZNVideoOutputConfigurationWindowController>(*host, *devices, defaults, nullptr);
        sheet->prepareSheet();
        return sheet;
    }

    FakeDeckLinkAPI api;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.ini")};
    std::unique_ptr<ZNVideoOutputDeviceManager> devices;
    std::unique_ptr<FakeHost> host;
};

TEST_F(OutputConfigurationSheet, AShortBufferingTimeWarnsAndTheTypedValueIsStored)
{
    host->method = 2;
    // 50 ms warns and 100 ms does not, so the limit lies above 50 and no higher than 100.
    defaults.setDouble("buffering_ext_video_device", 50);
    auto sheet = open();
    EXPECT_TRUE(sheet->showTooSmallBufferingTimeWarning());
    sheet->setBufferingTimeMSec(100);
    EXPECT_FALSE(sheet->showTooSmallBufferingTimeWarning());
    EXPECT_EQ(defaults.doubleForKey("buffering_ext_video_device"), 100.0);
    // Outside the external method the buffering time means nothing.
    host->method = 0;
    sheet->videoOutputMethodDidChange();
    EXPECT_FALSE(sheet->showTooSmallBufferingTimeWarning());
}

TEST_F(OutputConfigurationSheet, TheExternalLatencyIsLatencyPlusBufferingAlsoAfterReopening)
{
    host->method = 2;
    defaults.setDouble("buffering_ext_video_device", 120);
    auto sheet = open();
    sheet->setVideoLatencyMSec(40);
    // Settings are in milliseconds and the host takes seconds: (40 + 120) / 1000 = 0.16.
    EXPECT_DOUBLE_EQ(host->latency, 0.16);
    EXPECT_EQ(defaults.doubleForKey("video_latency_ext_video_device"), 40.0);
    sheet->closeSheet();
    EXPECT_FALSE(sheet->videoWindowRestartRequired()); // a latency change needs no restart
    sheet.reset();

    // Cleared so that the next 0.16 can only come from reopening the sheet with the stored 40 and
    // 120.
    host->latency = -1.0;
    sheet = open();
    EXPECT_DOUBLE_EQ(host->latency, 0.16);
    sheet->setBufferingTimeMSec(200);
    EXPECT_DOUBLE_EQ(host->latency, 0.24);
    sheet->closeSheet();
    EXPECT_TRUE(sheet->videoWindowRestartRequired());

    // The OpenGL window: its own latency alone.
    defaults.setDouble("video_latency_opengl", 30);
    // The buffering time is still 200 ms here but is not added: 30 / 1000 = 0.03.
    sheet->chooseVideoOutputMethod(1);
    EXPECT_DOUBLE_EQ(host->latency, 0.03);
}

TEST_F(OutputConfigurationSheet, ChoosingAnotherCardResetsItsModeAndTellsOnce)
{
    host->method = 2;
    // Mode 1 is selected beforehand so that the reset to mode 0 can be seen after the card
    // changes.
    devices->setIndexOfSelectedDisplayMode(1);
    auto sheet = open();
    EXPECT_EQ(sheet->videoDeviceNames(), (QStringList{"Alpha (Fake 4K)", "Beta (Fake 4K)"}));
    EXPECT_EQ(sheet->videoModeNames().size(), 2);
    EXPECT_TRUE(sheet->videoModeComboBoxEnabled());
    int changes = 0;
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(ZNVideoOutputDeviceOrDisplayModeDidChangeNotification), devices->notificationSender(),
        [&](const Notification&) { ++changes; }));
    sheet->videoOutputDeviceDidChange(1);
    EXPECT_EQ(devices->indexOfSelectedDevice(), 1u);
    EXPECT_EQ(devices->indexOfSelectedDisplayMode(), 0u);
    EXPECT_EQ(changes, 1);
    // Choosing the same card again, or -1, which Qt uses for no selection, must not notify.
    sheet->videoOutputDeviceDidChange(1);
    sheet->videoOutputDeviceDidChange(-1);
    EXPECT_EQ(changes, 1);
    // The modes shown stay the previous card's until the method is chosen again.
    EXPECT_EQ(sheet->videoModeNames().size(), 2);
    sheet->videoOutputMethodDidChange();
    EXPECT_EQ(sheet->videoModeNames().size(), 1);
}

TEST_F(OutputConfigurationSheet, WithoutCardsTheExternalMethodIsNotOfferedAndFallsBack)
{
    api.installed = false;
    devices = std::make_unique<ZNVideoOutputDeviceManager>(api, defaults);
    // The old host refers to the manager that was just replaced, so it is rebuilt before the sheet
    // uses it.
    host = std::make_unique<FakeHost>(*devices);
    host->method = 2;
    auto sheet = open();
    EXPECT_EQ(host->method, 0);
    EXPECT_EQ(sheet->videoOutputNames(), (QStringList{"Default", "OpenGL"}));
    EXPECT_EQ(sheet->videoDeviceNames(), QStringList{"-"});
    EXPECT_EQ(sheet->videoModeNames(), QStringList{"-"});
    EXPECT_FALSE(sheet->videoDeviceComboBoxEnabled());
    EXPECT_FALSE(sheet->videoModeComboBoxEnabled());
}

} // namespace
} // namespace zn::test
