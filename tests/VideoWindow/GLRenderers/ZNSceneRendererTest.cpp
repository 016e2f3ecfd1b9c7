/*
 * Checks the order in which a scene calls its renderers and the values it hands them. The fixture
 * replaces the movie and cue renderers with spies that append their calls to one shared journal,
 * so a frame becomes a list of strings to compare. Where the scene passes on values, the tests
 * read them back through the renderers' getters. Settings are changed through the pointer that the
 * scene was given too, and show their effect in the next update and render.
 */
#include "GLSceneFixture.h"

#include "Models/ZNModelNotifications.h"
#include "Platform/NotificationCenter.h"
#include "VideoWindow/GLRenderers/ZNAudioCountdownRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLCountdownImageRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLDynamicOnScreenComponentRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLLinePreviewRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLRythmoBandRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLStreamerRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLTimecodeRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLWatermarkRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLVideoWindowSceneRenderer.h"
#include "VideoWindow/OpenGL/OTGLFunctions.h"
#include "VideoWindow/OpenGL/OTVideoRenderer.h"

#include "Support/TestUtil.h"

#include <algorithm>

namespace zn {
namespace {

using test::LineDesc;

// Every renderer call of a frame, in order.
using Journal = std::vector<std::string>;

// The movie's drawer as the scene drives it: records and paints the whole viewport grey.
class SpyVideoRenderer final : public OTVideoRenderer {
public:
    explicit SpyVideoRenderer(Journal& journal) : m_journal(journal) { }
    void prepare() override { m_journal.push_back("video.prepare"); }
    void updateSizes() override { }
    // Says that nothing is new, yet the ordering test still expects video.render: the scene must
    // not skip the movie on this answer.
    bool hasNewFrame() const override { return false; }
    void render() override
    {
        m_journal.push_back("video.render");
        if (auto* gl = currentGLFunctions()) {
            // Grey with full alpha, so a movie drawn by mistake in transparent window mode would
            // stand out against the transparent black expected there.
            gl->glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
            gl->glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    void unloadResources() override { m_journal.push_back("video.unload"); }
    QSizeF videoSize() const override { return m_videoSize; }
    void setVideoSize(QSizeF size) override { m_videoSize = size; }
    QSizeF viewportSize() const override { return m_viewportSize; }
    void setViewportSize(QSizeF size) override { m_viewportSize = size; }
    bool needsToUpdateSizes() const override { return false; }
    void setNeedsToUpdateSizes(bool) override { }
    bool reserveBottomSpace() const override { return m_reserve; }
    void setReserveBottomSpace(bool reserve) override { m_reserve = reserve; }
    float bottomSpace() const override { return m_bottomSpace; }
    void setBottomSpace(float fraction) override { m_bottomSpace = fraction; }
    float videoScaleMult() const override { return m_scale; }
    void setVideoScaleMult(float scale) override { m_scale = scale; }
    float brightness() const override { return m_brightness; }
    void setBrightness(float brightness) override { m_brightness = brightness; }
    bool isFlipped() const override { return m_flipped; }
    void setFlipped(bool flipped) override { m_flipped = flipped; }

private:
    Journal& m_journal;
    QSizeF m_videoSize, m_viewportSize;
    bool m_reserve = false, m_flipped = false;
    float m_bottomSpace = 0, m_scale = 1, m_brightness = 1;
};

// A cue renderer that records its calls instead of drawing.
template <typename Base> class Spy : public Base {
public:
    // Forwards everything after the name to Base, so the same template serves renderers built
    // without arguments and the cloud watermark, which takes a user source.
    template <typename... Args>
    Spy(Journal& journal, std::string name, Args&&... args)
        : Base(std::forward<Args>(args)...), m_journal(journal), m_name(std::move(name))
    {
    }
    // These overrides do not call Base, so nothing is loaded or drawn. The setters and getters
    // inherited from Base keep working, and the candidate line test reads them.
    void prepare() override { m_journal.push_back(m_name + ".prepare"); }
    void update() override { m_journal.push_back(m_name + ".update"); }
    void render() override { m_journal.push_back(m_name + ".render"); }
    void unloadResources() override { m_journal.push_back(m_name + ".unload"); }

private:
    Journal& m_journal;
    std::string m_name;
};

// The beeps also stop when told.
class SpyBeeps final : public Spy<ZNAudioCountdownRenderer> {
public:
    // Spy's own m_journal is private, so this class keeps a second reference to the same journal
    // for stop().
    explicit SpyBeeps(Journal& journal) : Spy(journal, "beeps"), m_journal(journal) { }
    void stop() override { m_journal.push_back("beeps.stop"); }

private:
    Journal& m_journal;
};

// A signed-in user, which the cloud watermark needs to be rendered; with a null source it is still
// updated.
class LoggedIn final : public ZNCloudUserSource {
public:
    bool loggedIn() const override { return true; }
    QString user() const override { return QStringLiteral("amy"); }
};

// A test changes the settings or the scene, calls frame() and compares the returned calls or the
// values the renderers received.
class SceneRendering : public ::testing::Test {
protected:
    static constexpr int W = 320, H = 180;
    void SetUp() override
    {
        QString why;
        gl = test::GLTestContext::create(QSize(W, H), &why);
        ASSERT_TRUE(gl) << why.toStdString();
        settings = settingsFixture.make();
        video = std::make_shared<SpyVideoRenderer>(journal);
        scene.setVideoRenderer(video);
        scene.setHideDoneLines(false);
        scene.setRythmobandRenderer(std::make_unique<Spy<ZNOpenGLRythmoBandRenderer>>(journal, "band"));
        scene.setTimecodeRenderer(std::make_unique<Spy<ZNOpenGLTimecodeRenderer>>(journal, "timecode"));
        scene.setLinePreviewRenderer(std::make_unique<Spy<ZNOpenGLLinePreviewRenderer>>(journal, "preview"));
        scene.setStreamerRenderer(std::make_unique<Spy<ZNOpenGLStreamerRenderer>>(journal, "streamer"));
        scene.setAudioCountdownRenderer(std::make_unique<SpyBeeps>(journal));
        scene.setImageCountdownRenderer(std::make_unique<Spy<ZNOpenGLCountdownImageRenderer>>(journal, "countdown"));
        scene.setDynamicComponenetRenderer(
            std::make_unique<Spy<ZNOpenGLDynamicOnScreenComponentRenderer>>(journal, "strips"));
        scene.setWatermarkRenderer(std::make_unique<Spy<ZNOpenGLWatermarkRenderer>>(journal, "watermark"));
        scene.setCloudUsernameWatermarkRenderer(
            std::make_unique<Spy<ZNOpenGLCloudWatermarkRenderer>>(journal, "cloud", scene.cloudUserSource()));
        scene.setSettings(settings);
        scene.setViewportSize(QSizeF(W, H));
        scene.prepare();
        journal.clear();
    }
    // The calls of one update and render.
    Journal frame()
    {
        // Drops calls made since the last frame, such as those of prepare(). The caller gets a
        // copy, which later frames leave unchanged.
        journal.clear();
        scene.update();
        scene.render();
        return journal;
    }

    // Declared first and so destroyed last: the scene and its renderers go while the context and
    // the journal they refer to still exist.
    std::unique_ptr<test::GLTestContext> gl;
    test::SettingsFixture settingsFixture;
    std::shared_ptr<ZNVideoOverlayAppearance> settings;
    Journal journal;
    std::shared_ptr<SpyVideoRenderer> video;
    ZNOpenGLVideoWindowSceneRenderer scene;
};

// Draws three frames with one scene: cues off, cues on, then transparent with the countdown off.
// In each list the updates come before the first render. The two orders differ: the band updates
// first but renders after the watermarks and the streamer, so it lands on top of them.
TEST_F(SceneRendering, DrawsTheMovieFirstAndOnlyTheCuesShown)
{
    // The watermarks update always; the beep stops while it is off.
    const Journal always{"cloud.update", "watermark.update"};
    Journal expected = always;
    expected.insert(expected.end(), {"video.render", "beeps.stop"});
    EXPECT_EQ(frame(), expected);

    settings->rythmobandShown = true;
    settings->watermarkShown = true;
    settings->timecodeShown = true;
    settings->linePreviewShown = true;
    settings->streamerShown = true;
    settings->countdownBeepEnabled = true;
    settings->countdownVisuallyShown = true;
    settings->dynamicComponenetsShown = true;
    scene.setCloudUserSource(std::make_shared<LoggedIn>());
    EXPECT_EQ(frame(), (Journal{"band.update", "cloud.update", "watermark.update", "timecode.update", "preview.update",
                                "streamer.update", "beeps.update", "countdown.update", "strips.update", "video.render",
                                "watermark.render", "cloud.render", "streamer.render", "band.render", "timecode.render",
                                "preview.render", "beeps.render", "countdown.render", "strips.render"}));

    // The visual countdown belongs to the beep: off with it, and the beep stops.
    settings->countdownBeepEnabled = false;
    scene.setTransparentWindowMode(true);
    // watermarkShown is still true, so the missing cloud.render below comes from the null user
    // source alone.
    scene.setCloudUserSource(nullptr);
    EXPECT_EQ(frame(), (Journal{"band.update", "cloud.update", "watermark.update", "timecode.update", "preview.update",
                                "streamer.update", "strips.update", "watermark.render", "streamer.render",
                                "band.render", "timecode.render", "preview.render", "beeps.stop", "strips.render"}));
}

// A movie export's settings cannot change: the cues they hide are never drawn, so their
// renderers make no textures (32 MB each for the line preview and the strips) unless one is
// drawn after all. Settings that may change get every renderer prepared at once.
TEST_F(SceneRendering, FixedSettingsLeaveTheHiddenCuesUnprepared)
{
    // Keeps the calls that end in the eight characters of .prepare. The length is tested first
    // because size() - 8 would wrap around for a shorter string; beeps.stop, ten long, is compared
    // from index 2 and dropped.
    const auto prepares = [](const Journal& j) {
        Journal out;
        for (const std::string& call : j)
            if (call.size() > 8 && call.compare(call.size() - 8, 8, ".prepare") == 0)
                out.push_back(call);
        return out;
    };
    const Journal everyCue{"video.prepare",     "band.prepare",    "cloud.prepare",    "watermark.prepare",
                           "timecode.prepare",  "preview.prepare", "streamer.prepare", "beeps.prepare",
                           "countdown.prepare", "strips.prepare"};
    scene.prepare();
    EXPECT_EQ(prepares(journal), everyCue);

    settings->setLocked(true);
    journal.clear();
    scene.prepare();
    // Missing are the preview, the countdown and the strips. The band, the timecode and the other
    // cues are hidden too, yet are still prepared at once.
    EXPECT_EQ(prepares(journal), (Journal{"video.prepare", "band.prepare", "cloud.prepare", "watermark.prepare",
                                          "timecode.prepare", "streamer.prepare", "beeps.prepare"}));
    frame();
    EXPECT_EQ(prepares(journal), Journal{});

    // Shown after all: prepared before its first update, once.
    settings->linePreviewShown = true;
    settings->countdownBeepEnabled = true;
    settings->countdownVisuallyShown = true;
    settings->dynamicComponenetsShown = true;
    const Journal first = frame();
    EXPECT_EQ(prepares(first), (Journal{"preview.prepare", "countdown.prepare", "strips.prepare"}));
    // Iterators into one vector compare by position. If preview.prepare were missing, find() would
    // return end() and the check would fail.
    EXPECT_LT(std::find(first.begin(), first.end(), "preview.prepare"),
              std::find(first.begin(), first.end(), "preview.update"));
    EXPECT_EQ(prepares(frame()), Journal{});

    // Those shown with fixed settings are prepared at once.
    journal.clear();
    // A further prepare() covers the full list again, including the three cues that a frame has
    // already prepared.
    scene.prepare();
    EXPECT_EQ(prepares(journal), everyCue);
}

// The spies skip the renderers' own update(), so the lists and times read here are what the scene
// handed over. Mode 1 gives the selected line alone, mode 2 the lines within reach, and streamer
// mode 3 none.
TEST_F(SceneRendering, CandidateLinesFollowTheModesAndTheLatency)
{
    test::BandSnapshotBuilder builder;
    builder.add(
        LineDesc{"a", 0, QColor(0, 0, 255), 10.0, 11.0, {}, 0.1, 0.1, QStringLiteral("A"), QStringLiteral("sel")});
    builder.add(
        LineDesc{"b", 1, QColor(0, 0, 255), 11.0, 12.0, {}, 0.1, 0.1, QStringLiteral("B"), QStringLiteral("other")});
    builder.add(
        LineDesc{"c", 1, QColor(0, 0, 255), 16.0, 17.0, {}, 0.1, 0.1, QStringLiteral("C"), QStringLiteral("late")});
    scene.setSyncTimingData(builder.build());
    scene.setSelectedLineUUIDs({QStringLiteral("sel")});
    settings->streamerShown = true;
    settings->streamerDuration = 3;
    settings->countdownBeepEnabled = true;
    settings->countdownVisuallyShown = true;
    settings->countdownPreroll = 3;
    // From 8 a reach of 3 seconds ends at 11. The line at 10 is inside, the one at 11 lies exactly
    // on the end and still counts, and the one at 16 is out.
    scene.setCurrentTime(8.0);
    const auto uuids = [](const std::vector<const ZNOverlayOptimisedLine*>& lines) {
        QStringList out;
        for (const auto* line : lines)
            out << line->lineUUID;
        return out;
    };
    struct Case {
        int streamerMode;
        int countdownMode;
        double latency;
        QStringList streamers;
        QStringList countdowns;
    };
    // In the last row the latency moves the end of the countdown's reach to 8 + 5 + 3 = 16, which
    // takes in the third line. The first two stay, although the beep clock at 13 has passed them.
    // The picture countdown gets the same lines but keeps its clock at 8, and the streamers ignore
    // the latency.
    const Case cases[] = {
        {2, 2, 0.0, {"sel", "other"}, {"sel", "other"}},
        {1, 1, 0.0, {"sel"}, {"sel"}},
        {3, 2, 0.0, {}, {"sel", "other"}},
        {2, 2, 5.0, {"sel", "other"}, {"sel", "other", "late"}},
    };
    for (const Case& c : cases) {
        // Shows the modes as two digits, such as 11 or 32. The first and last rows both read 22
        // and differ in latency.
        SCOPED_TRACE(c.streamerMode * 10 + c.countdownMode);
        settings->stramerMode = c.streamerMode;
        settings->countdownMode = c.countdownMode;
        scene.setAudioLatency(c.latency);
        frame();
        EXPECT_EQ(uuids(scene.streamerRenderer()->streamerCandidateLines()), c.streamers);
        EXPECT_EQ(uuids(scene.audioCountdownRenderer()->countdownCandidateLines()), c.countdowns);
        EXPECT_EQ(uuids(scene.imageCountdownRenderer()->countdownCandidateLines()), c.countdowns);
        EXPECT_DOUBLE_EQ(scene.audioCountdownRenderer()->currentTime(), 8.0 + c.latency);
        EXPECT_DOUBLE_EQ(scene.imageCountdownRenderer()->currentTime(), 8.0);
    }
    // The expected 23 is the trigger time 20 plus 3, the value that streamerDuration and
    // countdownPreroll both hold here.
    scene.triggerMIDIStreamerAtTime(20);
    EXPECT_TRUE(scene.streamerRenderer()->midiTriggeredStreamerExists());
    EXPECT_DOUBLE_EQ(scene.streamerRenderer()->midiTriggeredStreamerTime(), 23);
}

TEST_F(SceneRendering, EverythingHiddenAndTransparentLeavesTransparentBlack)
{
    scene.setTransparentWindowMode(true);
    // Opaque white makes leftovers visible, so a scene that cleared nothing would fail. White also
    // stays set as the clear colour, so the scene has to choose its own before it clears.
    gl->gl()->glClearColor(1, 1, 1, 1);
    gl->gl()->glClear(GL_COLOR_BUFFER_BIT);
    frame();
    const QImage image = gl->readBack();
    QImage expected(image.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    EXPECT_TRUE(test::imagesMatch(image, expected, 0, QStringLiteral("scene-transparent")));
}

// Each value differs from the spy's initial one (brightness 1, scale 1, no reserve, bottom space
// 0), so a setting that is not passed on shows.
TEST_F(SceneRendering, TheMovieGetsItsLookFromTheSettings)
{
    settings->videoBrightness = 0.7f;
    settings->reserveBottomSpaceForRythmobands = true;
    settings->videoScaleMult = 0.9f;
    settings->rythmobandHeight = 0.15;
    frame();
    EXPECT_FLOAT_EQ(video->brightness(), 0.7f);
    EXPECT_TRUE(video->reserveBottomSpace());
    EXPECT_FLOAT_EQ(video->videoScaleMult(), 0.9f);
    // The expected 0.3 is twice the rythmobandHeight of 0.15.
    EXPECT_FLOAT_EQ(video->bottomSpace(), 0.3f);
}

// SetUp has already set this size, so neither call changes it; each must post all the same, and
// the two posts must not be merged.
TEST_F(SceneRendering, EveryViewportSizeAsksForARedraw)
{
    int posts = 0;
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(ZNVideoWindowManagerForceToRedrawNotification), &scene,
        [&](const Notification&) { ++posts; }));
    scene.setViewportSize(QSizeF(W, H));
    scene.setViewportSize(QSizeF(W, H));
    test::drainEvents();
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(video->viewportSize(), QSizeF(W, H));
}

// The range is 2.5 to 6.5. The word early ends at 2.0, before it. The word late runs from 2.0 to
// 3.0 and is kept although it began before the range, and far starts after its end.
TEST_F(SceneRendering, TheBandGetsTheWordsOfItsRange)
{
    test::BandSnapshotBuilder builder;
    builder.add(LineDesc{"a", 0, QColor(0, 0, 255), 1.0, 3.0, {{"early", 1.0, 2.0}, {"late", 2.0, 3.0}}});
    builder.add(LineDesc{"b", 1, QColor(0, 0, 255), 30.0, 31.0, {{"far", 30.0, 31.0}}});
    scene.setSyncTimingData(builder.build());
    settings->rythmobandShown = true;
    scene.setStartTime(2.5);
    scene.setEndTime(6.5);
    frame();
    // Fatal on a mismatch, because the next line reads element 0.
    ASSERT_EQ(scene.rythmoBandTextToShow().size(), 1u);
    EXPECT_EQ(scene.rythmoBandTextToShow()[0]->attributedString->string(), QStringLiteral("late"));
}

} // namespace
} // namespace zn
