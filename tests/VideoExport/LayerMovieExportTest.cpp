// A movie exported in the default drawing method: the cue layers painted over the source's
// picture, frame by frame at the frame's own time.

#include "BandExportFixture.h"
#include "ExportTestSupport.h"

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNSceneCharacterOption.h"
#include "VideoOverlays/OverlayTestSupport.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/FixtureProject.h"
#include "VideoExport/ZNLayerMovieFrameRenderer.h"
#include "VideoExport/ZNVideoExportManager.h"
#include "VideoExport/ZNVideoExportTask.h"
#include "VideoOverlays/Cues/ZNOverlayCue.h"
#include "VideoOverlays/RhythmoBand/ZNVideoScrollingTextController.h"

#include <QImage>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

constexpr QRgb kSourceColour = kFlatSourceColour;
const QSize kSize(320, 180);

class LayerMovieExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZN_REQUIRE_TOOL("ffmpeg");
        // The elements the application registers at start-up.
        ZNVideoScrollingTextController::registerMaker();
        registerOverlayCueElements();
        drainEvents();
        defaults.defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        // The media starts at 3600.
        ZNProjectSetting* setting = prepareBandProject(document);
        setting->setVideoShowTimeCode(true);
        setting->setVideoScrollTextSpeed(200);
        setting->setVideoTriggerOffset(0.25);
        document.managedObjectContext()->processPendingChanges();
        source = flatSource(media);
        ASSERT_FALSE(source.isEmpty());
        info.mediaPath = source;
        info.actualTimelineEndTime = 3603.0;
        info.startTimeOffset = 3600.0;
        info.minFrameTime = ZNMediaTime{1, 25};
    }
    void TearDown() override
    {
        document.close();
        for (int i = 0; i < kZNOverlayElementCount; ++i)
            ZNVideoOverlayElements::unregisterMaker(ZNOverlayElementKind(i));
    }

    // Exports 3600...3602.5 through the export manager's renderer for the default drawing method.
    TaskOutcome exportMovie(const QSet<QString>& characters, const QString& name)
    {
        ZNVideoExportOption option;
        option.startTime = 3600.0;
        option.durationTime = 2.5;
        option.videoSize = kSize;
        option.selectedCharacterUUIDs = characters;
        auto task = std::make_shared<ZNVideoExportTask>();
        task->setSource(info);
        task->setExportOption(option);
        task->setFileExportURL(media.path(name));
        task->setFrameRendererMaker([this] { return ZNVideoExportManager::makeMovieFrameRenderer(document, info, 0); });
        TaskOutcome outcome;
        task->startExportWithCompletionBlock([&](bool ok, const ZNError& error) { outcome = {true, ok, error}; });
        EXPECT_TRUE(runUntil([&] { return outcome.finished; }, 120000));
        return outcome;
    }
    QImage frameOf(const QString& name, double at)
    {
        const QString png = media.path(name + QString::number(at) + ".png");
        EXPECT_TRUE(runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-nostdin", "-y", "-ss", QString::number(at),
                                                       "-i", media.path(name), "-frames:v", "1", png}));
        return QImage(png).convertToFormat(QImage::Format_RGB32);
    }
    // The movie's frames of these numbers (from 0, in order), in one run of the tool.
    std::vector<QImage> framesOf(const QString& name, const std::vector<int>& numbers)
    {
        QStringList chosen;
        for (const int n : numbers)
            chosen << QStringLiteral("eq(n\\,%1)").arg(n);
        const QString pattern = media.path(name + "-%d.png");
        EXPECT_TRUE(runTool(QStringLiteral("ffmpeg"),
                            {"-v", "error", "-nostdin", "-y", "-i", media.path(name), "-vf",
                             QStringLiteral("select=") + chosen.join(u'+'), "-fps_mode", "passthrough", pattern}));
        std::vector<QImage> frames;
        for (std::size_t i = 0; i < numbers.size(); ++i)
            frames.push_back(QImage(QString(pattern).replace(QLatin1String("%d"), QString::number(i + 1)))
                                 .convertToFormat(QImage::Format_RGB32));
        return frames;
    }
    // The frame of media time `at` as a renderer of its own draws it, on this (the main) thread.
    QImage drawnAt(double at, const QSet<QString>& characters)
    {
        ZNLayerMovieFrameRenderer renderer(document, info, &defaults.defaults);
        renderer.setSelectedCharacterUUIDs(characters);
        EXPECT_TRUE(renderer.prepareWithOutputSize(kSize));
        QImage image(kSize, QImage::Format_RGB32);
        EXPECT_TRUE(renderer.seekToTime(at));
        EXPECT_TRUE(renderer.renderFrameAt(at, image.bits(), int(image.bytesPerLine())));
        return image;
    }

    static int differingPixels(const QImage& frame, const QImage* other)
    {
        return test::differingPixels(frame, other, kSourceColour, 40);
    }

    TestDefaults defaults;
    Document document{&defaults.defaults};
    MediaFolder media;
    QString source;
    ZNExportSourceInfo info;
};

