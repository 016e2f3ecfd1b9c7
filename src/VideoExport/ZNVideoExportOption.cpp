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
    static const std::vector<ZNVideoExportFrameOptionValue> values = {
        {QStringLiteral("Same as Project"), 0.0f, ZNMediaTime{}},
        {QStringLiteral("23.976"), 23.976f, ZNMediaTime{1001, 24000}},
        {QStringLiteral("24"), 24.0f, ZNMediaTime{100, 2400}},
        {QStringLiteral("25"), 25.0f, ZNMediaTime{100, 2500}},
        {QStringLiteral("29.97"), 29.97f, ZNMediaTime{1001, 30000}},
        {QStringLiteral("30"), 30.0f, ZNMediaTime{100, 3000}},
        {QStringLiteral("50"), 50.0f, ZNMediaTime{100, 5000}},
        {QStringLiteral("59.94"), 59.94f, ZNMediaTime{1001, 60000}},
        {QStringLiteral("60"), 60.0f, ZNMediaTime{100, 6000}},
    };
    return values;
}

} // namespace zn
