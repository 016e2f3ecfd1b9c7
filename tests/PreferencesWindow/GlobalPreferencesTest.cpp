/*
 * Exercises the global preferences pane through its own methods and widgets, and checks what ends
 * up in the defaults, the menu items, the host link and the profile files. The GlobalPane fixture
 * gives each test a home folder and a defaults file of its own, with scripted alerts and file
 * dialogs in place of real ones. A test usually stores values first, builds the pane with
 * makePane(), acts on it and then reads both sides. Work that finishes later is awaited with
 * drainEvents() or runUntil().
 */
#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Common/Language/ZNLanguageTemplate.h"
#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/Utilities/ColorText.h"
#include "Common/ViewUtilities/ZNAlphaColorWell.h"
#include "Platform/AlertService.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Playback/OTAudioOutputSelector.h"
#include "Playback/ZNPlaybackNotifications.h"
#include "PreferencesWindow/CustomShortCuts/NNKeyPressRecordView.h"
#include "PreferencesWindow/CustomShortCuts/NNShortCutKeyViewController.h"
#include "PreferencesWindow/ZNGlobalSettingPreferenceViewController.h"
#include "Support/LogCapture.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The host link as the tab drives it, recording what it was asked.
class FakeHostLink final : public ZNHostApplicationSettingsLink {
public:
    QStringList possibleCommunicationMethodNames() const override { return methods; }
    std::uint64_t currentMethod() const override { return method; }
    // Records the call as well as the value, so a test can check both that the pane spoke to the
    // link and in which order.
    void setCurrentMethod(std::uint64_t value) override
    {
        method = value;
        calls << QStringLiteral("method %1").arg(value);
    }
    bool isUsingMIDI() const override { return method == 0; }
    void sendRequestCurrentTimeMessge() override { calls << QStringLiteral("request time"); }
    // The flag is written as a number, so false is recorded as "spp 0" and true as "spp 1".
    void setUsingSPPForSynchonisation(bool usingSPP) override { calls << QStringLiteral("spp %1").arg(usingSPP); }
    QStringList destinationNames() override { return destinations; }
    void setDestinationAtIndex(qsizetype index) override { calls << QStringLiteral("destination %1").arg(index); }
    void resetConnection() override { calls << QStringLiteral("reset"); }

    QStringList methods{QStringLiteral("Using MIDI")};
    std::uint64_t method = 0;
    QStringList destinations;
    QStringList calls;
};

// The global pane over defaults of its own, with the four menu items the shortcuts are for.
class GlobalPane : public ::testing::Test {
protected:
    // The factory values must be registered before a pane is built, since tests expect them
    // wherever they stored nothing, such as Space for play or 500 for the movie preroll.
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        dialogs = installScriptedDialogs();
        manager.registerFactoryDefaults();
        QMenu* view = bar.addMenu(QStringLiteral("View"));
        QMenu* playback = bar.addMenu(QStringLiteral("Playback"));
        for (auto [menu, outlet, title, key] :
             {std::tuple{view, "timelineZoomInMenuItem", "Zoom In Timeline", "Ctrl+]"},
              std::tuple{view, "timelineZoomOutMenuItem", "Zoom Out Timeline", "Ctrl+["},
              std::tuple{playback, "playMenuItem", "Play/Stop", "Space"},
              std::tuple{playback, "playSelecteLinesMenuItem", "Play Selected Lines", "Ctrl+Shift+Return"},
              std::tuple{playback, "requestRecordMenuItem", "Record", "Ctrl+R"}}) {
            QAction* item = menu->addAction(QLatin1String(title));
            // The outlet name becomes the object name because makePane() hands the pane a lookup
            // that finds actions by it. Without it the shortcut editors would find no menu item to
            // change.
            item->setObjectName(QLatin1String(outlet));
            item->setShortcut(QKeySequence(QLatin1String(key)));
        }
    }

    // Values the pane reads while it is being built have to be in the defaults before this call,
    // and so do the destinations, which are copied into the link here.
    std::unique_ptr<ZNGlobalSettingPreferenceViewController> makePane()
    {
        auto link = std::make_unique<FakeHostLink>();
        // The pane takes ownership of the link, so this pointer is good only as long as that pane
        // lives, and a second makePane() replaces it.
        hostLink = link.get();
        hostLink->destinations = destinations;
        auto pane = std::make_unique<ZNGlobalSettingPreferenceViewController>(
            manager, [] { return nullptr; }, [this](const QString& outlet) { return bar.findChild<QAction*>(outlet); },
            [this] { return bar.actions(); },
            ZNGlobalSettingPreferenceViewController::Services{std::move(link), &audioOutputs});
        pane->setFolderRevealer([this](const QString& path) { revealed << path; });
        return pane;
    }

    QString presetFolder() const
    {
        ZNError error;
        return ZNPreferenceExportManager::presetFolder(&error);
    }

    // The order of these members matters: the defaults file lies inside the home folder and the
    // manager works on those defaults, so each is built after what it needs and destroyed before
    // it.
    ScopedHome home;
    UserDefaults defaults{home.path() + QStringLiteral("/defaults.ini")};
    ZNPreferenceExportManager manager{defaults};
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    QMenuBar bar;
    QStringList revealed;
    QStringList destinations;
    FakeHostLink* hostLink = nullptr; // the pane's
    // The second device is flagged as the system default, so index 1 is the expected choice until
    // a test picks another.
    std::vector<AudioOutputDevice> outputs{{"sink-a", QStringLiteral("Speakers"), false},
                                           {"sink-b", QStringLiteral("Headphones"), true},
                                           {"sink-c", QStringLiteral("Studio monitors"), false}};
    // Reads the list through the fixture each time it asks, so a test can unplug a device by
    // editing outputs. Declared after outputs so that the list exists before the selector can ask
    // for it.
    OTAudioOutputSelector audioOutputs{[this] { return outputs; }, nullptr};
};

