/*
 * Drives the main toolbar controller through its widgets and public calls, and checks what reaches
 * the fake document, the fake timeline and the user defaults. State travels both ways: a click or
 * slider move writes to a fake, a default or the project's settings, while
 * syncTimelineSliderValues, syncToolbarsStatus or a posted notification brings the widgets up to
 * date with values changed from outside. Tests that set a fake's field directly therefore sync or
 * post before they look at a widget. The fakes record calls as strings such as "seek 3600", so an
 * empty list proves that a request was refused.
 */
#include "CommandFakes.h"
#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/Timecode/ZNTimeCode.h"
#include "DocumentCommands/MainToolbar/ZNMainToolbarController.h"
#include "DocumentCommands/MainToolbar/ZNTimeCodeTextField.h"
#include "DocumentCommands/MainToolbar/ZNTimeCodeView.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "Models/ZNLanguage.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNPlaybackNotifications.h"
#include "TimeLineEditor/NNTimelineView.h"
#include "VideoOverlays/TimeCode/ZNTimeCodeLayer.h"
#include "Support/TestUtil.h"

#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Holds a toolbar wired to the command objects of CommandsFixture. Being a member of the derived
// class, the toolbar is destroyed before the base fixture's own members, whose raw pointers it was
// given.
class MainToolbar : public CommandsFixture {
protected:
    void SetUp() override
    {
        // The base must run first: the next two lines take raw pointers from defaults and
        // commands.
        CommandsFixture::SetUp();
        toolbar = std::make_unique<ZNMainToolbarController>(defaults.get());
        toolbar->setCommands(commands.get());
    }
    QToolButton* button(const char* name) const { return toolbar->button(QString::fromLatin1(name)); }
    // Reads the Active colour group by name, so the answer does not depend on whether the test
    // window has focus. Refused entries are recognised by this colour.
    QColor textColour() const
    {
        return toolbar->timeCodeTextField()->palette().color(QPalette::Active, QPalette::Text);
    }

    std::unique_ptr<ZNMainToolbarController> toolbar;
};

TEST_F(MainToolbar, ZoomSliderRangeFollowsTheFinerZoomDefault)
{
    FakeCommandTimeline& t = doc->timelineFake;
    const int scale = ZNMainToolbarController::kZoomScale;
    // 10 lies below the coarse range's lower limit of 20, so the sync has to correct the timeline
    // itself as well as the slider. QSlider holds integers, hence limits and value are multiplied
    // by kZoomScale.
    t.zoom = 10.0;
    toolbar->syncTimelineSliderValues();
    EXPECT_EQ(toolbar->timelineScaleSlider()->minimum(), 20 * scale);
    EXPECT_EQ(toolbar->timelineScaleSlider()->maximum(), 3600 * scale);
    EXPECT_EQ(t.zoom, 20.0);
    EXPECT_EQ(toolbar->timelineScaleSlider()->value(), 20 * scale);

    // The wider range is 0.2 to 300. The current 20 lies inside it and must survive the switch
    // untouched.
    defaults->setBool(QStringLiteral("timeline_higher_zoom_allowed"), true);
    toolbar->syncTimelineSliderValues();
    EXPECT_EQ(t.zoom, 20.0);
    EXPECT_EQ(t.minimum, 0.2);
    EXPECT_EQ(t.maximum, 300.0);

    // 0.5 is legal in the wide range alone; going back to the coarse one must lift it to 20.
    t.zoom = 0.5;
    defaults->setBool(QStringLiteral("timeline_higher_zoom_allowed"), false);
    toolbar->syncTimelineSliderValues();
    EXPECT_EQ(t.zoom, 20.0);

    // The opposite direction: moving the slider divides by the scale again, so 55 * scale arrives
    // as a zoom of 55.
    toolbar->timelineScaleSlider()->setValue(55 * scale);
    EXPECT_EQ(t.zoom, 55.0);
}

