/*
 * Checks how the selector picks an audio output from a device list, the system default and two
 * stored settings, and which notifications it posts in which order. A rig supplies a changeable
 * device list in place of the real outputs and records the posts as strings. Most tests restore
 * the choice with findLastIndexOfSelectedOutputDevice, then look at the result or change a
 * setting. The last test uses the shared selector and checks its release.
 */
#include "Playback/OTAudioOutputSelector.h"

#include "Platform/Audio/AudioOutputWatcher.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNPlaybackNotifications.h"

#include <QPointer>
#include <QStringList>

#include <gtest/gtest.h>

namespace zn {
namespace {

const QString kUseCustom = QStringLiteral("zn_use_custom_audio_output");
const QString kLast = QStringLiteral("zn_last_default_audio_output");

struct SelectorRig {
    SelectorRig()
    {
        // One observer without a name sees both kinds of notification, so they land in one list
        // and their order can be compared. A missing UID is recorded differently from an empty
        // one.
        observers.emplace_back(
            NotificationCenter::defaultCenter().addObserver(QString(), nullptr, [this](const Notification& n) {
                if (n.name == QLatin1String(OTAudidoOutputSelectorSelectedOutputDeviceDidChangeNotification))
                    posted << (n.userInfo.contains(QStringLiteral("UID"))
                                   ? QStringLiteral("selected:") + n.userInfo.value(QStringLiteral("UID")).toString()
                                   : QStringLiteral("selected (no info)"));
                else if (n.name == QLatin1String(OTAudidoOutputSelectorConnectedDevicesDidChangeNotification))
                    posted << QStringLiteral("devices");
            }));
    }
    // The settings outlive the rig, so leftovers would decide the next test's choice.
    ~SelectorRig()
    {
        UserDefaults::standard().removeObject(kUseCustom);
        UserDefaults::standard().removeObject(kLast);
    }
    // The selector fetches the list through this rig, so a test can change devices after make, and
    // the rig must outlive the selector.
    std::unique_ptr<OTAudioOutputSelector> make()
    {
        return std::make_unique<OTAudioOutputSelector>([this] { return devices; }, nullptr);
    }
    // Index 1 is the system default, marked by the flag. Indexes 2 and 3 share an id, so that a
    // lookup by id has two candidates.
    std::vector<AudioOutputDevice> devices{{"hdmi", QStringLiteral("HDMI"), false},
                                           {"analog", QStringLiteral("Speakers"), true},
                                           {"usb", QStringLiteral("USB headset"), false},
                                           {"usb", QStringLiteral("USB headset (again)"), false}};
    QStringList posted;
    // Declared last and so destroyed first: the observers go before the list they write to.
    std::vector<ScopedObserver> observers;
};

TEST(AudioOutputSelection, RestoresTheRememberedDeviceOnlyWithTheCustomOutputOn)
{
    struct Case {
        const char* what;
        bool custom;
        const char* remembered; // null: no key
        std::uint64_t index;
        bool hasDevice;
    } cases[] = {
        {"custom on: the remembered device", true, "usb", 2, true},
        {"custom on, device gone: the system default", true, "bluetooth", 1, true},
        {"custom on, key removed: the system default", true, nullptr, 1, true},
        {"custom off: the default is followed, and no device is chosen", false, "usb", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SelectorRig rig;
        UserDefaults::standard().setBool(kUseCustom, c.custom);
        if (c.remembered)
            UserDefaults::standard().setString(kLast, QString::fromLatin1(c.remembered));
        auto selector = rig.make();
        // With the custom output off, the index still points to the default but no device is
        // reported as chosen, and the remembered usb is overwritten with analog.
        selector->findLastIndexOfSelectedOutputDevice();
        EXPECT_EQ(selector->indexOfSelectedOutputDevice(), c.index);
        EXPECT_EQ(selector->currentlySelectedDevice().has_value(), c.hasDevice);
        // The key follows the choice, so turning the custom output on starts from it.
        EXPECT_EQ(UserDefaults::standard().stringForKey(kLast).toUtf8(), rig.devices[c.index].id);
    }
}

TEST(AudioOutputSelection, TwoDevicesWithOneIdTheFirstWins)
{
    SelectorRig rig;
    UserDefaults::standard().setBool(kUseCustom, true);
    UserDefaults::standard().setString(kLast, QStringLiteral("usb"));
    auto selector = rig.make();
    selector->findLastIndexOfSelectedOutputDevice();
    ASSERT_TRUE(selector->currentlySelectedDevice());
    EXPECT_EQ(selector->currentlySelectedDevice()->name, QStringLiteral("USB headset"));
}

TEST(AudioOutputSelection, DeviceChangesPostTheSelectionThenTheList)
{
    SelectorRig rig;
    auto selector = rig.make();
    // The default moves from index 1 to 0, yet it is still posted as analog, because the post
    // names a device by id and not by position.
    rig.devices.erase(rig.devices.begin()); // HDMI unplugged
    selector->connectedDeviceDidChange();
    EXPECT_EQ(rig.posted, (QStringList{QStringLiteral("selected:analog"), QStringLiteral("devices")}));
    EXPECT_EQ(selector->audioOutputDevices().size(), 3u);
}

TEST(AudioOutputSelection, SwitchingTheCustomOutputOffReturnsPlayersToTheDefault)
{
    SelectorRig rig;
    UserDefaults::standard().setBool(kUseCustom, true);
    UserDefaults::standard().setString(kLast, QStringLiteral("usb"));
    auto selector = rig.make();
    selector->findLastIndexOfSelectedOutputDevice();
    // Drops the posts made while restoring, so only the two switches below count. Writing the
    // setting is enough to make the selector post: off carries no UID, and on brings usb back.
    rig.posted.clear();
    UserDefaults::standard().setBool(kUseCustom, false);
    EXPECT_FALSE(selector->currentlySelectedDevice());
    UserDefaults::standard().setBool(kUseCustom, true);
    EXPECT_EQ(rig.posted, (QStringList{QStringLiteral("selected (no info)"), QStringLiteral("selected:usb")}));
}

TEST(AudioOutputSelection, NoDeviceAtAllSelectsNothingAndRemovesTheKey)
{
    SelectorRig rig;
    rig.devices.clear();
    UserDefaults::standard().setString(kLast, QStringLiteral("usb"));
    auto selector = rig.make();
    selector->findLastIndexOfSelectedOutputDevice();
    // No list position can stand for the missing device, so the index takes a value of its own,
    // and the stale usb key must go too.
    EXPECT_EQ(selector->indexOfSelectedOutputDevice(), OTAudioOutputSelector::NSNotFound);
    EXPECT_FALSE(UserDefaults::standard().hasUserValue(kLast));
    EXPECT_EQ(rig.posted, QStringList{QStringLiteral("selected:")}); // empty: the system default
}

// Released at the application's end, the shared selector goes with its watcher of the outputs,
// not later with the application object's children.
TEST(AudioOutputSelection, TheSharedSelectorGoesWithItsWatcherWhenReleased)
{
    // QPointer turns null when its object is destroyed, which lets the test ask about both objects
    // after the release.
    QPointer<OTAudioOutputSelector> selector = &OTAudioOutputSelector::sharedSelector();
    const QList<AudioOutputWatcher*> watchers = selector->findChildren<AudioOutputWatcher*>();
    // Stops the test here if there is no watcher, since front needs a list that is not empty.
    ASSERT_EQ(watchers.size(), 1);
    QPointer<AudioOutputWatcher> watcher = watchers.front();
    OTAudioOutputSelector::releaseShared();
    EXPECT_FALSE(selector);
    EXPECT_FALSE(watcher);
    EXPECT_FALSE(OTAudioOutputSelector::currentlySelectedDeviceUID());
}

} // namespace
} // namespace zn