TEST_F(GlobalPane, TheDefaultLanguageIsFoundWhateverItsSeparator)
{
    const auto& templates = ZNLanguageTemplate::possibleLanguageTemplates();
    const auto brazilian = std::find_if(templates.begin(), templates.end(), [](const ZNLanguageTemplate& t) {
        // Both spellings are brought to the hyphen form, so the template is found whether its code
        // is pt-BR or pt_BR, while the stored value below uses the underscore.
        return QString(t.code()).replace(u'_', u'-') == QLatin1String("pt-BR");
    });
    ASSERT_NE(brazilian, templates.end());
    defaults.setString(QStringLiteral("default_language_code"), QStringLiteral("pt_BR"));
    auto pane = makePane();
    EXPECT_EQ(pane->defaultLanguageButton()->text(), brazilian->description() + QStringLiteral(" ..."));

    pane->setDefaultLanguageCode(QStringLiteral("fr"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("default_language_code")), QStringLiteral("fr"));
    EXPECT_TRUE(pane->defaultLanguageButton()->text().contains(QStringLiteral("(fr)")));
}

TEST_F(GlobalPane, WindowSizePresetIsClampedAndAPresetStoresItsSize)
{
    defaults.setInteger(QStringLiteral("videoWindowSizePreset"), 9);
    LogCapture log;
    auto pane = makePane();
    // The stored 9 is not only shown as 5 but corrected in the defaults while the pane is built.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("videoWindowSizePreset")), 5);
    EXPECT_TRUE(log.contains(QStringLiteral("Size out of bounds! reset to 5")));

    // "1280 by 720 720p" with the size forced: its size is stored, the custom fields stay off.
    defaults.setInteger(QStringLiteral("videoWindowSizeOption"), 4);
    defaults.setInteger(QStringLiteral("videoWindowSizePreset"), 4);
    // setPresetSize() stores the numbers and syncSizeControls() updates what is enabled. Both are
    // called here because the keys were written directly, not through the controls.
    pane->setPresetSize();
    pane->syncSizeControls();
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("videoWindowSizePresetWidth")), 1280);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("videoWindowSizePresetHeight")), 720);
    EXPECT_TRUE(pane->windowPresetButton()->isEnabled());
    EXPECT_FALSE(pane->windowPresetWidth()->isEnabled());

    // "Custom" keeps the stored size and opens the fields; another option closes everything.
    defaults.setInteger(QStringLiteral("videoWindowSizePreset"), 0);
    pane->setPresetSize();
    pane->syncSizeControls();
    // Preset 0 has no size of its own, so the 1280 from the preset before it must survive as the
    // starting point for the custom fields.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("videoWindowSizePresetWidth")), 1280);
    EXPECT_TRUE(pane->windowPresetWidth()->isEnabled());
    EXPECT_TRUE(pane->windowPresetHeight()->isEnabled());
    defaults.setInteger(QStringLiteral("videoWindowSizeOption"), 2);
    pane->syncSizeControls();
    EXPECT_FALSE(pane->windowPresetButton()->isEnabled());
    EXPECT_FALSE(pane->windowPresetWidth()->isEnabled());
}

