/*
 * Renders complete scenes into a test GL context and compares the pixels with stored pictures or
 * with an earlier frame of the same scene. SetUp readies a scene with a silent countdown and a
 * window of 10 s to 14 s; each test then switches on the parts it wants through the shared
 * settings, hands over a snapshot and calls frame(). expectGolden() either compares the result
 * with its reference or, in regeneration mode, writes that reference. Two tests go beyond stored
 * pictures: one replaces the GL context under a living scene, the other compares gradual scrolling
 * with a full redraw.
 */
#include "GLSceneFixture.h"

#include "VideoWindow/GLRenderers/ZNAudioCountdownRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLRythmoBandRebuildingIndicatorRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLRythmoBandRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLVideoWindowSceneRenderer.h"
#include "Common/Tone/ToneTimers.h"
#include "Common/Tone/ZNToneGenerator.h"
#include "Platform/Audio/AudioOutput.h"

#include "Support/TestUtil.h"

#include <QDir>

#include <cmath>
#include <cstdlib>

namespace zn {
namespace {

// Before main: the font database is read once, when the test process makes its application.
const bool kFontsPinned = [] { return ::setenv("FONTCONFIG_FILE", QT_TESTCASE_SOURCEDIR "/fonts.conf", 1) == 0; }();

using test::LineDesc;

// Whole frames at 960 x 540 against reference images in goldens/. With ZN_REGENERATE_GOLDENS
// set the references are written anew (look at them before committing).
class SceneGolden : public ::testing::Test {
protected:
    static constexpr int W = 960, H = 540;
    void SetUp() override
    {
        // A test stops here if the font configuration could not be set, since other fonts would
        // change the text in the pictures.
        ASSERT_TRUE(kFontsPinned);
        QString why;
        gl = test::GLTestContext::create(QSize(W, H), &why);
        ASSERT_TRUE(gl) << why.toStdString();
        settings = settingsFixture.make();
        UserDefaults::standard().registerDefaults({{QStringLiteral("zn_waveform_scale"), 1.0}});
        // The tone generator gets an output that plays nothing, so the countdown with its beep
        // enabled can run on a machine without sound. The renderer is put in place before
        // prepare() is called.
        scene.setAudioCountdownRenderer(std::make_unique<ZNAudioCountdownRenderer>([] {
            return std::make_unique<ZNToneGenerator>([] { return std::make_unique<NullAudioOutput>(); },
                                                     std::make_shared<MainLoopToneTimers>());
        }));
        scene.setSettings(settings);
        scene.setHideDoneLines(false);
        scene.setTransparentWindowMode(true);
        scene.setViewportSize(QSizeF(W, H));
        scene.prepare();
        scene.setStartTime(10);
        scene.setEndTime(14);
        scene.setCurrentTime(11);
    }
    void TearDown() override
    {
        if (gl)
            scene.unloadResources();
        // Delivers events still waiting while the fixture's members exist, so that they do not run
        // into the next test.
        test::drainEvents();
    }
    QImage frame()
    {
        // Blending as the views set it up once per context.
        auto* f = gl->gl();
        // Blend state belongs to the context. Setting it for each frame also covers a context
        // created in the middle of a test.
        f->glEnable(GL_BLEND);
        f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        scene.update();
        scene.render();
        return gl->readBack();
    }
    // The references keep the framebuffer's bytes as they are: blending may leave colours above
    // their alpha, which a premultiplied-to-straight conversion on saving would clip.
    void expectGolden(const QImage& image, const QString& name)
    {
        const QString path =
            QDir(QStringLiteral(QT_TESTCASE_SOURCEDIR "/goldens")).filePath(name + QStringLiteral(".png"));
        if (qEnvironmentVariableIsSet("ZN_REGENERATE_GOLDENS")) {
            // Wraps the same bytes without copying and merely calls them straight ARGB, so saving
            // converts nothing. A pixel with alpha 100 and red 200 would otherwise become 510 and
            // be clipped to 255. The wrapper is valid only as long as the image is.
            const QImage raw(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                             QImage::Format_ARGB32);
            ASSERT_TRUE(raw.save(path)) << path.toStdString();
            // Nothing is compared in this mode; only a failed save fails the test.
            return;
        }
        // A PNG may load in another pixel format, so it is brought to the layout it was written
        // from. A missing file stays a null image through the conversion and is caught below.
        const QImage stored = QImage(path).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(stored.isNull()) << "no reference " << path.toStdString();
        // Turns the label back to premultiplied without touching the bytes, undoing the
        // relabelling done on saving. copy() detaches the result from the storage of the loaded
        // picture.
        const QImage expected = QImage(stored.constBits(), stored.width(), stored.height(), stored.bytesPerLine(),
                                       QImage::Format_ARGB32_Premultiplied)
                                    .copy();
        EXPECT_TRUE(test::imagesMatch(image, expected, 3, name, 0.005));
    }
    // Words of a line, one a second from its start, n of them.
    static std::vector<test::WordDesc> words(double start, std::initializer_list<const char*> texts)
    {
        std::vector<test::WordDesc> out;
        double t = start;
        for (const char* text : texts) {
            // A word lasts 0.6 s and the next one starts 0.7 s after it did: three words from 10.2
            // start at 10.2, 10.9 and 11.6, with 0.1 s between them.
            out.push_back({QString::fromLatin1(text), t, t + 0.6});
            t += 0.7;
        }
        return out;
    }

