/*
 * Holds the picture sizes and frame rates a movie export can offer, together with a default set of
 * options. Each list is built on its first call and handed out by reference from then on. The
 * options sheet fills its menus from the lists in order and later looks up the choice by the same
 * index, so the order here ties a menu row to its value.
 */
#include "VideoExport/ZNVideoExportOption.h"

namespace zn {

const ZNVideoExportOption& ZNVideoExportOption::defaultOption()
{
    static const ZNVideoExportOption option;
    return option;
}

const std::vector<ZNVideoExportResolutionValue>& ZNVideoExportOption::possibleResolutions()
{
    static const std::vector<ZNVideoExportResolutionValue> values = {
        {QStringLiteral("Same as Source Video"), QSize(0, 0)},
        {QStringLiteral("1080p (1920 x 1080)"), QSize(1920, 1080)},
        {QStringLiteral("720p (1280 x 720)"), QSize(1280, 720)},
        {QStringLiteral("480p Wide (720 x 480)"), QSize(720, 480)},
        {QStringLiteral("480p 4:3 (640 x 480)"), QSize(640, 480)},
        {QStringLiteral("240p (320 x 240)"), QSize(320, 240)},
        {QStringLiteral("4K UHD (3840 x 2160)"), QSize(3840, 2160)},
    };
    return values;
}

const std::vector<ZNVideoExportFrameOptionValue>& ZNVideoExportOption::possibleFrameDuartions()
{
    // The durations are the timecode's own (one table for every rate), a whole rate written over
    // a timescale of 100 x rate as movies of ours always had it.
    const auto choice = [](const char* name, float rate) {
        ZNMediaTime duration = ZNTimeCodeOption(rate, false).minFrameTime();
        // Scales durations of 1000 units down by ten: 1000/25000 becomes 100/2500, still 0.04 s. A
        // duration with another value passes unchanged.
        if (duration.value == 1000)
            duration = {100, duration.timescale / 10};
        return ZNVideoExportFrameOptionValue{QString::fromLatin1(name), rate, duration};
    };
    static const std::vector<ZNVideoExportFrameOptionValue> values = {
        {QStringLiteral("Same as Project"), 0.0f, ZNMediaTime{}},
        choice("23.976", 23.976f),
        choice("24", 24.0f),
        choice("25", 25.0f),
        choice("29.97", 29.97f),
        choice("30", 30.0f),
        choice("50", 50.0f),
        choice("59.94", 59.94f),
        choice("60", 60.0f),
    };
    return values;
}

} // namespace zn