TEST_F(GlobalPane, ColourResetsStoreTheDefaultsAndShowThem)
{
    defaults.setString(QStringLiteral("zn_timeline_bg_color_hex"), QStringLiteral("#102030"));
    defaults.setString(QStringLiteral("zn_timeline_grid_color_hex"), QStringLiteral("#405060"));
    defaults.setString(QStringLiteral("zn_waveform_color_hex"), QStringLiteral("#123456"));
    auto pane = makePane();
    EXPECT_EQ(pane->colourWell(QStringLiteral("zn_timeline_bg_color_hex"))->color(), QColor(0x10, 0x20, 0x30));

    // A colour chosen in a well is stored as text.
    pane->colourWell(QStringLiteral("zn_timeline_h_grid_color_hex"))->setColor(QColor(1, 2, 3, 128));
    // A colour that is not opaque is stored with its alpha first: 128 is 80 in hexadecimal,
    // followed by 01, 02 and 03. The opaque defaults below have only six digits.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("zn_timeline_h_grid_color_hex")), QStringLiteral("#80010203"));

    pane->backToDefaultTimelineColours();
    for (auto [key, text] :
         {std::pair{"zn_timeline_bg_color_hex", "#ffffff"}, std::pair{"zn_timeline_grid_color_hex", "#7f7f7f"},
          std::pair{"zn_timeline_h_grid_color_hex", "#aaaaaa"}}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(defaults.stringForKey(QLatin1String(key)), QLatin1String(text));
        // The wells are compared as well as the stored text, since a reset that wrote the defaults
        // but left the old colours on show would otherwise pass.
        EXPECT_EQ(pane->colourWell(QLatin1String(key))->color(), colorFromHexadecimalValue(QString::fromLatin1(text)));
    }
    // The waveform's colours are not the timeline's.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("zn_waveform_color_hex")), QStringLiteral("#123456"));
}

// Finds a shortcut editor by the name it stores its key under, without the "short_cut_" prefix
// seen in the defaults. Returns null when the pane has no such editor.
NNShortCutKeyViewController* editorNamed(ZNGlobalSettingPreferenceViewController& pane, const char* name)
{
    for (NNShortCutKeyViewController* editor : pane.shortCutControllers()) {
        if (editor->shortCutUserDefaultName() == QLatin1String(name))
            return editor;
    }
    return nullptr;
}

TEST_F(GlobalPane, AnAcceptedShortcutChangesItsMenuItemARefusedOneGoesBackToTheDefault)
{
    auto pane = makePane();
    NNShortCutKeyViewController* play = editorNamed(*pane, "zn_sc_play");
    ASSERT_NE(play, nullptr);
    QAction* playItem = bar.findChild<QAction*>(QStringLiteral("playMenuItem"));

    // Calls the editor the way its record view would, so no key events are needed. F5 is free, so
    // it reaches both the menu item and the defaults.
    play->keyPressRecordViewDidRecord(NNShortCutKey::shortCutKeyWithKeyCode(Qt::Key_F5, Qt::NoModifier));
    EXPECT_EQ(playItem->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("short_cut_zn_sc_play")), QStringLiteral("F5"));

    // Ctrl+R belongs to Record. The refusal puts back the default, Space, and not the F5 that was
    // accepted just before.
    play->keyPressRecordViewDidRecord(NNShortCutKey::shortCutKeyWithKeyCode(Qt::Key_R, Qt::ControlModifier));
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Invalid Shortcut"));
    EXPECT_EQ(alerts->requests()[0].message, QStringLiteral("Ctrl+R is already taken by the menu item 'Record'"));
    EXPECT_EQ(playItem->shortcut(), QKeySequence(Qt::Key_Space));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("short_cut_zn_sc_play")), QStringLiteral("Space"));
}

