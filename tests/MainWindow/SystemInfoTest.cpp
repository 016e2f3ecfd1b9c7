/*
 * Tests how the system information window collects facts about the machine and the project,
 * remembers which are ticked and copies them as text. The machine is replaced by a temporary
 * folder tree, a scripted command runner and a fixed screen list, so the expected values do not
 * depend on the host. Some tests call the static functions that build the item lists, others go
 * through the window, whose list loads asynchronously and has to be awaited. The ticks travel
 * between items and the defaults file under a key derived from the item's name.
 */
#include "Document/Document.h"
#include "MainWindow/ZNSystemInfoWindowController.h"
#include "MainWindow/ZNSystemProfileItem.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The defaults and the fake machine have separate folders, so the tree under root holds nothing
// but what a test writes there.
class SystemInfoTest : public ::testing::Test {
protected:
    void SetUp() override { alerts = installScriptedAlerts(); }
    // Installs a fresh service so that requests and answers left from this test do not reach the
    // next one.
    void TearDown() override { installScriptedAlerts(); }

    void write(const QString& path, const QByteArray& text)
    {
        const QString full = root.filePath(path);
        // Opening a file for writing does not create missing folders, so the path down to it is
        // made first.
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A machine of files under root; lspci answers, lsusb is not installed.
    ZNSystemInfoSources sources() const
    {
        // Without a value from the runner a program counts as not installed. The two lines for
        // lspci serve two items: the graphics item takes the VGA line, while the host bridge is
        // looked for under Peripherals.
        ZNSystemInfoSources s;
        s.root = root.path();
        s.run = [](const QString& program, const QStringList&) -> std::optional<QString> {
            if (program == QLatin1String("lspci"))
                return QStringLiteral("00:00.0 Host bridge: Example\n00:02.0 VGA compatible controller: Example GPU\n");
            return std::nullopt;
        };
        s.screens = {QStringLiteral("screen0: 1280 x 1024, 60 Hz")};
        return s;
    }
    static QStringList names(const std::vector<ZNSystemProfileItem>& items)
    {
        QStringList n;
        for (const auto& item : items)
            n << item.profileItemName();
        return n;
    }
    static QString valueOf(const std::vector<ZNSystemProfileItem>& items, const QString& name)
    {
        for (const auto& item : items) {
            if (item.profileItemName() == name)
                return item.profileValue();
        }
        // A marker instead of an empty string, so that a missing item can be told from one whose
        // value is empty.
        return QStringLiteral("<absent>");
    }
    // Shows the window over the fake machine and waits for its list.
    void load(ZNSystemInfoWindowController& window)
    {
        // The sources have to be in place before the reload, which reads from them. The list is
        // complete only once isLoading turns false.
        window.setSources(sources());
        window.reloadSystemInfo();
        ASSERT_TRUE(runUntil([&] { return !window.isLoading(); }));
    }

    QTemporaryDir dir;
    QTemporaryDir rootDir;
    // Initialised from rootDir, so it must stay declared after it; the same goes for the defaults
    // below and dir.
    QDir root{rootDir.path()};
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
};

TEST_F(SystemInfoTest, TicksAreRememberedUnderOneKeyPerName)
{
    // The name is trimmed and lowercased, and a slash or a space becomes an underscore: " MIDI
    // Preroll " gives sysinfo_midi_preroll. Different spellings can therefore share one key, and a
    // name of blanks has none.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("Graphics/Displays"), QStringLiteral("sysinfo_graphics_displays")},
        {QStringLiteral("graphics displays"), QStringLiteral("sysinfo_graphics_displays")},
        {QStringLiteral(" MIDI Preroll "), QStringLiteral("sysinfo_midi_preroll")},
        {QStringLiteral("   "), std::nullopt},
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ(ZNSystemProfileItem::systemDefaultsKeyWithName(name), key) << name.toStdString();

    ZNSystemProfileItem item(QStringLiteral("Graphics/Displays"), QStringLiteral("x"), defaults);
    EXPECT_TRUE(item.shouldCopyToPasteboard()) << "ticked until stored otherwise";
    item.setShouldCopyToPasteboard(false);
    item.saveToUserDefaults(defaults);
    // Another spelling of the same name leads to the same key, so the new item finds the tick
    // stored just before.
    EXPECT_FALSE(ZNSystemProfileItem(QStringLiteral("GRAPHICS DISPLAYS"), {}, defaults).shouldCopyToPasteboard());
    EXPECT_EQ(ZNSystemProfileItem(QStringLiteral("Audio"), QString(), defaults).profileValue(), QString(""));
}

TEST_F(SystemInfoTest, TheSystemGroupComesFromTheMachinesFiles)
{
    write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Example CPU @ 3.00GHz\n");
    // Three fields could name the system; the value expected below is PRETTY_NAME without its
    // quotes.
    write("etc/os-release",
          "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\n");
    // The size is given in kB: 16777216 / 1024 / 1024 is 16, shown as "16.0 GB". The MemFree line
    // must not disturb it.
    write("proc/meminfo", "MemTotal:       16777216 kB\nMemFree: 1 kB\n");
    auto items = ZNSystemInfoWindowController::systemItems(sources(), defaults);
    EXPECT_EQ(names(items),
              (QStringList{"Zarnel", "CPU", "OS", "Memory", "Graphics/Displays", "Communication Protocol", "MIDI",
                           "MIDI Preroll", "MIDI Postroll", "MIDI Latency", "Video Output Devices", "Peripherals"}))
        << "no Model without /sys/class/dmi, no Audio without devices";
    EXPECT_EQ(valueOf(items, "CPU"), "Example CPU @ 3.00GHz");
    EXPECT_EQ(valueOf(items, "OS"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(valueOf(items, "Memory"), "16.0 GB");
    // The value starts with a line break, then lists the VGA line of lspci and the screen. The
    // host bridge line is left out.
    EXPECT_EQ(valueOf(items, "Graphics/Displays"),
              "\n00:02.0 VGA compatible controller: Example GPU\nscreen0: 1280 x 1024, 60 Hz");
    EXPECT_EQ(valueOf(items, "Communication Protocol"), "Unknow (Error)");
    EXPECT_EQ(valueOf(items, "MIDI"), "Not Found");
    EXPECT_TRUE(valueOf(items, "Peripherals").contains("Host bridge"));

    // The files end in line breaks, as the kernel writes them; the Model item joins vendor and
    // product with one space and drops the breaks.
    write("sys/class/dmi/id/product_name", "ThinkStation P3\n");
    write("sys/class/dmi/id/sys_vendor", "LENOVO\n");
    // Unlike Model, these two items stay in the list when their files are missing and show a
    // fallback value.
    QFile::remove(root.filePath("etc/os-release"));
    QFile::remove(root.filePath("proc/meminfo"));
    // Differs on purpose from the 1000 of the provider below: the expected "1000ms" shows that the
    // provider's preroll wins over the stored one.
    defaults.setObject(QStringLiteral("midi_preroll"), 250);
    providePart(kZNSystemInfoMIDIFactsProvider, [] {
        return ZNSystemInfoMIDIFacts{QStringLiteral("MIDI"), QStringLiteral("USB MIDI 1"), 1000, 500, 12};
    });
    items = ZNSystemInfoWindowController::systemItems(sources(), defaults);
    // Withdrawn as soon as the list is built, because the registration is not tied to this fixture
    // and would otherwise reach later tests.
    withdrawPart(kZNSystemInfoMIDIFactsProvider);
    EXPECT_EQ(valueOf(items, "Model"), "LENOVO ThinkStation P3");
    EXPECT_EQ(valueOf(items, "OS"), "Unknown");
    EXPECT_EQ(valueOf(items, "Memory"), "0.0 GB");
    EXPECT_EQ(valueOf(items, "MIDI"), "USB MIDI 1");
    EXPECT_EQ(valueOf(items, "MIDI Preroll"), "1000ms");
    EXPECT_EQ(valueOf(items, "MIDI Postroll"), "500ms");
    EXPECT_EQ(valueOf(items, "MIDI Latency"), "12ms");
}

TEST_F(SystemInfoTest, AProjectAddsItsFactsAndItsMediaTracks)
{
    ZNSystemInfoWindowController window(defaults);
    load(window);
    // No document has been set yet, so an item about a project would be out of place here.
    for (const auto& item : window.profileItems())
        EXPECT_TRUE(item.isForSystem()) << item.profileItemName().toStdString();

    Document document(&defaults);
    document.windowControllerDidLoadNib();
    // Lets work that the document deferred while loading finish before media is added to it.
    drainEvents();
    ObjectContext* context = document.managedObjectContext();
    auto* media = context->insert<ZNMediaFile>();
    media->setProject(document.project());
    media->setInUse(true);
    media->setNaturalSize(QSizeF(640, 360));
    media->setFrameRate(23.976f);
    media->setDuration(120.0);
    media->setSubTypeDesc(QStringLiteral("AVC1"));
    // The English track is inserted first but has the higher order. The description below lists
    // French as track 1, so the tracks are sorted by order and not by insertion.
    for (const auto& [code, order] : {std::pair{"eng", 2.0}, std::pair{"fra", 1.0}}) {
        auto* wave = context->insert<ZNWaveFormData>();
        wave->setLanguageCode(QString::fromLatin1(code));
        wave->setOrder(order);
        wave->setNumberOfChannels(1);
        wave->setChannelLayoutName(QStringLiteral("Mono"));
        wave->setSamplingRate(8000);
        wave->setMediaFile(media);
    }
    window.setZnDocument(&document);
    // The list has to be loaded again for the project's items to join those of the system.
    load(window);
    const auto& items = window.profileItems();
    // The two audio tracks have different languages, yet the count stays 1: it does not come from
    // the audio tracks.
    EXPECT_EQ(valueOf(items, "Number of Languages"), "1");
    EXPECT_EQ(valueOf(items, "Live Feed"), "false");
    const QString description = valueOf(items, "Media File");
    // The comparison stops after the picture size, so the wording of the frame rate is left open.
    EXPECT_TRUE(description.startsWith("\nVideo: 640 * 360, ")) << description.toStdString();
    EXPECT_TRUE(description.contains("Duration: 120.000s\nCodec: AVC1\nAudio tracks:\n"
                                     "  1: French 1 channels(Mono) 8000Hz\n  2: English 1 channels(Mono) 8000Hz\n"))
        << description.toStdString();
    document.close();
}

TEST_F(SystemInfoTest, TheProjectEndsWhereItsTimelineEnds)
{
    struct Case {
        double startOffset;
        // Without a value no media file is added at all, which is a different case from a movie of
        // length zero.
        std::optional<double> mediaSeconds;
        const char* end;
    };
    // The expected end is the latest of three times: the placeholder of 10 s counted from zero,
    // the start offset, and the offset plus the media's length. An offset of 3600 with 30 s of
    // media gives 3630 s, or 01:00:30:00; with 4 s and no offset the placeholder wins.
    const Case cases[] = {
        {0, std::nullopt, "00:00:10:00"}, // no scenes, no media: the placeholder length
        {0, 30.0, "00:00:30:00"}, // a movie longer than the placeholder
        {0, 4.0, "00:00:10:00"},
        {3600, 30.0, "01:00:30:00"},
        {3600, std::nullopt, "01:00:00:00"}, // never before the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        // A new document for each case, since media left from an earlier one could lengthen the
        // next timeline.
        Document document(&defaults);
        document.windowControllerDidLoadNib();
        drainEvents();
        document.project()->setMasterStartOffsetTime(c.startOffset);
        if (c.mediaSeconds) {
            auto* media = document.managedObjectContext()->insert<ZNMediaFile>();
            media->setProject(document.project());
            media->setInUse(true);
            media->setDuration(*c.mediaSeconds);
        }
        const auto items = ZNSystemInfoWindowController::projectItems(document, defaults);
        EXPECT_EQ(valueOf(items, "Project End Time"), QLatin1String(c.end));
        document.close();
    }
}

TEST_F(SystemInfoTest, CopyingPutsTheTickedItemsOnTheClipboardAndThenRemembersTheTicks)
{
    ZNSystemInfoWindowController window(defaults);
    load(window);
    // A known text on the clipboard makes it visible that the refused copy below leaves it alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    window.setTicks(false);
    window.copySystemInfoToClipboard();
    // The alert is handled through the event loop, so its request is counted only after draining.
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, "No Item selected");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

    window.setTicks(true);
    window.setTick(QStringLiteral("Peripherals"), false);
    // A reload builds the items anew from the defaults. The tick was changed only in the window,
    // so it comes back set.
    window.reloadSystemInfo();
    ASSERT_TRUE(runUntil([&] { return !window.isLoading(); }));
    // Peripherals is the last item as long as no project is set, which is why back() finds it.
    EXPECT_TRUE(window.profileItems().back().shouldCopyToPasteboard()) << "a tick not copied is not kept";

    window.setTick(QStringLiteral("Peripherals"), false);
    window.setTick(QStringLiteral("Graphics/Displays"), true);
    // Drops the earlier "No Item selected" request so that the count below covers this copy alone.
    alerts->clear();
    window.copySystemInfoToClipboard();
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("sysinfo_peripherals")).isValid())
        << "saved only once the success alert is dismissed";
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, "System information copied successfully");
    const QString text = QGuiApplication::clipboard()->text();
    // The text has a heading, an empty line and then one entry per ticked item, made of a star,
    // the name, a colon, a tab and the value.
    EXPECT_TRUE(text.startsWith("System Profile\n\n* Zarnel:\t")) << text.toStdString();
    EXPECT_TRUE(text.contains("* Graphics/Displays:\t\n00:02.0 VGA compatible controller: Example GPU\n"))
        << "a value of several lines is copied whole";
    EXPECT_FALSE(text.contains("Peripherals"));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("sysinfo_peripherals")).toBool(), false);
    // A key that is absent would also read as false above. After a reload an item with nothing
    // stored would be ticked, so the cleared tick below proves that false was really saved.
    load(window);
    EXPECT_FALSE(window.profileItems().back().shouldCopyToPasteboard());
    for (const auto& item : window.profileItems()) {
        if (item.profileItemName() == "Graphics/Displays") {
            // The list shows dots in place of this value of several lines, while the clipboard
            // received it in full.
            EXPECT_EQ(item.displayValueString(), "...");
        }
    }
}

} // namespace
} // namespace zn::test
