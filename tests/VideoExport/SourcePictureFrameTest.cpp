#include "ExportTestSupport.h"

#include "VideoExport/ZNSourcePictureFrameRenderer.h"
#include "VideoExport/ZNVideoExportTask.h"

namespace zn::test {
namespace {

// Frame k of a range that starts 0.4 s into the media is source picture 10 + k, whose luma is
// 4 × its number (studio range, so it reads back as (luma - 16) × 255 / 219): a picture of the
// movie's size is converted straight into the frame, another size is scaled onto it.
TEST(SourcePictureFrames, EachFrameShowsTheSourcePictureOfItsTime)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder media;
    const QString source =
        media.ffmpeg("grey.mkv", {"-f", "lavfi", "-i", "color=c=black:s=64x48:r=25:d=2,geq=lum='N*4':cb=128:cr=128",
                                  "-f", "lavfi", "-i", "sine=duration=2", "-c:v", "ffv1", "-c:a", "aac", "-shortest"});
    ASSERT_FALSE(source.isEmpty());
    for (const QSize size : {QSize(64, 48), QSize(128, 96)}) {
        SCOPED_TRACE(size.width());
        auto task = std::make_shared<ZNVideoExportTask>();
        ZNExportSourceInfo info;
        info.mediaPath = source;
        info.actualTimelineEndTime = 3602.0;
        info.startTimeOffset = 3600.0;
        task->setSource(info);
        ZNVideoExportOption option;
        option.startTime = 3600.4;
        option.durationTime = 1.0;
        option.frameDuration = ZNMediaTime{1, 25};
        option.videoSize = size;
        task->setExportOption(option);
        const QString out = media.path(QStringLiteral("out%1.mov").arg(size.width()));
        task->setFileExportURL(out);
        task->setFrameRendererMaker([&] { return std::make_unique<ZNSourcePictureFrameRenderer>(source); });
        TaskOutcome outcome;
        task->startExportWithCompletionBlock([&](bool ok, const ZNError& error) { outcome = {true, ok, error}; });
        ASSERT_TRUE(runUntil([&] { return outcome.finished; }, 120000));
        ASSERT_TRUE(outcome.success) << outcome.error.message.toStdString();
        const std::vector<int> greys = frameGreyLevels(out, size);
        ASSERT_EQ(greys.size(), 25u); // one second: the movie ends where the range does
        for (int k = 0; k < int(greys.size()); ++k)
            EXPECT_NEAR(greys[k], ((10 + k) * 4 - 16) * 255.0 / 219.0, 4) << "frame " << k;
    }
}

} // namespace
} // namespace zn::test