TEST_F(GlobalPane, ARefusedDefaultIsReportedOnceNotResetForever)
{
    // Record has the key recorded for play, and another item took play's default.
    bar.findChild<QAction*>(QStringLiteral("requestRecordMenuItem"))
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    // With Space taken as well, the fallback is refused too. Going back to the default would then
    // be refused again and again, so the single alert checked below shows that the reset is tried
    // only once.
    bar.findChild<QAction*>(QStringLiteral("timelineZoomInMenuItem"))->setShortcut(QKeySequence(Qt::Key_Space));
    auto pane = makePane();
    NNShortCutKeyViewController* play = editorNamed(*pane, "zn_sc_play");
    play->keyPressRecordViewDidRecord(
        NNShortCutKey::shortCutKeyWithKeyCode(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier));
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].message,
              QStringLiteral("Ctrl+Shift+R is already taken by the menu item 'Record'\n"
                             "The default shortcut cannot be used either: Space is already taken by the menu item "
                             "'Zoom In Timeline'"));
    // Neither the refused key nor the unusable default may be stored, so the key still has no
    // value of the user's.
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("short_cut_zn_sc_play")));
}

TEST_F(GlobalPane, ProfileListShowsTheBuiltInEntryAndTheProfileFilesOnly)
{
    auto pane = makePane();
    pane->loadPresets();
    // An empty folder still gives one entry, so the profiles from files start at index 1
    // throughout these tests.
    ASSERT_EQ(pane->profileItems().size(), 1);
    EXPECT_EQ(pane->profileItems()[0].name(), QStringLiteral("- Last used"));

    // A profile written by the pane, copied with a capital extension, the default preset and
    // another file: the capital copy is listed, the preset and the other file are not.
    pane->confirmAddProfileItem(QStringLiteral("  Studio A \n"));
    ASSERT_EQ(pane->profileItems().size(), 2);
    // The spaces and the line break around the typed name are trimmed, while the space inside it
    // stays.
    EXPECT_EQ(pane->profileItems()[1].name(), QStringLiteral("Studio A"));
    const QString written = pane->profileItems()[1].URL();
    const QDir folder(presetFolder());
    ASSERT_TRUE(QFile::copy(written, folder.filePath(QStringLiteral("Copy.ZNPREF"))));
    ASSERT_TRUE(QFile::copy(written, folder.filePath(QStringLiteral("__default_zn_pref_profile.znpref"))));
    ASSERT_TRUE(QFile::copy(written, folder.filePath(QStringLiteral("notes.txt"))));
    // A name that is blank after trimming adds nothing, so it must not raise the count below.
    pane->confirmAddProfileItem(QStringLiteral("   "));
    pane->loadPresets();
    // The three are the built-in entry, "Studio A" and the copy with the capital extension. The
    // list widget has to show the same number as the model.
    EXPECT_EQ(pane->profileItems().size(), 3);
    EXPECT_EQ(pane->profileList()->count(), 3);
}

TEST_F(GlobalPane, ChoosingRemovingAndExportingProfiles)
{
    auto pane = makePane();
    // Loading comes before the colour is changed, so the built-in entry holds the factory #ffffff
    // while the profile added next holds #010101. The two can then be told apart by this one key.
    pane->loadPresets();
    defaults.setString(QStringLiteral("zn_waveform_color_hex"), QStringLiteral("#010101"));
    pane->confirmAddProfileItem(QStringLiteral("Dark"));
    // Kept as a copy because the entry is gone from the list by the time the file's removal is
    // checked.
    const QString darkFile = pane->profileItems()[1].URL();
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("zn_last_prefs_profile_path")), pane->profileItems()[1].path());

    // The built-in entry holds the values of the last load; choosing it forgets the last path.
    pane->selectProfileAtIndex(0);
    EXPECT_EQ(pane->proposedExportName(), QStringLiteral("New Profile"));
    // Called by hand after the selection is set, standing for the user's click in the list; this
    // is the step after which the profile's values are expected in the defaults.
    pane->profileSelectionDidChange();
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("zn_last_prefs_profile_path")));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("zn_waveform_color_hex")), QStringLiteral("#ffffff"));

    pane->selectProfileAtIndex(1);
    EXPECT_EQ(pane->proposedExportName(), QStringLiteral("Dark"));
    pane->profileSelectionDidChange();
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("zn_waveform_color_hex")), QStringLiteral("#010101"));

    // The answer has to be queued before the export asks for a file.
    dialogs->enqueueSave(home.path() + QStringLiteral("/out.znpref"));
    pane->confirmExportName(QStringLiteral("  "));
    drainEvents();
    ASSERT_EQ(dialogs->saveRequests().size(), 1u);
    // "Dark" is still selected, yet a blank name gives "New Profile" and not the selected
    // profile's name.
    EXPECT_EQ(dialogs->saveRequests()[0].suggestedName, QStringLiteral("PreferencesExport_New Profile.znpref"));
    EXPECT_TRUE(QFile::exists(home.path() + QStringLiteral("/out.znpref")));

    // Removing deletes the file and applies the built-in entry.
    pane->removeProfileItem();
    // The selection was left on index 1, so this is the file of "Dark" that goes.
    EXPECT_FALSE(QFile::exists(darkFile));
    EXPECT_EQ(pane->profileItems().size(), 1);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("zn_waveform_color_hex")), QStringLiteral("#ffffff"));
    // The built-in entry cannot be removed.
    pane->removeProfileItem();
    EXPECT_EQ(pane->profileItems().size(), 1);
}

