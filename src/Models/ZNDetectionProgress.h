/*
 * Holds what a detection pass saves about itself: two times, the audio bytes, three numeric
 * settings and a link to a media file. The accessors go through typed keys to the managed object,
 * and nothing here checks ranges or the order of the times.
 */
#pragma once

#include "Platform/ObjectGraph/ObjectContext.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>

namespace zn {

class ZNMediaFile;

// The saved progress of a detection pass; at most one per project.
class ZNDetectionProgress : public ManagedObject {
public:
    static inline const Attribute<QDateTime> StartedAt{"startedAt"};
    static inline const Attribute<QDateTime> LastImportAt{"lastImportAt"};
    static inline const Attribute<QByteArray> AudioData{"audioData"}; // loaded on first read
    // These three settings have no fallback here; an absent one reads as std::nullopt, not 0, so
    // the reader must choose a default.
    static inline const Attribute<double> AudioBlockMergeThreshold{"audioBlockMergeThreshold"};
    static inline const Attribute<double> AudioThreshold{"audioThreshold"};
    static inline const Attribute<double> WaveFormZoomLevel{"waveFormZoomLevel"};
    static inline const ToOne<ZNMediaFile> ProgressMediaFile{"progressMediaFile"};

    std::optional<QDateTime> startedAt() const { return get(StartedAt); }
    void setStartedAt(std::optional<QDateTime> v) { set(StartedAt, v); }
    std::optional<QDateTime> lastImportAt() const { return get(LastImportAt); }
    void setLastImportAt(std::optional<QDateTime> v) { set(LastImportAt, v); }
    // QByteArray shares its buffer until someone writes to it, so copying the returned value does
    // not duplicate the audio bytes.
    std::optional<QByteArray> audioData() const { return get(AudioData); }
    void setAudioData(std::optional<QByteArray> v) { set(AudioData, v); }
    std::optional<double> audioBlockMergeThreshold() const { return get(AudioBlockMergeThreshold); }
    void setAudioBlockMergeThreshold(std::optional<double> v) { set(AudioBlockMergeThreshold, v); }
    std::optional<double> audioThreshold() const { return get(AudioThreshold); }
    void setAudioThreshold(std::optional<double> v) { set(AudioThreshold, v); }
    std::optional<double> waveFormZoomLevel() const { return get(WaveFormZoomLevel); }
    void setWaveFormZoomLevel(std::optional<double> v) { set(WaveFormZoomLevel, v); }

    ZNMediaFile* progressMediaFile() const;
    void setProgressMediaFile(ZNMediaFile* file);
};

} // namespace zn
