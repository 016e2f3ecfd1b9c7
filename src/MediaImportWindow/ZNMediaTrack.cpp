/*
 * Turns the properties of one loaded media track into the names, numbers and description texts of
 * a table row. The track, its index, the asset duration and the audio flag are inputs that must be
 * set first; updateProperties() reads them all and derives the rest, so a later change to any of
 * them shows only after another call. A null track is accepted and yields zeros and the "Not
 * Specified" language.
 */
#include "MediaImportWindow/ZNMediaTrack.h"

#include "Common/Timecode/ZNExactFrameRate.h"
#include "Platform/Media/MediaAsset.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

// The language's name for the row title; the code itself when no locale knows it.
QString languageName(const QString& code)
{
    if (code.isEmpty())
        return QStringLiteral("Not Specified");
    // codeToLanguage answers AnyLanguage for a code it does not know, and C is no spoken language,
    // so neither gives a usable title.
    const QLocale::Language language = QLocale::codeToLanguage(code);
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return code;
    return QLocale::languageToString(language);
}

QString fallbackLayoutName(quint64 channels)
{
    if (channels == 2)
        return QStringLiteral("L R");
    if (channels == 1)
        return QStringLiteral("Mono");
    return QStringLiteral("Unknown");
}

// A movie whose pictures were left out here and there (variable rate) averages a rate nobody
// shot at: the rate its pictures' times fall on is the one to count it at.
float pictureRate(const MediaAssetTrack& track)
{
    const auto known = [](float rate) { return znExactFrameRateOf(rate).has_value(); };
    // If 23.1 has no exact frame rate but a base rate of 24 has one, 24 is used. When neither is
    // known, the nominal rate stays unless it is zero or less.
    if (!known(track.nominalFrameRate) && known(track.baseFrameRate))
        return track.baseFrameRate;
    return track.nominalFrameRate > 0.0f ? track.nominalFrameRate : track.baseFrameRate;
}

} // namespace

ZNMediaTrack::ZNMediaTrack(std::shared_ptr<const MediaAssetTrack> track) : m_track(std::move(track))
{
}

ZNMediaTrack::~ZNMediaTrack() = default;

void ZNMediaTrack::setTrack(std::shared_ptr<const MediaAssetTrack> track)
{
    // Only the pointer changes here: the derived fields and the ready flag still describe the
    // previous track until updateProperties() runs.
    m_track = std::move(track);
}

bool ZNMediaTrack::updateProperties()
{
    m_languageCode = m_track ? m_track->languageCode : QString();
    m_extendedLanguageTag = m_track ? m_track->extendedLanguageTag : QString();
    m_start = m_track ? m_track->timeRange.start : 0.0;
    m_duration = m_track ? m_track->timeRange.duration : 0.0;
    const QString language = languageName(m_languageCode);

    m_mediaSubType = m_track ? m_track->mediaSubType : 0;
    m_mediaSubTypeDesc = fourCharCodeString(m_mediaSubType).remove(QLatin1Char('\'')).toUpper();
    // Only the fields of the current kind are written; those of the other kind keep their earlier
    // values.
    if (m_audioTrack) {
        m_name = QStringLiteral("Audio #%1 (%2)").arg(m_trackIndex).arg(language);
        m_samplingRate = m_track ? m_track->sampleRate : 0.0;
        // A negative count would wrap to a huge number in the unsigned cast, hence the clamp to 0
        // before it.
        m_numberOfChannels = m_track ? static_cast<quint64>(std::max(0, m_track->channelsPerFrame)) : 0;
        // This only ever switches the flag on. Wider tracks keep the choice they had, and a
        // repeated call selects a narrow one again.
        if (m_numberOfChannels <= 2)
            m_shouldImport = true;
        m_channelLayoutName = m_track && m_track->channelLayoutName ? *m_track->channelLayoutName
                                                                    : fallbackLayoutName(m_numberOfChannels);
        m_formatDescription = QStringLiteral("%1 %2ch:%3 (%4Hz) ")
                                  .arg(m_mediaSubTypeDesc, QString::number(m_numberOfChannels), m_channelLayoutName,
                                       QString::number(m_samplingRate, 'f', 1));
    } else {
        m_name = QStringLiteral("Video #%1 (%2)").arg(m_trackIndex).arg(language);
        m_frameRate = m_track ? pictureRate(*m_track) : 0.0f;
        m_naturalSize = m_track ? m_track->naturalSize : QSizeF(0, 0);
        m_formatDescription =
            QStringLiteral("%1 %2 x %3 (%4fps)")
                .arg(m_mediaSubTypeDesc, QString::number(m_naturalSize.width(), 'f', 0),
                     QString::number(m_naturalSize.height(), 'f', 0), QString::number(double(m_frameRate), 'f', 3));
    }
    // This comes last because it embeds the name and format text made above. Passing the texts in
    // one arg() call keeps a percent sign inside one of them from being taken for a placeholder.
    m_detailedFormatDescription = QStringLiteral("%1\n\nFormat:\n%2\n\nTotal Duration: %3\nTrack Time: %4 ~ %5")
                                      .arg(m_name, m_formatDescription, stringFromTime(m_assetDuration),
                                           stringFromTime(m_start), stringFromTime(m_start + m_duration));
    m_ready = true;
    return true;
}

// Negative, infinite and NaN times read as zero; 100 hours or more widen the first field.
QString ZNMediaTrack::stringFromTime(double seconds)
{
    // Rounded to hundredths first, so that 59.999 s reads a whole minute, not "00:00:60.00".
    const long long hundredths = std::llround(std::max(0.0, std::isfinite(seconds) ? seconds : 0.0) * 100.0);
    // 3725.5 s is 372550 hundredths: 1 hour, 62 % 60 = 2 minutes and a rest of 550, which reads
    // "01:02:05.50".
    const long long hours = hundredths / 360000;
    const long long minutes = hundredths / 6000 % 60;
    const long long rest = hundredths % 6000;
    return QString::asprintf("%02lld:%02lld:%02lld.%02lld", hours, minutes, rest / 100, rest % 100);
}

bool ZNMediaTrack::dropFrameTimecode() const
{
    return m_track && m_track->dropFrameTimecode;
}

} // namespace zn