TEST_F(GlobalPane, ImportedProfileIsAppliedListedAndCopied)
{
    auto pane = makePane();
    pane->loadPresets();
    defaults.setString(QStringLiteral("zn_waveform_color_hex"), QStringLiteral("#020202"));
    const QString outside = home.path() + QStringLiteral("/shared.znpref");
    ASSERT_TRUE(manager.writePreferencesToURL(outside, QStringLiteral("Shared"), nullptr));
    // Set back to white after the file was written, so that finding #020202 later can only come
    // from applying the import.
    defaults.setString(QStringLiteral("zn_waveform_color_hex"), QStringLiteral("#ffffff"));

    dialogs->enqueueOpen({outside});
    pane->importPrefProfile();
    // The import may finish after the call returns, so the test waits for the second entry before
    // it looks at the values.
    ASSERT_TRUE(runUntil([&] { return pane->profileItems().size() == 2; }));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("zn_waveform_color_hex")), QStringLiteral("#020202"));
    EXPECT_EQ(pane->profileItems()[1].name(), QStringLiteral("Shared"));
    // The new entry must point to a copy in the preset folder, so the profile stays available if
    // the chosen file is later moved or deleted. The import leaves that file in place.
    EXPECT_TRUE(pane->profileItems()[1].URL().startsWith(presetFolder()));
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(GlobalPane, SnapshotsAreCountedAndDeletedOnlyAfterConfirming)
{
    auto pane = makePane();
    const QString folder = presetFolder() + QStringLiteral("/Snapshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The sizes differ and add up to 123, so a total that missed a file or counted one twice would
    // show.
    for (auto [name, size] : {std::pair{"a.json", 100}, std::pair{"b.json", 23}}) {
        QFile file(folder + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }
    pane->updateSnapshotSize();
    ASSERT_TRUE(runUntil([&] { return pane->snapshotSize() == 123; }));

    alerts->enqueue(1); // Cancel
    pane->removeAllSnapshots();
    drainEvents();
    // Both files must still be there after Cancel. The answer is given as a button index, 0 for
    // Delete and 1 for Cancel.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Deleting All Snapshots"));
    alerts->enqueue(0); // Delete
    pane->removeAllSnapshots();
    drainEvents();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 0);

    pane->revealSnapshotFolder();
    // Deleting the snapshots empties the folder; the path handed to the revealer is still the
    // folder itself.
    EXPECT_EQ(revealed, QStringList{folder});
}

TEST_F(GlobalPane, OurOwnMIDIPortsAreNotOfferedAndTheStoredPortIsChosenByItsSystemIndex)
{
    destinations = {QStringLiteral("Other DAW In"), QStringLiteral("Zarnel MIDI Listen"), QStringLiteral("ZN & PT")};
    defaults.setString(QStringLiteral("midi_send_msgs_to_name"), QStringLiteral("ZN & PT"));
    auto pane = makePane();
    ZNHostApplicationSettingsView* host = pane->hostApplicationSettings();
    using Entry = ZNHostApplicationSettingsView::PortEntry;
    // Leaving out the middle port must not renumber the others. "ZN & PT" is second in the shown
    // list but keeps its system index of 2.
    EXPECT_EQ(host->currnetMIDIPortNames(),
              (QList<Entry>{{0, QStringLiteral("Other DAW In")}, {2, QStringLiteral("ZN & PT")}}));
    EXPECT_EQ(host->outputPortSelectionIndex(), 1);
    // The shown position is 1 but the link has to be given 2, since it counts all the system's
    // ports. Passing the position on would connect to our own port.
    EXPECT_TRUE(hostLink->calls.contains(QStringLiteral("destination 2")));

    hostLink->calls.clear();
    host->setOutputPortSelectionIndex(0);
    // Compared as a whole list, so one selection must lead to exactly one call to the link.
    EXPECT_EQ(hostLink->calls, QStringList{QStringLiteral("destination 0")});
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("midi_send_msgs_to_name")), QStringLiteral("Other DAW In"));

    // A set-up change that loses the stored port selects nothing by itself; a selection past
    // the list changes nothing.
    hostLink->destinations = {QStringLiteral("New Synth")};
    hostLink->calls.clear();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNMIDISetUpDidChangedNotification));
    // Checked without draining events, so the port list has to be rebuilt before the post returns.
    EXPECT_EQ(host->currnetMIDIPortNames(), (QList<Entry>{{0, QStringLiteral("New Synth")}}));
    host->setOutputPortSelectionIndex(5);
    EXPECT_TRUE(hostLink->calls.isEmpty());
    // The lost port's name stays stored, although neither the new list nor the selection past its
    // end offers it.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("midi_send_msgs_to_name")), QStringLiteral("Other DAW In"));
}

