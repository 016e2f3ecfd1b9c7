#pragma once

#include "MediaImportWindow/ZNMediaAssetItemBase.h"

#include <QByteArray>
#include <QSizeF>

#include <atomic>
#include <memory>

namespace zn {

struct MediaAssetTrack;

// One video or audio track of the media being imported: a row of the import sheet's track table,
// with the display texts made from the track's loaded properties and the decoding state of its
// waveform. Fields are written on the main thread, except progress, successfullyImported and
// completed, which are atomic.
class ZNMediaTrack : public ZNMediaAssetItemBase {
public:
    explicit ZNMediaTrack(std::shared_ptr<const MediaAssetTrack> track = {});
    ~ZNMediaTrack() override;

    // Fills every derived field from the track's properties and marks the row ready; always true.
    bool updateProperties();
    // "hh:mm:ss.ss": hours, minutes and seconds with two decimals, each field two digits wide.
    static QString stringFromTime(double seconds);

    const std::shared_ptr<const MediaAssetTrack>& track() const { return m_track; }
    void setTrack(std::shared_ptr<const MediaAssetTrack> track);
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    quint64 trackIndex() const { return m_trackIndex; }
    void setTrackIndex(quint64 index) { m_trackIndex = index; }
    double assetDuration() const { return m_assetDuration; }
    void setAssetDuration(double seconds) { m_assetDuration = seconds; }
    double start() const { return m_start; }
    double duration() const { return m_duration; }
    quint32 mediaSubType() const { return m_mediaSubType; }
    QString mediaSubTypeDesc() const { return m_mediaSubTypeDesc; }
    QString languageCode() const { return m_languageCode; }
    QString extendedLanguageTag() const { return m_extendedLanguageTag; }
    QString formatDescription() const { return m_formatDescription; }
    void setFormatDescription(const QString& text) { m_formatDescription = text; }
    // Plain text; the view gives it the standard text colour.
    QString detailedFormatDescription() const { return m_detailedFormatDescription; }
    QSizeF naturalSize() const { return m_naturalSize; }
    float frameRate() const { return m_frameRate; }
    bool dropFrameTimecode() const;
    quint64 numberOfChannels() const { return m_numberOfChannels; }
    QString channelLayoutName() const { return m_channelLayoutName; }
    double samplingRate() const { return m_samplingRate; }
    bool isAudioTrack() const { return m_audioTrack; }
    void setAudioTrack(bool audio) { m_audioTrack = audio; }
    bool isReady() const { return m_ready; }
    bool shouldImport() const { return m_shouldImport; }
    void setShouldImport(bool import) { m_shouldImport = import; }

    double progress() const { return m_progress.load(); }
    void setProgress(double fraction) { m_progress.store(fraction); }
    bool successfullyImported() const { return m_successfullyImported.load(); }
    void setSuccessfullyImported(bool success) { m_successfullyImported.store(success); }
    bool completed() const { return m_completed.load(); }
    void setCompleted(bool done) { m_completed.store(done); }
    const QByteArray& waveformData() const { return m_waveformData; }
    void setWaveformData(QByteArray samples) { m_waveformData = std::move(samples); }

private:
    std::shared_ptr<const MediaAssetTrack> m_track;
    QString m_name;
    quint64 m_trackIndex = 0;
    double m_assetDuration = 0.0;
    double m_start = 0.0;
    double m_duration = 0.0;
    quint32 m_mediaSubType = 0;
    QString m_mediaSubTypeDesc;
    QString m_languageCode;
    QString m_extendedLanguageTag;
    QString m_formatDescription;
    QString m_detailedFormatDescription;
    QSizeF m_naturalSize{0, 0};
    float m_frameRate = 0.0f;
    quint64 m_numberOfChannels = 0;
    QString m_channelLayoutName;
    double m_samplingRate = 0.0;
    bool m_audioTrack = false;
    bool m_ready = false;
    bool m_shouldImport = false;
    std::atomic<double> m_progress{0.0};
    std::atomic_bool m_successfullyImported{false};
    std::atomic_bool m_completed{false};
    QByteArray m_waveformData;
};

} // namespace zn
