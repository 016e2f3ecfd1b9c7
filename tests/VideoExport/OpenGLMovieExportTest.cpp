// A movie exported with the OpenGL frames: the band and the cues burnt into the source picture.

#include "BandExportFixture.h"
#include "ExportTestSupport.h"

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNSceneCharacterOption.h"
#include "OverlayTestSupport.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/FixtureProject.h"
#include "VideoExport/OpenGL/ZNOpenGLMovieFrameRenderer.h"
#include "VideoExport/ZNVideoExportManager.h"
#include "VideoExport/ZNVideoExportTask.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The source picture is one flat colour, so a pixel that clearly departs from it was drawn by the
// export.
constexpr QRgb kSourceColour = kFlatSourceColour;

// Fixture that exports a short movie from a prepared project, then takes one frame back out of the
// file, so the tests judge the pixels of the finished movie and not the renderer's buffer.
class OpenGLMovieExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZN_REQUIRE_TOOL("ffmpeg");
        drainEvents();
        defaults.defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        // The media starts at 3600.
        prepareBandProject(document);
        document.managedObjectContext()->processPendingChanges();
        source = flatSource(media);
        // A fatal failure in SetUp keeps the test body from running, so no test exports without a
        // source.
        ASSERT_FALSE(source.isEmpty());
    }
    void TearDown() override { document.close(); }

    // Exports 3600...3602.5 with the lines of the given characters; the outcome and the frame of
    // media time `at`.
    TaskOutcome exportMovie(const QSet<QString>& characters, double at, QImage* frame, QString name = "out.mov",
                            std::function<std::unique_ptr<ZNMovieFrameRenderer>(const ZNExportSourceInfo&)> maker = {})
    {
        // The timeline runs from 3600 to 3603 at 25 frames a second, while the media file counts
        // from 0; startTimeOffset joins the two.
        ZNExportSourceInfo info;
        info.mediaPath = source;
        info.actualTimelineEndTime = 3603.0;
        info.startTimeOffset = 3600.0;
        info.minFrameTime = ZNMediaTime{1, 25};
        ZNVideoExportOption option;
        option.startTime = 3600.0;
        option.durationTime = 2.5;
        option.videoSize = QSize(320, 180);
        option.selectedCharacterUUIDs = characters;
        auto task = std::make_shared<ZNVideoExportTask>();
        task->setSource(info);
        task->setExportOption(option);
        const QString out = media.path(name);
        task->setFileExportURL(out);
        // The closure copies info and maker, so it does not depend on these locals when the task
        // calls it. A maker given by the test takes the place of the plain OpenGL renderer.
        task->setFrameRendererMaker([this, info, maker]() -> std::unique_ptr<ZNMovieFrameRenderer> {
            if (maker)
                return maker(info);
            return std::make_unique<ZNOpenGLMovieFrameRenderer>(document, info, ZNVideoWindowSceneMaker{},
                                                                &defaults.defaults);
        });
        TaskOutcome outcome;
        // The first value marks the export as finished whatever its result, so a failed export
        // ends the wait below too.
        task->startExportWithCompletionBlock([&](bool ok, const ZNError& error) { outcome = {true, ok, error}; });
        EXPECT_TRUE(runUntil([&] { return outcome.finished; }, 120000));
        // After a failed export the caller's image is left as it was, so check the outcome before
        // reading pixels.
        if (outcome.success && frame) {
            const QString png = media.path(name + ".png");
            // at counts from the start of the movie: 1.5 is 3601.5 on the timeline.
            EXPECT_TRUE(runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-nostdin", "-y", "-ss", QString::number(at),
                                                           "-i", out, "-frames:v", "1", png}));
            *frame = QImage(png).convertToFormat(QImage::Format_RGB32);
        }
        return outcome;
    }

    static bool near(QRgb a, QRgb b, int tolerance) { return nearColour(a, b, tolerance); }
    // Pixels of the frame that differ from the other image (or from the source's colour).
    static int differingPixels(const QImage& frame, const QImage* other)
    {
        // The test:: is needed, because this member hides the shared function of the same name.
        return test::differingPixels(frame, other, kSourceColour, 24);
    }

    // Holds the frames saved by a failing test, apart from the media folder, so that it alone can
    // be kept.
    QTemporaryDir dir;
    TestDefaults defaults;
    // Must come after defaults, which it is built from.
    Document document{&defaults.defaults};
    MediaFolder media;
    QString source;
};

