/*
 * Checks how ZNDocumentCommands decides whether a menu item is enabled and which title, check mark
 * and visibility it gets, using a fake document whose state the tests set directly. The main test
 * is a table: a row changes the fake or the command set, asks validate about one action, and
 * compares the result, first by the action's name and then by its key. The remaining tests cover
 * actions the set leaves to others, debug commands that reach a host, looping that validation
 * itself turns off, and the timecode text kept between validations.
 */
#include "CommandFakes.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "Platform/NotificationCenter.h"
#include "Playback/ZNExternalApplicationDocument.h"
#include "Platform/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace zn::test {
namespace {

using Q = ZNScriptQuery;

using MenuValidation = CommandsFixture;

// Builds an expected result. An argument left out becomes nullopt, meaning the command says
// nothing about that part of the item, which differs from false: the loop rows expect a check
// state that is present and false, while on(true) carries none.
ZNCommandValidation on(bool enabled, std::optional<QString> title = std::nullopt,
                       std::optional<bool> checked = std::nullopt, std::optional<bool> hidden = std::nullopt)
{
    return ZNCommandValidation{enabled, std::move(title), checked, hidden};
}

// Text for failure messages. A missing value prints as a dash and a present one as its number, so
// an absent check state can be told from an unchecked one: on(true) reads enabled 1 title '-'
// checked - hidden -.
std::string describe(const ZNCommandValidation& v)
{
    return QStringLiteral("enabled %1 title '%2' checked %3 hidden %4")
        .arg(v.enabled)
        .arg(v.title.value_or(QStringLiteral("-")))
        .arg(v.checked ? QString::number(*v.checked) : QStringLiteral("-"))
        .arg(v.hidden ? QString::number(*v.hidden) : QStringLiteral("-"))
        .toStdString();
}

TEST_F(MenuValidation, EveryRowOfTheTableFromTheDocumentState)
{
    using Setup = std::function<void(FakeCommandDocument&, ZNDocumentCommands&)>;
    auto script = [](std::initializer_list<Q> yes) {
        return [yes](FakeCommandDocument& d, ZNDocumentCommands&) { d.scriptFake.yes = yes; };
    };
    // Leaves the fixture as SetUp made it. Rows using it depend on the fake's defaults: go to
    // timecode is enabled because the transport starts out stopped, and add line is disabled
    // because no script query is answered yes.
    const Setup none = [](FakeCommandDocument&, ZNDocumentCommands&) {};
    // Changes nothing but the transport, so a row shows whether its action cares about playback:
    // saveDocument: stays enabled while playing, saveDocumentAs: does not.
    const Setup playing = [](FakeCommandDocument& d, ZNDocumentCommands&) { d.transportFake.playing = true; };
    // Local recording is state of the command set, not of the document, which is why a setup
    // receives both objects.
    const Setup recording = [](FakeCommandDocument& d, ZNDocumentCommands& c) {
        c.setLocalRecordingMode(true);
        (void)d;
    };
    // Takes the edit controller away altogether, which is a different case from a script that
    // answers no: addScene: is enabled under none, where no query is answered yes, and disabled
    // here.
    const Setup noScript = [](FakeCommandDocument& d, ZNDocumentCommands&) { d.hasScript = false; };
    // Items that act on the transport must be disabled without one, but play/stop still has to
    // report its title, so the menu text does not depend on a transport being there.
    const Setup noTransport = [](FakeCommandDocument& d, ZNDocumentCommands&) { d.hasTransport = false; };
    // Without a timeline the zoom command is disabled, and the marker navigator is disabled too
    // but still reports an explicit unchecked state.
    const Setup noTimeline = [](FakeCommandDocument& d, ZNDocumentCommands&) { d.hasTimeline = false; };
    // One row of the table, independent of the others, so rows can be added or moved freely.
    struct Case {
        const char* what;
        // Runs after the fixture is rebuilt and before the first validation, so it may change the
        // fake document, the command set or both.
        Setup setup;
        // Passed to validate exactly as written. Most names end in a colon, but a few, such as
        // playbackSubMenuItem, have none.
        const char* action;
        // The tag of the menu item that asks. It matters in the playback rate rows, where one
        // action serves several items: tag 1 is the item for rate 1 and is checked, tag 0 the item
        // for rate 0.5 and is not. The other rows pass 0.
        int tag;
        // The hidden part is expected only in the frame rate conversion rows: at 25 fps the item
        // is enabled and shown, at 23.976 and 29.97 fps it is disabled and hidden.
        ZNCommandValidation expected;
    };
    // The fixture project shows 24 fps timecode from 01:00:00:00; the transport stands at 3610 s.
    const Case cases[] = {
        {"1 add scene with an edit controller", none, "addScene:", 0, on(true)},
        {"1 add scene without one", noScript, "addScene:", 0, on(false)},
        {"2 save while no save runs", playing, "saveDocument:", 0, on(true)},
        {"2 save while saving", [](FakeCommandDocument& d, ZNDocumentCommands&) { d.saving = true; }, "saveDocument:", 0,
         on(false)},
        {"3 add line", script({Q::CanAddLine}), "addLine:", 0, on(true)},
        {"3 add line not possible", none, "addLine:", 0, on(false)},
        {"4 delete scene", script({Q::CanDeleteScene}), "deleteScene:", 0, on(true)},
        {"5 delete line", script({Q::CanDeleteLine}), "deleteLine:", 0, on(true)},
        {"6 delete selected nodes", script({Q::CanDeleteSelectedNodes}), "deleteSelectedNode:", 0, on(true)},
        {"6 delete: follows the same predicate", script({Q::CanDeleteSelectedNodes}), "delete:", 0, on(true)},
        {"7 copy", script({Q::CanCopy}), "copy:", 0, on(true)},
        {"8 cut", script({Q::CanCut}), "cut:", 0, on(true)},
        {"9 paste", script({Q::CanPaste}), "paste:", 0, on(true)},
        {"9 paste without an edit controller", noScript, "paste:", 0, on(false)},
        {"10 previous line", script({Q::CanSelectPrevLine}), "selectPrevLine:", 0, on(true)},
        {"11 next line", script({Q::CanSelectNextLine}), "selectNextLine:", 0, on(true)},
        {"12 previous scene", script({Q::CanSelectPrevScene}), "selectPreviousScene:", 0, on(true)},
        {"13 next scene", script({Q::CanSelectNextScene}), "selectNextScene:", 0, on(true)},
        {"14 split scene", script({Q::CanSplitScene}), "splitScene:", 0, on(true)},
        {"15 done lines", script({Q::OnlyFilmedLinesSelected}), "doneSelectedLines:", 0, on(true)},
        {"15 undone lines", script({Q::CanCopy}), "undoneSelectedLines:", 0, on(false)},
        {"16 spot start", script({Q::CanSpotLineStart}), "spotLineStart:", 0, on(true)},
        {"17 spot end", script({Q::CanSpotLineEnd}), "spotLineEnd:", 0, on(true)},
        {"18 word times by length", script({Q::OnlyFilmedLinesSelected}), "resetWordTimesByWordLength:", 0, on(true)},
        {"18 even word times", script({Q::OnlyFilmedLinesSelected}), "resetWordTimesEvenly:", 0, on(true)},
        {"19 advanced paste", script({Q::CanDoAdvancedPaste}), "advancedPaste:", 0, on(true)},
        {"20 go to timecode when stopped", none, "didClickGotoTimecode:", 0, on(true)},
        {"20 go to timecode while playing", playing, "didClickGotoTimecode:", 0, on(false)},
        {"20 locate to start while playing", playing, "locateToStart:", 0, on(false)},
        {"20 locate to start without a transport", noTransport, "locateToStart:", 0, on(false)},
        {"21 split line", script({Q::OnlyOneFilmedLineSelected}), "splitLine:", 0, on(true)},
        {"22 save as while playing", playing, "saveDocumentAs:", 0, on(false)},
        {"22 revert when stopped", none, "revertDocumentToSaved:", 0, on(true)},
        {"22 duplicate while playing", playing, "duplicateDocument:", 0, on(false)},
        {"22 browse versions while playing", playing, "browseDocumentVersions:", 0, on(false)},
        {"23 audio-only export of the project's media", none, "exportAudioOnly:", 0, on(true)},
        {"23 audio-only export while the streamed media is in use",
         [](FakeCommandDocument& d, ZNDocumentCommands&) { d.remote = true; }, "exportAudioOnly:", 0, on(false)},
        {"23 sync-analysis export while the streamed media is in use",
         [](FakeCommandDocument& d, ZNDocumentCommands&) { d.remote = true; }, "exportForSyncAnalysis:", 0, on(false)},
        {"24 loop without a playable item is switched off",
         [](FakeCommandDocument& d, ZNDocumentCommands& c) {
             // Both changes are needed. With looping left off, the item would be unchecked anyway
             // and the row would not show that validation clears a switch that was on.
             c.setLoopEnabled(true);
             d.transportFake.loopable = false;
         },
         "toggleSelectedLinesPlaybackLooping:", 0, on(true, std::nullopt, false)},
        {"24 loop on with a playable item",
         [](FakeCommandDocument&, ZNDocumentCommands& c) { c.setLoopEnabled(true); },
         "toggleSelectedLinesPlaybackLooping:", 0, on(true, std::nullopt, true)},
        {"25 marker navigator hidden", none, "showMarkerNavigator:", 0, on(true, std::nullopt, false)},
        {"25 marker navigator visible",
         [](FakeCommandDocument& d, ZNDocumentCommands&) { d.timelineFake.navigator = true; }, "showMarkerNavigator:", 0,
         on(true, std::nullopt, true)},
        {"25 marker navigator without a timeline", noTimeline, "showMarkerNavigator:", 0, on(false, std::nullopt, false)},
        {"26 previous marker exists",
         [](FakeCommandDocument& d, ZNDocumentCommands&) { d.timelineFake.markers = {3605.0}; }, "selectPreviousMarker:", 0,
         on(true)},
        {"26 a marker within 0.0083 s is not previous",
         [](FakeCommandDocument& d, ZNDocumentCommands&) { d.timelineFake.markers = {3609.995}; },
         "selectPreviousMarker:", 0, on(false)},
        {"27 next marker exists",
         [](FakeCommandDocument& d, ZNDocumentCommands&) { d.timelineFake.markers = {3620.0}; }, "selectNextMarker:", 0,
         on(true)},
        {"27 no next marker", none, "selectNextMarker:", 0, on(false)},
        {"28 previous line of the character names it",
         [](FakeCommandDocument& d, ZNDocumentCommands&) {
             // The wording is the script's, not the command set's: the title given here must come
             // back unchanged. The next row expects the title even when the answer is no, so a
             // disabled item still names what it is about.
             d.scriptFake.yes = {Q::CanSelectPrevLineOfSelectedCharacter};
             d.scriptFake.characterTitle = QStringLiteral("Previous line of BOB");
         },
         "selectPrevLineOfSelectedCharacter:", 0, on(true, QStringLiteral("Previous line of BOB"))},
        {"29 next line of the character, none left",
         [](FakeCommandDocument& d, ZNDocumentCommands&) { d.scriptFake.characterTitle = QStringLiteral("Next line of"); },
         "selectNextLineOfSelectedCharacter:", 0, on(false, QStringLiteral("Next line of"))},
        {"30 remove overlaps with a current line", script({Q::HasCurrentFilmedLine}), "adjustDurationNotToOverlap:", 0,
         on(true)},
        {"30 end times to next starts without one", none,
         "adjustCurrentlySelectedFilmedLineEndTimesToNextStartTimes", 0, on(false)},
        {"31 merge scenes", script({Q::CanMergeScenes}), "mergeScenes:", 0, on(true)},
        {"32 merge lines", script({Q::CanMergeSelectedLine}), "mergeSelectedLine:", 0, on(true)},
        {"33 upload while logged out", none, "cloudPushProject:", 0, on(false, QStringLiteral("Upload project..."))},
        {"33 sync an uploaded project while logged in",
         [](FakeCommandDocument& d, ZNDocumentCommands&) {
             // Two separate facts decide this item. Being logged in enables it, and the project's
             // cloud identifier picks the title: logged out gives a disabled upload item, logged
             // in with P-1 an enabled sync item.
             d.cloudFake.in = true;
             d.fixtureProject->setCloudUUID(QStringLiteral("P-1"));
         },
         "cloudPushProject:", 0, on(true, QStringLiteral("Sync project..."))},
        {"33 an empty cloud identifier is not uploaded",
         [](FakeCommandDocument& d, ZNDocumentCommands&) {
             d.cloudFake.in = true;
             d.fixtureProject->setCloudUUID(QString());
         },
         "cloudPushProject:", 0, on(true, QStringLiteral("Upload project..."))},
        {"34 add marker names the current timecode", none, "addMarkerFromMainMenu:", 0,
         on(true, QStringLiteral("Add marker at 01:00:10:00"))},
        {"35 split scene from the current time", script({Q::CanSplitSceneFromCurrentTime}), "splitSceneFromCurrentTime:",
         0, on(true, QStringLiteral("Split scene from 01:00:10:00"))},
        {"35 split scene where it cannot", none, "splitSceneFromCurrentTime:", 0,
         on(false, QStringLiteral("Can't split scene here"))},
        {"36 playback menu", none, "playbackSubMenuItem", 0, on(true, QStringLiteral("Playback"))},
        {"36 playback menu while recording locally", recording, "playbackSubMenuItem", 0,
         on(true, QStringLiteral("Record"))},
        {"36 rate menu while recording locally", recording, "playbackRateSubMenuItem", 0, on(false)},
        {"37 play/stop", none, "handlePlayStopMenuItem:", 0, on(true, QStringLiteral("Play/Stop"))},
        {"37 play/stop while recording locally", recording, "handlePlayStopMenuItem:", 0,
         on(true, QStringLiteral("Record selected line(s)/Stop"))},
        {"37 play/stop without a transport", noTransport, "handlePlayStopMenuItem:", 0,
         on(false, QStringLiteral("Play/Stop"))},
        {"37 play/stop while playback may not start",
         [](FakeCommandDocument& d, ZNDocumentCommands&) { d.playbackAllowed = false; }, "handlePlayStopMenuItem:", 0,
         on(false, QStringLiteral("Play/Stop"))},
        {"38 play selected lines", script({Q::OnlyFilmedLinesSelected}), "playSelectedLines:", 0,
         on(true, QStringLiteral("Play selected line(s)"))},
        {"38 record from the selected line",
         [](FakeCommandDocument& d, ZNDocumentCommands& c) {
             // The same query answered yes without recording mode gives the title Play selected
             // line(s) in the row above, so the mode alone accounts for the different title here.
             c.setLocalRecordingMode(true);
             d.scriptFake.yes = {Q::OnlyFilmedLinesSelected};
         },
         "playSelectedLines:", 0, on(true, QStringLiteral("Record from selected line/Stop"))},
        {"39 rate 1 is checked", none, "handlePlaybackRateChange:", 1, on(true, std::nullopt, true)},
        {"39 rate 0.5 is not", none, "handlePlaybackRateChange:", 0, on(true, std::nullopt, false)},
        {"39 rates while recording locally", recording, "handlePlaybackRateChange:", 1, on(false, std::nullopt, true)},
        {"39 loop while recording locally", recording, "toggleSelectedLinesPlaybackLooping:", 0,
         on(false, std::nullopt, false)},
        {"40 conversion at 25 fps", [](FakeCommandDocument& d, ZNDocumentCommands&) { d.fps = 25.0f; },
         "fpsChange23_976To25:", 0, on(true, std::nullopt, std::nullopt, false)},
        {"40 conversion at 23.976 fps", [](FakeCommandDocument& d, ZNDocumentCommands&) { d.fps = 23.976f; },
         "fpsChange23_976To25:", 0, on(false, std::nullopt, std::nullopt, true)},
        {"40 conversion at 29.97 fps", [](FakeCommandDocument& d, ZNDocumentCommands&) { d.fps = 29.97f; },
         "fpsChange23_976To25:", 0, on(false, std::nullopt, std::nullopt, true)},
        {"41 detail editor needs the script editor's view", script({Q::OnlyOneItemSelected}), "toggleScriptDetailEditor:",
         0, on(true)},
        {"42 the movie export follows the document", none, "exportVideo:", 0, on(true)},
        {"42 the movie export without media", [](FakeCommandDocument& d, ZNDocumentCommands&) { d.media = false; },
         "exportVideo:", 0, on(false)},
        {"23 audio-only export without media", [](FakeCommandDocument& d, ZNDocumentCommands&) { d.media = false; },
         "exportAudioOnly:", 0, on(false)},
        // Its script text is written without media too; the sound part then says what is missing.
        {"23 sync-analysis export without media", [](FakeCommandDocument& d, ZNDocumentCommands&) { d.media = false; },
         "exportForSyncAnalysis:", 0, on(true)},
        {"42 merging with a project", playing, "mergeSubProject:", 0, on(true)},
        {"42 debug host start without a host handler", none, "didClickDebugMidiPlay:", 0, on(false)},
        {"42 zoom without a timeline", noTimeline, "timelineZoomIn:", 0, on(false)},
        {"42 zoom with one", none, "timelineZoomOut:", 0, on(true)},
    };
    // The table is finished before the loop starts, and the setups run inside it, one per row.
    for (const Case& c : cases) {
        // The test framework has already called SetUp once for this test. Calling it again undoes
        // what the last row did: row 1 takes the script away and row 3 needs it back. The pointers
        // doc and commands are read afresh after it, because SetUp may have replaced the objects.
        SetUp();
        c.setup(*doc, *commands);
        // Validation is not a pure question: in the loop rows it can switch looping off. The
        // second validation below then starts from the state this one left, and must still give
        // the same answer.
        const ZNCommandValidation v = commands->validate(QString::fromLatin1(c.action), c.tag);
        // EXPECT instead of ASSERT, so a wrong row is reported and the rest of the table still
        // runs.
        EXPECT_EQ(v, c.expected) << c.what << ": got " << describe(v) << ", wanted " << describe(c.expected);
        // As a menu asks, by the key its item keeps.
        const ZNCommandValidation byKey =
            commands->validate(commands->commandKey(QString::fromLatin1(c.action)), c.tag);
        EXPECT_EQ(byKey, c.expected) << c.what << " by key: got " << describe(byKey);
    }
}

// Keeps three questions apart: handles tells whether the set knows an action, validate gives its
// state, and carriesOut tells whether perform will run it. An action may have the second without
// the third: saveDocument: is validated in the table above, yet perform refuses it here.
TEST_F(MenuValidation, UnknownActionsAreLeftToTheItem)
{
    // An action of the whole application that concerns no document. The set must deny it both here
    // and in perform, so that the caller can leave the item as it is.
    EXPECT_FALSE(commands->handles(QStringLiteral("orderFrontStandardAboutPanel:")));
    EXPECT_TRUE(commands->handles(QStringLiteral("handlePlayStopMenuItem:")));
    EXPECT_FALSE(commands->perform(QStringLiteral("orderFrontStandardAboutPanel:")));
    // Validated here, carried out by the item's own command: saving, the movie and sound
    // exports, merges and validation.
    for (const char* action :
         {"saveDocument:", "saveDocumentAs:", "exportVideo:", "exportAudioOnly:", "exportForSyncAnalysis:",
          "mergeSubProject:", "mergeOoonaProject:", "startValidateProject:", "openVideoOutputConfiguration:"}) {
        // The answer by name, the flag in the key and the result of perform have to agree. If
        // perform returned true, it would claim a save or an export that the set had not done.
        EXPECT_FALSE(commands->carriesOut(QString::fromLatin1(action))) << action;
        EXPECT_FALSE(commands->commandKey(QString::fromLatin1(action)).carriesOut) << action;
        EXPECT_FALSE(commands->perform(QString::fromLatin1(action))) << action;
    }
    // The opposite case, without which a set that carried out nothing at all would pass the loop
    // above.
    EXPECT_TRUE(commands->carriesOut(QStringLiteral("handlePlayStopMenuItem:")));
    EXPECT_TRUE(commands->commandKey(QStringLiteral("handlePlayStopMenuItem:")).carriesOut);
    // Keys: none for an action left to the item, nor for the file items of a set without them.
    EXPECT_FALSE(commands->commandKey(QStringLiteral("orderFrontStandardAboutPanel:")).handled());
    EXPECT_FALSE(commands->commandKey(QStringLiteral("importSRT:")).handled());
    // A default-made key names no command, and validation has to answer it with a disabled result,
    // so an item without a command needs no special treatment before asking.
    EXPECT_FALSE(commands->validate(ZNCommandKey{}).enabled);
}

// The host application's commands, as if the host had sent them.
struct FakeHost : ZNExternalApplicationDocument {
    // The test below looks only at the calls list and does not check these fixed answers.
    bool chaseExternalTimeCode() const override { return false; }
    std::shared_ptr<ZNTimeCodeOption> projectTimeCodeOption() const override { return nullptr; }
    double masterStartOffsetTime() const override { return 0.0; }
    // Start and the streamer trigger are the two handlers that leave an entry. A debug command
    // sent to any other handler would therefore show up as a missing entry in the list.
    void handleMIDIStartCommand() override { calls << "start"; }
    void handleMIDIContinueCommand() override { }
    void handleMIDIStopCommand() override { }
    void handleMIDILocateCommandWithTime(double) override { }
    void handleMIDISongPositionCommand(double) override { }
    void handleMIDIQuarterFrameCommandWithTime(double) override { }
    void handleMIDITriggerStreamerCommand() override { calls << "streamer"; }
    void showProgressSheetWithMessage(const QString&) override { }
    void updateProgress(double) override { }
    void hideProgressSheet() override { }
    void showMessage(const QString&, const QString&) override { }
    QStringList calls;
};

// The table expects didClickDebugMidiPlay: to be disabled while the document has no host. Here a
// host is present, and the same action must become enabled and arrive at it.
TEST_F(MenuValidation, TheDebugCommandsActAsTheHostWould)
{
    FakeHost host;
    // Has to come before validation, which looks for the host to decide whether the debug commands
    // are enabled.
    doc->host = &host;
    for (const char* action : {"didClickDebugMidiPlay:", "didClickDebugStreamer:"}) {
        // ASSERT, because carrying out a command that the set itself calls disabled would prove
        // nothing about the way to the host.
        ASSERT_TRUE(commands->validate(QString::fromLatin1(action)).enabled) << action;
        EXPECT_TRUE(commands->perform(QString::fromLatin1(action)));
    }
    // Compares the whole list, so a command that reached the host twice, or in the wrong order,
    // fails as well.
    EXPECT_EQ(host.calls, (QStringList{"start", "streamer"}));
}

// Covers the side effect of validation: when it finds looping on but the item cannot loop, it
// turns looping off and posts the change, just as the toggle command does.
TEST_F(MenuValidation, LoopingThatCannotBeConfiguredIsSwitchedOffAndAnnounced)
{
    // Declared before the observer, whose callback holds references to both variables. Locals are
    // destroyed in reverse order, so the variables outlive the observer.
    int posts = 0;
    QVariant last;
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNTimelinePlayeControllerDidChangeLoopingNotification), doc->notificationSender(),
        [&](const Notification& n) {
            ++posts;
            last = n.userInfo.value(QStringLiteral("loop"));
        }));
    // Looping starts out off, so this turns it on and makes the first post.
    commands->perform(QStringLiteral("toggleSelectedLinesPlaybackLooping:"));
    EXPECT_TRUE(commands->isLoopingEnabled());
    commands->setLoopEnabled(true); // unchanged: no post
    EXPECT_EQ(posts, 1);
    // Only a field of the fake changes here. Looping stays on until the next validation notices.
    doc->transportFake.loopable = false;
    commands->validate(QStringLiteral("toggleSelectedLinesPlaybackLooping:"));
    EXPECT_FALSE(commands->isLoopingEnabled());
    EXPECT_EQ(posts, 2);
    // The payload carries the new state: the first post came from switching on, the second from
    // validation switching off, so the last value is false.
    EXPECT_EQ(last, QVariant(false));
}

// Two commands put the current timecode in their titles. The formatted text is kept for the time
// it was made for, and timeCodeTexts counts how often the document had to format it.
TEST_F(MenuValidation, TheTimecodeIsFormattedOncePerTime)
{
    // Needed for the count to mean something: where the scene cannot be split, the title is a
    // fixed sentence without a timecode, and the second validation would need no text.
    doc->scriptFake.yes = {Q::CanSplitSceneFromCurrentTime};
    commands->validate(QStringLiteral("addMarkerFromMainMenu:"));
    commands->validate(QStringLiteral("splitSceneFromCurrentTime:"));
    EXPECT_EQ(doc->timeCodeTexts, 1);
    // One second later, from 3610 to 3611, the title must move from 01:00:10:00 to 01:00:11:00. A
    // text kept without comparing the time would still show the old one, and the count would stay
    // at 1.
    doc->transportFake.time = 3611.0;
    EXPECT_EQ(commands->validate(QStringLiteral("addMarkerFromMainMenu:")).title,
              QStringLiteral("Add marker at 01:00:11:00"));
    EXPECT_EQ(doc->timeCodeTexts, 2);
}

} // namespace
} // namespace zn::test
