#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace zn {

// One frame-rate choice as the user picks it. The standard choices form one fixed list whose
// order menus show and whose index they store.
class ZNFramesPerSecondOption {
public:
    ZNFramesPerSecondOption() = default;
    ZNFramesPerSecondOption(QString name, float frameRate, bool dropFrames, bool custom);

    // 23.976, 24, 25, 29.97, 29.97 DF, 30, 30 DF, 60; built once, read-only afterwards.
    static const QList<ZNFramesPerSecondOption>& possibleFpsOptions();
    // The standard option of that rate (to the hundredth) and flag, else a custom one named
    // after the rate ("%.3f fps" or "%.3f fps DF").
    static ZNFramesPerSecondOption fpsOptionWithFrameRate(float frameRate, bool dropFrames);
    static ZNFramesPerSecondOption fpsWithName(const QString& name, double frameRate, bool dropFrames = false);
    // Frames per second as timecode counts them: a rate of the table of znExactFrameRateOf
    // (23.976, 59.94, 23.98, 25.001, ...) at its exact value, 24000/1001, 60000/1001, 25; a rate
    // off the table is its own value.
    static double exactFrameRateOf(float frameRate);

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    float frameRate() const { return m_frameRate; }
    void setFrameRate(float frameRate) { m_frameRate = frameRate; }
    bool dropFrames() const { return m_dropFrames; }
    void setDropFrames(bool dropFrames) { m_dropFrames = dropFrames; }
    bool isCustom() const { return m_custom; }
    void setCustom(bool custom) { m_custom = custom; }

    // Rates agree when their hundredths agree, truncated in single precision (23.97 ~ 23.976).
    bool frameRateCloseEnoughTo(float frameRate) const;
    // Index in possibleFpsOptions(), or -1.
    std::int64_t standardFPSOptionIndex() const;
    // The rate as a fraction for media time bases, from the same table: 23.976 is 24000/1001,
    // 59.94 60000/1001, 25 25000/1000; another rate is its value x 1000 over 1000. A rate that gives no
    // time base (not positive, NaN, infinite, 1.8e16 fps or more) has numerator 0.
    std::uint64_t rationalNumerator() const;
    std::uint64_t rationalDenominator() const;
    QString description() const { return m_name; }

    friend bool operator==(const ZNFramesPerSecondOption&, const ZNFramesPerSecondOption&) = default;

private:
    QString m_name;
    float m_frameRate = 0.0f;
    bool m_dropFrames = false;
    bool m_custom = false;
};

size_t qHash(const ZNFramesPerSecondOption& option, size_t seed = 0) noexcept;

} // namespace zn
