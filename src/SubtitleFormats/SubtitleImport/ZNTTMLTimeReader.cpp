#include "SubtitleFormats/SubtitleImport/ZNTTMLTimeReader.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"

#include <QRegularExpression>

#include <cmath>

namespace zn {

ZNTTMLTimeReader::ZNTTMLTimeReader(const ZNSubtitleMetadata& metadata,
                                   std::shared_ptr<const ZNTimeCodeOption> projectTimecode)
{
    if (metadata.framerate > 0.0f) {
        m_timecode = std::make_shared<ZNTimeCodeOption>(metadata.framerate, metadata.dropFrame);
    } else {
        m_timecode = projectTimecode ? std::move(projectTimecode) : ZNTimeCodeOption::defaultTimeCodeOption();
    }
    // 30 x 1000/1001 read as a float is 29.970030, not 30000/1001: frames count at the exact rate.
    m_frameRate = m_timecode->exactFrameRate();
    // Without a tick rate, a tick is a frame when the file gives a frame rate, else a second.
    if (metadata.tickRate > 0)
        m_tickRate = double(metadata.tickRate);
    else
        m_tickRate = metadata.framerate > 0.0f ? m_frameRate : 1.0;
    m_smpte = metadata.smpteTimeBase;
}

std::optional<double> ZNTTMLTimeReader::seconds(const QString& text) const
{
    static const QRegularExpression clock(
        QStringLiteral("^([0-9]{2,}):([0-9]{2}):([0-9]{2})(?:(\\.[0-9]+)|:([0-9]{2,})(?:\\.[0-9]+)?)?$"));
    static const QRegularExpression offset(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)(h|ms|m|s|f|t)$"));
    const QString trimmed = text.trimmed();
    if (const QRegularExpressionMatch m = clock.match(trimmed); m.hasMatch()) {
        const qint64 minutes = m.captured(2).toLongLong();
        const qint64 secs = m.captured(3).toLongLong();
        if (minutes > 59 || secs > 60)
            return std::nullopt;
        if (m.hasCaptured(5) && !m_smpte) {
            // 01:00:00:00 at 29.97 fps is an hour, not an hour and 3.6 s.
            bool read = false;
            const qint64 frames = m.captured(5).toLongLong(&read);
            if (!read || !(m_frameRate > 0) || double(frames) >= std::ceil(m_frameRate))
                return std::nullopt;
            return m.captured(1).toDouble() * 3600.0 + double(minutes * 60 + secs) + double(frames) / m_frameRate;
        }
        if (m.hasCaptured(5)) {
            // Frames: counted as the file's (or the project's) timecode counts them.
            const QString timecode =
                QStringLiteral("%1:%2:%3:%4").arg(m.captured(1), m.captured(2), m.captured(3), m.captured(5));
            const Expected<double> time = m_timecode->timeCodeStringToTimeInterval(timecode);
            if (!time || !std::isfinite(*time))
                return std::nullopt;
            return *time;
        }
        const double fraction = m.hasCaptured(4) ? m.captured(4).toDouble() : 0.0;
        // Hours have no upper bound in the syntax: counted in double, so no count of them overflows.
        return m.captured(1).toDouble() * 3600.0 + double(minutes * 60 + secs) + fraction;
    }
    if (const QRegularExpressionMatch m = offset.match(trimmed); m.hasMatch()) {
        const double count = m.captured(1).toDouble();
        const QString metric = m.captured(2);
        if (metric == QLatin1String("h"))
            return count * 3600.0;
        if (metric == QLatin1String("m"))
            return count * 60.0;
        if (metric == QLatin1String("s"))
            return count;
        if (metric == QLatin1String("ms"))
            return count / 1000.0;
        if (metric == QLatin1String("f"))
            return m_frameRate > 0 ? std::optional<double>(count / m_frameRate) : std::nullopt;
        return count / m_tickRate;
    }
    return std::nullopt;
}

} // namespace zn
