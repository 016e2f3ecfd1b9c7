#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace zn {

class ZNSubtitleMetadata;
class ZNTimeCodeOption;

// Reads TTML time expressions by their own grammar: clock times (hh:mm:ss, with a fraction or
// with frames) and offset times (a number with h, m, s, ms, f or t). Frames count at the file's
// frame rate, ticks at its tick rate; where the file gives none, at the project's frame rate.
// In media time a clock time's seconds are seconds and only its frames count at the rate; in
// SMPTE time it is a timecode, every field counted in frames.
class ZNTTMLTimeReader {
public:
    ZNTTMLTimeReader(const ZNSubtitleMetadata& metadata, std::shared_ptr<const ZNTimeCodeOption> projectTimecode);

    // Seconds; none for a text that is not a time expression (or a frame beyond the rate).
    std::optional<double> seconds(const QString& text) const;

private:
    std::shared_ptr<const ZNTimeCodeOption> m_timecode;
    double m_frameRate = 25.0;
    double m_tickRate = 1.0;
    bool m_smpte = false;
};

} // namespace zn