TEST_F(OpenGLMovieExport, BurnsTheBandAndTheChosenCharactersLinesIntoThePicture)
{
    QImage withBob, withNobody;
    TaskOutcome outcome = exportMovie({QStringLiteral("C-BOB")}, 1.5, &withBob, "bob.mov");
    // Only a failure that names OpenGL skips the test; any other export error goes on to the
    // assertion and fails.
    if (!outcome.success && outcome.error.message.contains(QStringLiteral("OpenGL")))
        GTEST_SKIP() << outcome.error.message.toStdString();
    ASSERT_TRUE(outcome.success) << outcome.error.message.toStdString();
    // With no character chosen the band is gone and the timecode stays, which makes this movie the
    // baseline for BOB's.
    outcome = exportMovie({}, 1.5, &withNobody, "nobody.mov");
    ASSERT_TRUE(outcome.success) << outcome.error.message.toStdString();
    ASSERT_EQ(withBob.size(), QSize(320, 180));

    // The picture stays; the timecode is burnt in over it in both.
    EXPECT_TRUE(near(withBob.pixel(4, 4), kSourceColour, 24)) << std::hex << withBob.pixel(4, 4);
    const int frameArea = 320 * 180;
    // With no second image the frame is compared with the source's colour. Of 57,600 pixels, more
    // than 100 and fewer than 2,880 must differ: enough for a timecode, too few for a band.
    const int timecode = differingPixels(withNobody, nullptr);
    EXPECT_GT(timecode, 100);
    EXPECT_LT(timecode, frameArea / 20);
    // BOB's band (his colour, a tenth of the height above the bottom) with his words at 3601.5.
    EXPECT_GT(differingPixels(withBob, &withNobody), frameArea / 10);
    // A tenth of 180 rows is 18, so the band ends at row 161 and row 160 lies just inside its
    // lower edge.
    const QRgb band = withBob.pixel(4, 160);
    EXPECT_TRUE(qRed(band) > 200 && qGreen(band) < 60 && qBlue(band) < 60) << std::hex << band;
    // The same pixel without BOB keeps the source's colour, so the red above comes from his band.
    EXPECT_TRUE(near(withNobody.pixel(4, 160), kSourceColour, 24));
    if (HasFailure()) {
        withBob.save(dir.filePath("bob.png"));
        withNobody.save(dir.filePath("nobody.png"));
        // QTemporaryDir deletes its folder when destroyed, which would take the saved frames with
        // it.
        dir.setAutoRemove(false);
        ADD_FAILURE() << "frames kept in " << dir.path().toStdString();
    }
}

// File ▸ Export Video… takes its renderer from the export manager, where the application
// registers the OpenGL one at start-up: the exported frame holds the band's pixels.
TEST_F(OpenGLMovieExport, TheExportCommandsRegisteredRendererBurnsTheBandIn)
{
    ZNOpenGLMovieFrameRenderer::registerMaker(); // as the application does at start-up
    QImage frame;
    const TaskOutcome outcome =
        exportMovie({QStringLiteral("C-BOB")}, 1.5, &frame, "registered.mov", [this](const ZNExportSourceInfo& info) {
            return ZNVideoExportManager::makeMovieFrameRenderer(document, info, 1); // the OpenGL window
        });
    // Withdrawn straight after the export, before a skip or a failed assertion can leave the test,
    // so the registration does not reach other tests.
    withdrawPart(kZNMovieFrameRendererMaker);
    if (!outcome.success && outcome.error.message.contains(QStringLiteral("OpenGL")))
        GTEST_SKIP() << outcome.error.message.toStdString();
    ASSERT_TRUE(outcome.success) << outcome.error.message.toStdString();
    const QRgb band = frame.pixel(4, 160);
    EXPECT_TRUE(qRed(band) > 200 && qGreen(band) < 60 && qBlue(band) < 60) << std::hex << band;
}

TEST_F(OpenGLMovieExport, RefusesAnOversizedMovieWithTheReason)
{
    ZNExportSourceInfo info;
    info.mediaPath = source;
    info.startTimeOffset = 3600.0;
    ZNOpenGLMovieFrameRenderer renderer(document, info, ZNVideoWindowSceneMaker{}, &defaults.defaults);
    // The width is 2 pixels over the limit and the height well within it, so the width alone
    // causes the refusal.
    EXPECT_FALSE(renderer.prepareWithOutputSize(QSize(8194, 100)));
    EXPECT_FALSE(renderer.isReady());
    // The message has to state the limit itself, so that the user learns which size would be
    // accepted.
    EXPECT_TRUE(renderer.lastError().message.contains(QStringLiteral("8192")))
        << renderer.lastError().message.toStdString();
}

} // namespace
} // namespace zn::test