TEST_F(GlobalPane, TheCompensationRangeFollowsTheLatencyTestAndLeavesTheStoredValue)
{
    defaults.setDouble(QStringLiteral("midi_seek_compensate"), 700.0);
    auto pane = makePane();
    ZNHostApplicationSettingsView* host = pane->hostApplicationSettings();
    struct Case {
        double result;
        double min;
        double max;
    };
    for (const Case& c :
         {Case{120, -240, 360}, Case{0, -1000, 1500}, Case{-300, -1000, 1500}, Case{500, -1000, 1500}}) {
        defaults.setDouble(QStringLiteral("midi_latency_test_result"), c.result);
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNMIDILatencyTestDidFinishNotification));
        EXPECT_EQ(host->minMIDICompensationValue(), c.min) << c.result;
        EXPECT_EQ(host->maxMIDICompensationValue(), c.max) << c.result;
    }
    defaults.setDouble(QStringLiteral("midi_latency_test_result"), 120);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNMIDILatencyTestDidFinishNotification));
    // With a result of 120 the upper end is 360, below the stored 700. The range only limits what
    // the controls offer and must not rewrite the user's value.
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("midi_seek_compensate")), 700.0);
}

TEST_F(GlobalPane, SynchronisationSourceAndMethodReachTheLink)
{
    defaults.setString(QStringLiteral("zn_midi_sync_option"), QStringLiteral("SPP"));
    auto pane = makePane();
    ZNHostApplicationSettingsView* host = pane->hostApplicationSettings();
    // MTC is option 0 and SPP is option 1; the defaults hold the name and not the index.
    EXPECT_EQ(host->indexOfSelectedMIDISyncronisationOption(), 1u);
    EXPECT_EQ(host->findChild<QComboBox*>(QStringLiteral("midiSynchronisationButton"))->currentText(),
              QStringLiteral("Song Position Pointer (SPP)"));
    host->synchronisationOptionForMIDIDidChange(0);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("zn_midi_sync_option")), QStringLiteral("MTC"));
    EXPECT_TRUE(hostLink->calls.contains(QStringLiteral("spp 0")));

    // The second method is added first so that index 1 exists when it is chosen.
    hostLink->methods << QStringLiteral("Using ReWire");
    hostLink->calls.clear();
    host->communicationMethodDidChange(1);
    // The order is part of the check: the method is changed before the current time is asked for,
    // so the request goes out over the new method.
    EXPECT_EQ(hostLink->calls, (QStringList{QStringLiteral("method 1"), QStringLiteral("request time")}));
    EXPECT_FALSE(host->canSelectMIDIControls());
    // The link falls back to MIDI and says so.
    hostLink->method = 0;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNExtAppCommMethodDidChangeNotification), nullptr,
                                             {{QStringLiteral("ext_comm_method"), 0}});
    EXPECT_EQ(host->indexOfSelectedCommunicationMethod(), 0u);
    EXPECT_TRUE(host->canSelectMIDIControls());
}

