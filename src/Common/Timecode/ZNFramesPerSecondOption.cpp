/*
 * Pairs a display name with a frame rate and drop flag, and matches such choices against one fixed
 * list by truncated hundredths. Matching a menu entry is narrower than the exact-rate table: 23.98
 * becomes a custom option here, yet its exact rate and its time base are still those of
 * 24000/1001.
 */
#include "Common/Timecode/ZNFramesPerSecondOption.h"

#include "Common/CommonLog.h"
#include "Common/Timecode/ZNExactFrameRate.h"

#include <QHash>

#include <cmath>

namespace zn {

ZNFramesPerSecondOption::ZNFramesPerSecondOption(QString name, float frameRate, bool dropFrames, bool custom)
    : m_name(std::move(name)), m_frameRate(frameRate), m_dropFrames(dropFrames), m_custom(custom)
{
}

const QList<ZNFramesPerSecondOption>& ZNFramesPerSecondOption::possibleFpsOptions()
{
    // Built on the first call and shared by reference. Menus store positions in it, so a new entry
    // put anywhere but at the end shifts the saved choices behind it.
    static const QList<ZNFramesPerSecondOption> options = {
        {QStringLiteral("23.976 fps"), 23.976f, false, false}, {QStringLiteral("24 fps"), 24.0f, false, false},
        {QStringLiteral("25 fps"), 25.0f, false, false},       {QStringLiteral("29.97 fps"), 29.97f, false, false},
        {QStringLiteral("29.97 fps DF"), 29.97f, true, false}, {QStringLiteral("30 fps"), 30.0f, false, false},
        {QStringLiteral("30 fps DF"), 30.0f, true, false},     {QStringLiteral("60 fps"), 60.0f, false, false},
    };
    return options;
}

ZNFramesPerSecondOption ZNFramesPerSecondOption::fpsOptionWithFrameRate(float frameRate, bool dropFrames)
{
    qCDebug(lcCommon, "Fr = %f", double(frameRate));
    for (const ZNFramesPerSecondOption& option : possibleFpsOptions()) {
        if (option.frameRateCloseEnoughTo(frameRate) && option.dropFrames() == dropFrames)
            return option;
    }
    const char* format = dropFrames ? "%.3f fps DF" : "%.3f fps";
    return {QString::asprintf(format, double(frameRate)), frameRate, dropFrames, true};
}

ZNFramesPerSecondOption ZNFramesPerSecondOption::fpsWithName(const QString& name, double frameRate, bool dropFrames)
{
    // Leaves the custom flag off even for a rate outside the standard list, so isCustom() doesn't
    // tell membership; standardFPSOptionIndex() does.
    return {name, float(frameRate), dropFrames, false};
}

double ZNFramesPerSecondOption::exactFrameRateOf(float frameRate)
{
    const std::optional<ZNExactFrameRate> exact = znExactFrameRateOf(frameRate);
    return exact ? exact->framesPerSecond() : double(frameRate);
}

bool ZNFramesPerSecondOption::frameRateCloseEnoughTo(float frameRate) const
{
    // Kept in float on purpose: in double, 23.97f x 100 truncates to 2396 and misses 23.976.
    const float given = frameRate * 100.0f;
    const float own = m_frameRate * 100.0f;
    return std::trunc(given) == std::trunc(own);
}

std::int64_t ZNFramesPerSecondOption::standardFPSOptionIndex() const
{
    const QList<ZNFramesPerSecondOption>& options = possibleFpsOptions();
    for (qsizetype i = 0; i < options.size(); ++i) {
        // The name plays no part, so a renamed option keeps its index, while 60 with drop frames
        // finds none.
        if (options[i].frameRateCloseEnoughTo(m_frameRate) && options[i].dropFrames() == m_dropFrames)
            return i;
    }
    return -1;
}

std::uint64_t ZNFramesPerSecondOption::rationalNumerator() const
{
    // Must make the same table lookup as rationalDenominator(), or the two halves would belong to
    // different fractions. Off the table, 12.5 gives 12500 over 1000.
    if (const std::optional<ZNExactFrameRate> exact = znExactFrameRateOf(m_frameRate))
        return std::uint64_t(exact->numerator);
    const float scaled = m_frameRate * 1000.0f; // single precision: 59.94 gives 59940
    // No time base for a rate that has none: not positive, NaN, infinite or past 64 bits.
    constexpr float kTwoTo64 = 18446744073709551616.0f;
    return scaled > 0.0f && scaled < kTwoTo64 ? static_cast<std::uint64_t>(scaled) : 0;
}

std::uint64_t ZNFramesPerSecondOption::rationalDenominator() const
{
    if (const std::optional<ZNExactFrameRate> exact = znExactFrameRateOf(m_frameRate))
        return std::uint64_t(exact->denominator);
    return 1000;
}

size_t qHash(const ZNFramesPerSecondOption& option, size_t seed) noexcept
{
    // The custom flag is left out of the sum; options that compare equal still hash equal, and two
    // that differ only there merely collide.
    return ::qHash(option.name(), seed) + ::qHash(option.dropFrames(), seed) + ::qHash(option.frameRate(), seed);
}

} // namespace zn