// The slider shows the zoom however it changed: the zoom commands and the zoom a project opens
// with move it too, and it writes nothing back.
TEST_F(MainToolbar, ZoomSliderFollowsTheTimelineZoom)
{
    FakeCommandTimeline& t = doc->timelineFake;
    const int scale = ZNMainToolbarController::kZoomScale;
    t.zoom = 240.0;
    toolbar->syncTimelineSliderValues();
    // Its address merely serves as the notification's sender. It is no object the toolbar knows,
    // so the slider must follow the notification whoever posts it.
    const int timelineView = 0;
    for (const double zoom : {480.0, 35.5}) {
        t.zoom = zoom;
        NotificationCenter::defaultCenter().post(
            QString::fromLatin1(kNNTimelineViewOneSecondInPointsDidChangeNotification), &timelineView);
        EXPECT_EQ(toolbar->timelineScaleSlider()->value(), int(zoom * scale));
        EXPECT_EQ(t.zoom, zoom);
    }
}

TEST_F(MainToolbar, ControlClickTogglesLoopOnly)
{
    // Toggling the loop must work even while playback is refused, and must start nothing.
    doc->playbackAllowed = false;
    // On macOS Qt reports the Control key as MetaModifier; ControlModifier stands for Command
    // there.
    toolbar->didClickToolbarPlayButton(Qt::MetaModifier);
    EXPECT_TRUE(commands->isLoopingEnabled());
    EXPECT_TRUE(doc->transportFake.calls.isEmpty());
    EXPECT_EQ(button("playButton")->property("znIcon").toString(), QStringLiteral("ToolbarLoopPlay"));

    doc->playbackAllowed = true;
    // Looping is still on from the first click, so this plays the script line. Had the extra Shift
    // been ignored, the click would have turned looping off and played nothing.
    toolbar->didClickToolbarPlayButton(Qt::MetaModifier | Qt::ShiftModifier); // not Control alone: plays
    EXPECT_EQ(doc->scriptFake.calls, QStringList{"play line"});
    commands->setLoopEnabled(false);
    // With looping off the same button goes to the transport. Its list holds just this one "play",
    // so the looped line did not pass through it.
    toolbar->didClickToolbarPlayButton(Qt::NoModifier);
    EXPECT_EQ(doc->transportFake.calls, QStringList{"play"});
}

TEST_F(MainToolbar, TypedTimecodeSeeksOnlyWithinTheProject)
{
    // The fixture project starts at 01:00:00:00 and shows 24 fps.
    ZNTimeCodeTextField* field = toolbar->timeCodeTextField();
    // One frame before the start: at 24 fps the last frame of a second is number 23.
    field->setText(QStringLiteral("00:59:59:23"));
    toolbar->didChangeTimeCodeEntry();
    EXPECT_TRUE(doc->transportFake.calls.isEmpty());
    EXPECT_EQ(textColour(), QColor(Qt::red));

    // The first frame itself is accepted. One hour is 3600 seconds, so the seek carries the
    // absolute timecode time, not an offset from the project's start.
    field->setText(QStringLiteral("01:00:00:00"));
    toolbar->didChangeTimeCodeEntry();
    EXPECT_EQ(doc->transportFake.calls, QStringList{"seek 3600"});

    field->setText(QStringLiteral("not a time"));
    toolbar->didChangeTimeCodeEntry();
    // Still the one seek from the valid entry above; unreadable text adds none.
    EXPECT_EQ(doc->transportFake.calls.size(), 1);
    EXPECT_TRUE(field->isInvalidEntry());
}

// Past the end of the project and of its media: refused; a longer movie moves the end.
TEST_F(MainToolbar, TypedTimecodePastTheEndSeeksOnlyWithinTheMedia)
{
    ZNProject* project = doc->project();
    const double start = project->masterStartOffsetTime();
    const double end = project->projectEnd();
    // Enters a time as the user would, formatted with the project's own timecode option, and
    // returns the transport calls it caused. Clearing the list first keeps an earlier seek from
    // passing for the result of this entry.
    auto type = [&](double seconds) {
        doc->transportFake.calls.clear();
        toolbar->timeCodeTextField()->setText(project->timeCodeOption()->timeCodeStringFromTimeInterval(seconds));
        toolbar->didChangeTimeCodeEntry();
        return doc->transportFake.calls;
    };
    // With no media length known, the project's end is the sole upper limit.
    doc->transportFake.duration = std::nullopt;
    EXPECT_EQ(type(end), QStringList{QStringLiteral("seek %1").arg(end)}) << "the project's last frame";
    EXPECT_TRUE(type(end + 1.0).isEmpty()) << "a second past the project";
    EXPECT_EQ(textColour(), QColor(Qt::red));

    // The media length counts from the project's start, so the limit becomes start + duration,
    // which is end + 10. For a start of 3600 and an end of 3700 the duration is 110 and the limit
    // 3710: 3701 passes and 3711 is refused.
    doc->transportFake.duration = end - start + 10.0;
    EXPECT_EQ(type(end + 1.0), QStringList{QStringLiteral("seek %1").arg(end + 1.0)}) << "within the longer movie";
    EXPECT_TRUE(type(end + 11.0).isEmpty()) << "past the movie too";
}