TEST_F(GlobalPane, RollFlagsAreInitialisedOnceFromTheirValues)
{
    defaults.setInteger(QStringLiteral("midi_preroll"), 0);
    defaults.setInteger(QStringLiteral("midi_postroll"), 2000);
    {
        // Built and dropped at once, because building the pane is what writes the flags. A preroll
        // of 0 gives false and a postroll of 2000 gives true.
        auto pane = makePane();
    }
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("midi_preroll_in_use")));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("midi_postroll_in_use")));
    defaults.setInteger(QStringLiteral("midi_preroll"), 1500);
    auto pane = makePane();
    // The flag already exists, so the second pane leaves it false although the preroll is now
    // 1500. Working it out again would override a choice the user made in between.
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("midi_preroll_in_use")));
}

TEST_F(GlobalPane, TheAudioOutputListChoosesAndResetsTheSelectorsDevice)
{
    auto pane = makePane();
    // The selector settles on a device first, and the notification then tells the pane to read the
    // list and the choice from it.
    audioOutputs.findLastIndexOfSelectedOutputDevice();
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(OTAudidoOutputSelectorConnectedDevicesDidChangeNotification), &audioOutputs);
    EXPECT_EQ(pane->allAudioOutputDeviceNames(), (QStringList{QStringLiteral("Speakers"), QStringLiteral("Headphones"),
                                                              QStringLiteral("Studio monitors")}));
    EXPECT_EQ(pane->indexOfSelectedAudioOutputDevice(), 1u); // the system default

    pane->setIndexOfSelectedAudioOutputDevice(2);
    // The choice must reach the selector and not only the button, as the selector is shared with
    // the pane by pointer and outlives it.
    EXPECT_EQ(audioOutputs.indexOfSelectedOutputDevice(), 2u);
    EXPECT_EQ(pane->audioOutputDeviceButton()->currentText(), QStringLiteral("Studio monitors"));

    pane->resetOutputAudioDeviceToDefault();
    EXPECT_EQ(pane->indexOfSelectedAudioOutputDevice(), 1u);
    EXPECT_EQ(audioOutputs.indexOfSelectedOutputDevice(), 1u);

    // A device unplugged: the list and the choice follow the selector.
    outputs.erase(outputs.begin());
    audioOutputs.connectedDeviceDidChange();
    EXPECT_EQ(pane->allAudioOutputDeviceNames(),
              (QStringList{QStringLiteral("Headphones"), QStringLiteral("Studio monitors")}));
    EXPECT_EQ(pane->audioOutputDeviceButton()->currentText(), QStringLiteral("Headphones"));
}

} // namespace
} // namespace zn::test

