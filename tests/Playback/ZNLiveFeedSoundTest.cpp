/*
 * Runs one microphone from choice to loss against a real audio server. The test loads a virtual
 * source, picks it in the devices window by its description, and waits until the server lists a
 * recording stream on it. It then unloads the source and expects exactly one alert naming it,
 * while a heartbeat measures how long the main thread was held up. Without the server's test
 * microphone it is skipped.
 */
#include "Playback/LiveFeed/ZNLiveFeedManager.h"
#include "Playback/LiveFeed/ZNMediaInputDeviceConfigWindowController.h"

#include "Platform/AlertService.h"
#include "Support/AudioServer.h"
#include "Support/TestUtil.h"

#include <QComboBox>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace zn {
namespace {

// Whether the test server records from that source into a stream of ours.
bool capturesFrom(const QByteArray& source)
{
    // Two listings are needed because the stream list names its source by index alone. The short
    // source list has tab-separated fields, index first and name second, and turns the name into
    // that index.
    const std::optional<QByteArray> sources =
        test::pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    const std::optional<QByteArray> streams = test::pactl({QStringLiteral("list"), QStringLiteral("source-outputs")});
    if (!sources || !streams)
        return false;
    QByteArray index;
    for (const QByteArray& line : sources->split('\n'))
        if (line.split('\t').value(1) == source)
            index = line.split('\t').value(0);
    if (index.isEmpty())
        return false;
    // Each stream's block starts after a '#'. The newline after the index keeps source 1 from
    // matching source 12.
    for (const QByteArray& stream : streams->split('#'))
        if (stream.contains("Source: " + index + "\n") && stream.contains("media.name = \"Zarnel\""))
            return true;
    return false;
}

// A microphone chosen for the live feed in its devices window is heard through the sound engine:
// the main thread never waits on it, and its loss is told once, under the feed's name for it.
TEST(LiveFeedSound, AMicrophoneChosenInTheWindowRunsOnTheSoundEngineAndItsLossIsTold)
{
    if (!test::testMicrophone())
        GTEST_SKIP() << test::kNoAudioServer;
    const std::optional<QByteArray> module =
        test::pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                     QStringLiteral("source_name=zn_live_microphone"), QStringLiteral("master=zn_test_output.monitor"),
                     QStringLiteral("source_properties=device.description=Booth-Microphone")});
    ASSERT_TRUE(module);
    // Cleared once the test has unloaded the module itself, so the guard acts only when a failed
    // ASSERT leaves the test early.
    bool loaded = true;
    const auto unload = qScopeGuard([&] {
        if (loaded)
            test::pactl({QStringLiteral("unload-module"), QString::fromUtf8(module->trimmed())});
    });
    // The alert service takes ownership; the plain pointer is kept to read the requests later.
    auto* alerts = new ScriptedAlertService;
    AlertService::setInstance(std::unique_ptr<AlertService>(alerts));
    const auto listed = [](ZNLiveFeedManager& manager) {
        for (const ZNCaptureDevice& device : manager.audioInputDevices())
            if (device.uniqueID == QLatin1String("zn_live_microphone"))
                return true;
        return false;
    };
    ZNLiveFeedManager manager(makeQtCaptureBackend());
    // The real backend finds its devices in its own time, so the new source is waited for before
    // the window is built.
    ASSERT_TRUE(test::runUntil([&] { return listed(manager); }, 10000));

    QWidget owner;
    auto* window = new ZNMediaInputDeviceConfigWindowController(manager, &owner);
    auto* menu = window->findChild<QComboBox*>(QStringLiteral("audioInputButton"));
    ASSERT_NE(menu, nullptr);
    const int index = menu->findText(QStringLiteral("Booth-Microphone"));
    // Index 0 is the no-device entry and findText gives -1 for a missing text, so just a value
    // above 0 is a real microphone.
    ASSERT_GT(index, 0);
    test::Heartbeat heartbeat;
    // QComboBox sends activated for a user's pick and not for setCurrentIndex, so the test emits
    // it by hand to take the path of a click.
    menu->setCurrentIndex(index);
    emit menu->activated(index);
    EXPECT_TRUE(test::runUntil([] { return capturesFrom("zn_live_microphone"); }, 10000));
    EXPECT_TRUE(alerts->requests().empty());

    // Unloading the module takes the source away from the server, as pulling out the microphone
    // would.
    ASSERT_TRUE(test::pactl({QStringLiteral("unload-module"), QString::fromUtf8(module->trimmed())}));
    loaded = false;
    ASSERT_TRUE(test::runUntil([&] { return !alerts->requests().empty(); }, 10000));
    test::runUntil([] { return false; }, 1000); // the device list follows, and nothing more is told
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title.toStdString(), "The live feed lost a device");
    EXPECT_TRUE(alerts->requests()[0].message.contains(QStringLiteral("Booth-Microphone")))
        << alerts->requests()[0].message.toStdString();
    EXPECT_LT(heartbeat.longest(), 500) << "ms the main thread stood still";
    window->closeSheet();
    // The window is deleted before its owner and the manager leave scope. It holds a reference to
    // the manager, and Qt takes it off the owner's list of children, so it is not deleted twice.
    delete window;
}

} // namespace
} // namespace zn