TEST_F(MainToolbar, TimeCodeFieldShowsItsValue)
{
    ZNTimeCodeTextField field;
    EXPECT_FALSE(field.isEnabled()); // nothing to show yet
    ZNTimeCode value;
    value.updateFromTime(std::make_shared<ZNTimeCodeOption>(25.0f, false), 10.0);
    // Marked invalid beforehand, so that the check below proves setTimeCode clears the mark.
    field.setInvalidEntry();
    field.setTimeCode(&value);
    EXPECT_EQ(field.text(), value.timeCodeString());
    EXPECT_FALSE(field.isInvalidEntry());
    EXPECT_TRUE(field.isEnabled());

    field.setInvalidEntry();
    // No second setTimeCode call: the field follows the object it was given and refreshes itself
    // when that object changes.
    value.updateFromTime(std::make_shared<ZNTimeCodeOption>(25.0f, false), 11.0);
    EXPECT_EQ(field.text(), QStringLiteral("00:00:11:00"));
    EXPECT_FALSE(field.isInvalidEntry()); // a change of the value restores white

    // Null detaches the field, which falls back to zeros and is disabled. Locals are destroyed in
    // reverse order, so value goes before field; detaching here ends the link first.
    field.setTimeCode(nullptr);
    EXPECT_EQ(field.text(), QStringLiteral("00:00:00:00"));
    EXPECT_FALSE(field.isEnabled());
}

TEST_F(MainToolbar, WhilePlayingTheRunningTimecodeIsShownInTheOverlayStyle)
{
    ZNTimeCode value;
    const auto option = std::make_shared<ZNTimeCodeOption>(25.0f, false);
    value.updateFromTime(option, 10.0);
    doc->transportFake.code = &value;
    // SetUp already made this call, but before the transport had a timecode. Repeating it lets the
    // toolbar pick up the one just assigned.
    toolbar->setCommands(commands.get());
    QWidget* strip = toolbar->view();
    ZNTimeCodeView* view = toolbar->timeCodeView();
    // isVisibleTo asks whether the widget would show if the strip did, so the test needs no window
    // on screen.
    EXPECT_TRUE(toolbar->timeCodeTextField()->isVisibleTo(strip));
    EXPECT_FALSE(view->isVisibleTo(strip));

    // The flag is set before the notification goes out, so an observer that reads the transport
    // finds it already playing.
    doc->transportFake.playing = true;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNTimelinePlayerDidStartPlaybackNotification), doc);
    EXPECT_TRUE(view->isVisibleTo(strip));
    EXPECT_FALSE(toolbar->timeCodeTextField()->isEnabled());
    value.updateFromTime(option, 11.0);
    EXPECT_EQ(view->timeCodeLayer().timeCodeString(), QStringLiteral("00:00:11:00"));
    // The layer's outlined text is drawn on the view's black.
    view->resize(220, 40);
    // grab renders the widget without showing it. The loops use the picture's own size, since on a
    // high-density display it can exceed 220 by 40.
    const QImage picture = view->grab().toImage();
    int light = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            light += qGray(picture.pixel(x, y)) > 200;
    // Each pixel with a grey value above 200 adds one. Bare black would give 0, so more than 50
    // shows that glyphs were really painted.
    EXPECT_GT(light, 50);

    doc->transportFake.playing = false;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNTimelinePlayerDidPauseNotification), doc);
    EXPECT_TRUE(toolbar->timeCodeTextField()->isVisibleTo(strip));
    EXPECT_TRUE(toolbar->timeCodeTextField()->isEnabled());
    EXPECT_EQ(toolbar->timeCodeTextField()->text(), QStringLiteral("00:00:11:00"));
    // The view points at value, a local that ends before the fixture's toolbar does. Closing must
    // drop that pointer.
    toolbar->close();
    EXPECT_EQ(view->timeCode(), nullptr);
}