namespace zn::test {
namespace {

// Each bound control writes its key, and shows a change made elsewhere (the toolbar, another
// window) without writing it back.
TEST_F(GlobalPane, OptionControlsEditTheirKeysBothWays)
{
    auto pane = makePane();
    struct Row {
        const char* control;
        const char* key;
    };
    for (const Row& row : {Row{"insertionFollowsPlaybackCheckBox", "playhead_follows_playback"},
                           Row{"showDetectionSymbolCheckBox", "zn_detection_mode_enabled"},
                           Row{"detectionSymbolsOnMediaCheckBox", "zn_detection_symbols_media_window"},
                           Row{"detectionAlternativeSymbolsCheckBox", "zn_detection_alternative_selected"},
                           Row{"cloudAutoSyncCheckBox", "zn_cloud_autosync_enabled"},
                           Row{"promptLoginWindowAtLaunch", "zn_prompt_login_at_launch"}}) {
        SCOPED_TRACE(row.control);
        auto* box = pane->findChild<QCheckBox*>(QLatin1String(row.control));
        ASSERT_NE(box, nullptr);
        const QString key = QLatin1String(row.key);
        EXPECT_EQ(box->isChecked(), defaults.boolForKey(key));
        // Toggling from whatever the box shows makes the check work for keys that start on as well
        // as for those that start off.
        box->setChecked(!box->isChecked());
        EXPECT_EQ(defaults.boolForKey(key), box->isChecked());
        defaults.setBool(key, !defaults.boolForKey(key));
        // The box must follow a change to the defaults at once, as no events are processed in
        // between.
        EXPECT_EQ(box->isChecked(), defaults.boolForKey(key));
    }
}

TEST_F(GlobalPane, SlidersShowAndStoreTheirValuesInTheirOwnUnits)
{
    defaults.setDouble(QStringLiteral("zn_detection_symbol_height_ratio"), 0.25);
    defaults.setDouble(QStringLiteral("zn_detection_button_size"), 1e9); // damaged
    auto pane = makePane();
    auto* preroll = pane->findChild<QSlider*>(QStringLiteral("moviePrerollSlider"));
    auto* prerollField = pane->findChild<QSpinBox*>(QStringLiteral("moviePrerollTextField"));
    auto* height = pane->findChild<QSlider*>(QStringLiteral("detectionSymbolHeightSlider"));
    auto* buttonSize = pane->findChild<QSlider*>(QStringLiteral("phonicMarkerButtonSizeSlider"));
    // The lookups go by object name and give null on a mismatch, so all four are checked before
    // any is used.
    ASSERT_TRUE(preroll && prerollField && height && buttonSize);
    EXPECT_EQ(preroll->value(), 500); // the factory value
    EXPECT_EQ(height->value(), 25);
    // A value far beyond the range is shown at the slider's end. Opening the pane must not write
    // that end back, or merely looking at the preferences would change them.
    EXPECT_EQ(buttonSize->value(), buttonSize->maximum());
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("zn_detection_button_size")), 1e9) << "shown, not stored";

    prerollField->setValue(1200);
    // The field and the slider edit the same key, so a value entered in one has to appear in the
    // other.
    EXPECT_EQ(preroll->value(), 1200);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("movie_preroll")), 1200);
    height->setValue(60);
    // The slider counts in hundredths of the stored ratio: 0.25 is shown as 25, and 60 is stored
    // as 0.6.
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(QStringLiteral("zn_detection_symbol_height_ratio")), 0.6);
}

TEST_F(GlobalPane, DetectionOptionsFollowTheSymbolsAndTheMarkup)
{
    auto pane = makePane();
    auto* show = pane->findChild<QCheckBox*>(QStringLiteral("showDetectionSymbolCheckBox"));
    show->setChecked(false);
    EXPECT_FALSE(pane->detectionOptionBox()->isEnabled());
    show->setChecked(true);
    EXPECT_TRUE(pane->detectionOptionBox()->isEnabled());

    // The symbols were switched on just above, so the controls disabled below can only be due to
    // the markup. The pane is asked to appear again to pick up the change.
    ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(true);
    pane->viewWillAppear();
    EXPECT_FALSE(pane->canChangeAdvancedDetectonMode());
    EXPECT_FALSE(show->isEnabled());
    EXPECT_FALSE(pane->detectionOptionBox()->isEnabled());
    // The helper is shared by the whole process, so the setting is put back for the tests that
    // follow.
    ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(false);
}

TEST_F(GlobalPane, CloudOptionsWaitForACloudClientAndKeepTheIntervalAboveTwentySeconds)
{
    defaults.setDouble(QStringLiteral("zn_cloud_autosync_interval"), 5);
    // This pane is built before the cloud part is provided, so its options have to be disabled.
    EXPECT_FALSE(makePane()->cloudOptionsBox()->isEnabled());

    providePart(kZNCloudSettingsAvailablePart, true);
    auto pane = makePane();
    // Withdrawn as soon as the pane is built, so a failed assertion further down cannot leave the
    // part behind for other tests. The box stays enabled, as the pane had the part when it was
    // made.
    withdrawPart(kZNCloudSettingsAvailablePart);
    EXPECT_TRUE(pane->cloudOptionsBox()->isEnabled());
    auto* interval = pane->findChild<QSpinBox*>(QStringLiteral("cloudAutoSyncIntervalField"));
    ASSERT_NE(interval, nullptr);
    // The stored 5 is below the field's lower limit and is shown as 20; a value above the limit,
    // such as 90, is stored as entered.
    EXPECT_EQ(interval->value(), 20);
    interval->setValue(90);
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("zn_cloud_autosync_interval")), 90.0);
}

} // namespace
} // namespace zn::test