// File ▸ Export Video… in the default drawing method: BOB's band in his colour and the
// timecode over the picture; a movie of nobody's lines keeps only the timecode.
TEST_F(LayerMovieExport, PaintsTheChosenCharactersBandOverThePicture)
{
    TaskOutcome outcome = exportMovie({QStringLiteral("C-BOB")}, QStringLiteral("bob.mov"));
    ASSERT_TRUE(outcome.success) << outcome.error.message.toStdString();
    outcome = exportMovie({}, QStringLiteral("nobody.mov"));
    ASSERT_TRUE(outcome.success) << outcome.error.message.toStdString();
    const QImage withBob = frameOf(QStringLiteral("bob.mov"), 1.5);
    const QImage withNobody = frameOf(QStringLiteral("nobody.mov"), 1.5);
    ASSERT_EQ(withBob.size(), kSize);

    const int frameArea = kSize.width() * kSize.height();
    const int timecode = differingPixels(withNobody, nullptr);
    EXPECT_GT(timecode, 50);
    EXPECT_LT(timecode, frameArea / 10);
    EXPECT_GT(differingPixels(withBob, &withNobody), frameArea / 20);
    int red = 0;
    for (int y = 0; y < kSize.height(); ++y)
        for (int x = 0; x < kSize.width(); ++x)
            red += nearColour(withBob.pixel(x, y), qRgb(255, 0, 0), 60);
    EXPECT_GT(red, frameArea / 20);
    if (HasFailure()) {
        withBob.save(media.path("bob-frame.png"));
        withNobody.save(media.path("nobody-frame.png"));
        ADD_FAILURE() << "frames kept in " << media.path("").toStdString();
    }
}

// Each frame shows the cues of its own time: the band moves 8 points a frame and the timecode
// counts, so the movie's frames match those drawn for their time, not their neighbours'.
TEST_F(LayerMovieExport, EachFrameCarriesTheCuesOfItsOwnTime)
{
    const QSet<QString> bob{QStringLiteral("C-BOB")};
    const TaskOutcome outcome = exportMovie(bob, QStringLiteral("order.mov"));
    ASSERT_TRUE(outcome.success) << outcome.error.message.toStdString();
    // Brightness only: the movie's colours are shared by 2 × 2 pixels, sharp edges of colour blur.
    const auto differingBrightness = [](const QImage& a, const QImage& b) {
        int count = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                count += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 40;
        return count;
    };
    const std::vector<int> numbers{20, 31, 45};
    const std::vector<QImage> frames = framesOf(QStringLiteral("order.mov"), numbers);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const int k = numbers[i];
        const QImage& frame = frames[i];
        const QImage own = drawnAt(k / 25.0, bob);
        const int toOwn = differingBrightness(frame, own);
        for (const int neighbour : {k - 1, k + 1}) {
            const QImage other = drawnAt(neighbour / 25.0, bob);
            EXPECT_LT(toOwn * 4, differingBrightness(frame, other)) << "frame " << k << " against " << neighbour;
        }
        EXPECT_LT(toOwn, kSize.width() * kSize.height() / 200) << "frame " << k;
    }
}

// A frame waiting for the main thread gives up once the export stops it, instead of holding
// up the thread that stops it.
TEST_F(LayerMovieExport, AFrameWaitingForTheMainThreadEndsWhenStopped)
{
    ZNLayerMovieFrameRenderer renderer(document, info, &defaults.defaults);
    ASSERT_TRUE(renderer.prepareWithOutputSize(kSize));
    QImage image(kSize, QImage::Format_RGB32);
    std::atomic_bool answered{false}, drawn{true};
    std::thread picture([&] {
        EXPECT_TRUE(renderer.seekToTime(1.0));
        drawn = renderer.renderFrameAt(1.0, image.bits(), int(image.bytesPerLine()));
        answered = true;
    });
    // The main thread does not turn: the frame waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(answered);
    renderer.stop();
    picture.join();
    EXPECT_FALSE(drawn);
    drainEvents(); // the abandoned frame's cues are not painted into the image afterwards
    renderer.unloadResources();
}

} // namespace
} // namespace zn::test