TEST_F(MainToolbar, VolumeSwitchesAudioAndShowsTruncatedPercent)
{
    defaults->setBool(QStringLiteral("movie_play_audio"), true);
    toolbar->volumeSliderDidChange(0.0);
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("movie_play_audio")));
    // Any audible level switches audio back on. 0.756 is 75.6 percent: truncation shows 75% where
    // rounding would show 76%, while the default keeps the full 0.756.
    toolbar->volumeSliderDidChange(0.756);
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("movie_play_audio")));
    EXPECT_EQ(toolbar->volumeControlSlider()->toolTip(), QStringLiteral("75%"));
    EXPECT_DOUBLE_EQ(defaults->doubleForKey(QStringLiteral("movie_play_audio_volume")), 0.756);
}

TEST_F(MainToolbar, RightClickOnTheWaveformButtonOpensItsScaleWithAReset)
{
    defaults->setDouble(QStringLiteral("zn_waveform_scale"), 2.5);
    auto* waveform = dynamic_cast<ZNRightClickAwareButton*>(button("waveFormButton"));
    // Stops the test here if the cast failed, since the pointer is passed on in the next line.
    ASSERT_NE(waveform, nullptr);
    toolbar->rightButtonDidClick(waveform);
    EXPECT_TRUE(toolbar->waveformScalePopover()->isVisible());
    // The slider counts tenths: a scale of 2.5 stands at 25, position 40 stores 4.0, and the reset
    // to 1.0 moves it to 10.
    EXPECT_EQ(toolbar->waveformScaleSlider()->value(), 25);
    toolbar->waveformScaleSlider()->setValue(40);
    EXPECT_DOUBLE_EQ(defaults->doubleForKey(QStringLiteral("zn_waveform_scale")), 4.0);
    toolbar->waveformScalePopover()->findChild<QPushButton*>(QStringLiteral("resetWaveformScaleButton"))->click();
    EXPECT_DOUBLE_EQ(defaults->doubleForKey(QStringLiteral("zn_waveform_scale")), 1.0);
    EXPECT_EQ(toolbar->waveformScaleSlider()->value(), 10);
    // Leaves no open popover behind for the tests that follow.
    toolbar->waveformScalePopover()->hide();
}

TEST_F(MainToolbar, PicturesShowTheStoredModes)
{
    // A click on a stored 5 leads to 1, not to 6. The picture number is the mode plus one, here 2,
    // and the streamer button below follows the same rule: mode 3 shows picture 4.
    defaults->setInteger(QStringLiteral("zn_playback_progress_show_option"), 5);
    button("teleprompterButton")->click();
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("zn_playback_progress_show_option")), 1);
    EXPECT_EQ(ZNMainToolbarController::pictureState(button("teleprompterButton")), 2);

    // The MIDI streamer mode, which the toolbar's own cycle never makes.
    doc->fixtureProject->currentSetting()->setVideoStreamerLineMode(3);
    toolbar->syncToolbarsStatus();
    EXPECT_EQ(ZNMainToolbarController::pictureState(button("streamerButton")), 4);
    // From mode 3 the click goes to 1, so a mode outside the button's own cycle still leads back
    // into it.
    button("streamerButton")->click();
    EXPECT_EQ(doc->fixtureProject->currentSetting()->videoStreamerLineMode(), 1);
    EXPECT_EQ(ZNMainToolbarController::pictureState(button("streamerButton")), 2);

    // Without waveform data the button is disabled and its picture still follows the flag.
    doc->fixtureProject->currentSetting()->setVideoShowWaveForm(true);
    toolbar->syncToolbarsStatus();
    EXPECT_EQ(ZNMainToolbarController::pictureState(button("waveFormButton")), 1);
}