    std::unique_ptr<test::GLTestContext> gl;
    test::SettingsFixture settingsFixture;
    std::shared_ptr<ZNVideoOverlayAppearance> settings;
    ZNOpenGLVideoWindowSceneRenderer scene;
    test::BandSnapshotBuilder builder;
};

TEST_F(SceneGolden, StackedBandsWithThePinnedRowAndTheRebuildingLabel)
{
    settings->rythmobandShown = true;
    settings->rythmobandAltitudeAutoAdjustmentEnabled = true;
    // Amy has index 1, yet as the pinned character she goes before bob in the stack. The three
    // lines share one altitude and would overlap without stacking.
    settings->pinnedCharacterUUID = QStringLiteral("amy");
    builder.add(LineDesc{"bob", 0, QColor(40, 90, 200), 10.2, 13.0, words(10.2, {"Where", "were", "you"}), 0.05, 0.1});
    builder.add(LineDesc{"amy", 1, QColor(200, 60, 60), 11.0, 13.5, words(11.0, {"Out", "again"}), 0.05, 0.1});
    builder.add(LineDesc{"cal", 2, QColor(60, 160, 60), 12.0, 14.0, words(12.0, {"Hush"}), 0.05, 0.1});
    scene.setSyncTimingData(builder.build());
    // Shows the label directly, without a rebuilding having to be announced.
    scene.rythmobandRenderer()->indicatorRenderer()->showIndicator();
    expectGolden(frame(), QStringLiteral("bands"));
}

TEST_F(SceneGolden, CuesOverTheTransparentPicture)
{
    settings->streamerShown = true;
    settings->stramerMode = 2;
    settings->streamerWidth = 12;
    settings->streamerHeight = 0.08;
    settings->streamerDuration = 3;
    settings->countdownBeepEnabled = true;
    settings->countdownVisuallyShown = true;
    settings->countdownPreroll = 3;
    settings->countdownDuration = 0.25;
    settings->timecodeShown = true;
    settings->timecodeFontRelativeSize = 1;
    settings->timecodeAlpha = 1;
    settings->timecodePosition = 1;
    settings->timecodeLatitude = 0.05;
    settings->timecodeAltitude = 0.9;
    settings->linePreviewShown = true;
    settings->linePreviewWidth = 0.6;
    settings->linePreviewAltitude = -0.35;
    settings->linePreviewPrerollTime = 5;
    settings->linePreviewMinFontSize = 10;
    settings->linePreviewMaxFontSize = 24;
    settings->linePreviewAlpha = 0.9;
    settings->linePreviewIncludingCharacterName = true;
    settings->linePreviewIncludingScriptText = true;
    settings->watermarkShown = true;
    settings->watermarkText = QStringLiteral("DRAFT");
    settings->watermarkSize = 0.1;
    settings->watermarkLatitude = 0.8;
    settings->watermarkAltitude = 0.85;
    settings->watermarkColor = QColor(255, 60, 60);
    settings->watermarkAlpha = 0.5;
    settings->shouldUpdateWatermark = true;
    // The line starts 1.5 s after the current time, inside the 3 s of streamer and countdown and
    // the 5 s of the preview, so all three have something to announce. It has no timed words; its
    // text is given as a whole.
    builder.add(LineDesc{"bob", 0, QColor(40, 90, 200), 12.5, 14.0, {}, 0.05, 0.1, QStringLiteral("Where were you?")});
    scene.setSyncTimingData(builder.build());
    // The timecode is passed in as text, matching the current time of 11 s by hand.
    scene.setTimecodeString(QStringLiteral("00:00:11:00"));
    expectGolden(frame(), QStringLiteral("cues"));
}

TEST_F(SceneGolden, AFreshContextAfterUnloadingDrawsTheSameFrame)
{
    settings->rythmobandShown = true;
    settings->timecodeShown = true;
    settings->timecodeFontRelativeSize = 1;
    settings->timecodeAlpha = 1;
    settings->watermarkShown = true;
    settings->watermarkText = QStringLiteral("DRAFT");
    settings->watermarkSize = 0.1;
    settings->watermarkLatitude = 0.5;
    settings->watermarkAltitude = 0.5;
    settings->watermarkColor = QColor(Qt::white);
    settings->shouldUpdateWatermark = true;
    settings->dynamicComponenetsShown = true;
    settings->rulerShown = true;
    settings->rulerHeight = 0.06;
    settings->rulerAlpha = 1;
    builder.add(LineDesc{"bob", 0, QColor(40, 90, 200), 10.2, 13.0, words(10.2, {"Where", "were", "you"}), 0.05, 0.1});
    scene.setSyncTimingData(builder.build());
    scene.setTimecodeString(QStringLiteral("00:00:11:00"));
    scene.rythmobandRenderer()->indicatorRenderer()->showIndicator();
    const QImage first = frame();
    // The watermark stands in the middle.
    bool inked = false;
    // Looks along the middle row, columns 420 to 539. This makes sure that there is a watermark to
    // compare, as two frames both lacking it would match as well.
    for (int x = W / 2 - 60; x < W / 2 + 60; ++x)
        inked = inked || qAlpha(first.pixel(x, H / 2)) > 0;
    EXPECT_TRUE(inked);

    // The order matters: resources are released while their context exists, then the context goes,
    // and only then is the next one created.
    scene.unloadResources();
    gl.reset();
    QString why;
    gl = test::GLTestContext::create(QSize(W, H), &why);
    ASSERT_TRUE(gl) << why.toStdString();
    // Rebuilds the resources in the new context. Snapshot, times, timecode and the shown label are
    // not set again, so the scene has to keep them across the unloading.
    scene.prepare();
    scene.setViewportSize(QSizeF(W, H));
    EXPECT_TRUE(test::imagesMatch(frame(), first, 0, QStringLiteral("second-context")));
}

TEST_F(SceneGolden, RulerAndWaveformStrips)
{
    settings->dynamicComponenetsShown = true;
    settings->rulerShown = true;
    settings->rulerHeight = 0.06;
    settings->rulerAltitude = 0.05;
    settings->rulerAlpha = 1;
    settings->waveformShown = true;
    settings->waveformHeight = 0.12;
    settings->waveformAltitude = 0.15;
    settings->waveformAlpha = 1;
    settings->waveformColor = QColor(120, 220, 255);
    auto snapshot = builder.build();
    // A 2 Hz swell over a 300 Hz tone, 8000 bytes a second from 9 s for 6 s.
    QByteArray samples(6 * 8000, 0);
    for (int i = 0; i < samples.size(); ++i) {
        const double t = i / 8000.0;
        // The product of the two sines stays within -1 to 1, so the samples stay within -100 to
        // 100 and fit a signed byte.
        samples[i] = char(qint8(100 * std::sin(2 * M_PI * 2 * t) * std::sin(2 * M_PI * 300 * t)));
    }
    snapshot->selectedWaveformData.waveformData = samples;
    // The samples cover 9 s to 15 s. That is wider than the window at both ends and still holds
    // the scrolled window, which ends at 14.9375 s.
    snapshot->selectedWaveformData.startOffset = 9;
    snapshot->selectedWaveformData.duration = 6;
    scene.setSyncTimingData(snapshot);
    expectGolden(frame(), QStringLiteral("strips"));

    // Scrolled there a few columns at a time, the strips look as drawn there at once.
    for (int i = 1; i <= 25; ++i) {
        // A step of 0.0375 s is 9 pixels at 240 pixels a second; after 25 steps the window starts
        // at 10.9375 s.
        scene.setStartTime(10 + 0.0375 * i);
        scene.setEndTime(14 + 0.0375 * i);
        frame();
    }
    const QImage scrolled = frame();
    // Forces the strips to be built afresh at the same position, so the second picture owes
    // nothing to the columns gathered while scrolling.
    scene.dynamicComponenetRenderer()->setNeedsToUpdateModels(true);
    EXPECT_TRUE(test::imagesMatch(scrolled, frame(), 3, QStringLiteral("strips-scrolled"), 0.005));
}

} // namespace
} // namespace zn