TEST_F(MainToolbar, TimelineDisplaySwitchesFlipTheirDefaults)
{
    // The phonic-marker tracks and the detection edit mode are user defaults the timeline follows.
    for (const auto& [name, key] : {std::pair{"showSymbolTrackButton", "zn_detection_symbols_media_window"},
                                    std::pair{"detectionEditModeButton", "zn_detection_mode_enabled"}}) {
        const QString k = QString::fromLatin1(key);
        // Both defaults start out unset, which reads as false, so the first click turns them on
        // and the second off. The on/off pictures are numbered 1 and 0.
        button(name)->click();
        EXPECT_TRUE(defaults->boolForKey(k)) << name;
        EXPECT_EQ(ZNMainToolbarController::pictureState(button(name)), 1) << name;
        button(name)->click();
        EXPECT_FALSE(defaults->boolForKey(k)) << name;
        EXPECT_EQ(ZNMainToolbarController::pictureState(button(name)), 0) << name;
    }
    // With script mark-up on, detection editing is not offered; the picture is left as it was.
    QWidget* strip = toolbar->view();
    // The helper is shared by the whole process, so it is switched back before the checks, where a
    // failure could not leave it on. Switching it back does not refresh the toolbar, which keeps
    // the state of the sync in between.
    ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(true);
    defaults->setBool(QStringLiteral("zn_detection_mode_enabled"), true);
    toolbar->syncToolbarsStatus();
    ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(false);
    EXPECT_FALSE(button("detectionEditModeButton")->isVisibleTo(strip));
    // The default is true by now, yet the picture is still the 0 left by the last click in the
    // loop.
    EXPECT_EQ(ZNMainToolbarController::pictureState(button("detectionEditModeButton")), 0);
    EXPECT_TRUE(button("showSymbolTrackButton")->isVisibleTo(strip));
}

TEST_F(MainToolbar, PlayingDisablesTheStepButtons)
{
    // No notification is posted here; syncToolbarsStatus reads the playing state from the
    // transport by itself.
    doc->transportFake.playing = true;
    toolbar->syncToolbarsStatus();
    for (const char* name : {"rewindButton", "minusButton", "plusButton", "fastForwardButton"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    EXPECT_EQ(button("playButton")->property("znIcon").toString(), QStringLiteral("ToolbarStop"));
    EXPECT_FALSE(button("recordButton")->isEnabled());

    // Stopped, the record button records in a recording session and opens the recording window
    // outside one.
    doc->transportFake.playing = false;
    toolbar->syncToolbarsStatus();
    EXPECT_TRUE(button("rewindButton")->isEnabled());
    EXPECT_TRUE(button("recordButton")->isEnabled());
    commands->setLocalRecordingMode(true);
    toolbar->syncToolbarsStatus();
    EXPECT_TRUE(button("recordButton")->isEnabled());
}

TEST_F(MainToolbar, SecondaryLanguageMadeDefaultMovesItsFlag)
{
    const std::vector<ZNLanguage*> languages = ZNLanguage::allProjectLanguagesInContext(&doc->objects);
    // Guards the indexing below, which relies on exactly two languages.
    ASSERT_EQ(languages.size(), 2u);
    // Finds the secondary language's index whatever order the context returns; 1 - secondary is
    // then the other one. The flags are optional, and an unset one counts as false.
    const int secondary = languages[0]->isSecondary().value_or(false) ? 0 : 1;
    toolbar->changeDefaultLanguage(secondary);
    EXPECT_TRUE(languages[size_t(secondary)]->isDefault().value_or(false));
    EXPECT_FALSE(languages[size_t(secondary)]->isSecondary().value_or(false));
    // The two languages swap roles: the former default becomes secondary, so the project is left
    // with one of each.
    EXPECT_TRUE(languages[size_t(1 - secondary)]->isSecondary().value_or(false));
    EXPECT_FALSE(languages[size_t(1 - secondary)]->isDefault().value_or(false));
    EXPECT_FALSE(doc->objects.undoManager()->canUndo()); // not undoable
}

} // namespace
} // namespace zn::test
