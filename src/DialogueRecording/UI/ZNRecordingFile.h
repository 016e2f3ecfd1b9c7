#pragma once

#include "Platform/ZNError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zn {

inline constexpr const char* ZNRecordingFileWaveformLoadDidFinishNotification = "ZNRecordingDidLoad";

// The record of one take file. Its waveform (8-bit mono samples, 8000 a second) is decoded on a
// worker once and kept beside the take as "Cached_<take name>.waveform". Main thread.
class ZNRecordingFile : public std::enable_shared_from_this<ZNRecordingFile> {
public:
    using WaveformCompletion = std::function<void(const QByteArray& data, const ZNError& error)>;

    QString takeName;
    QString filepath;
    QString languageCode;
    QString uuid;
    std::optional<QString> suffix;
    QDateTime recordedAt;
    bool selected = false;

    bool isLoaded() const { return m_loaded; }
    bool isLoading() const { return m_loading; }
    const QByteArray& waveformData() const { return m_waveformData; }

    QString waveformDataCacheFilepath() const;
    // Completion and the notification (sender: this record) on the main thread; a second load
    // while one runs is ignored.
    void loadWaveformFileWithCompletionHandler(WaveformCompletion completion);

    QString description() const;
    friend bool operator==(const ZNRecordingFile& a, const ZNRecordingFile& b)
    {
        return a.filepath == b.filepath && a.languageCode == b.languageCode;
    }

private:
    void finishLoad(const QByteArray& data, const ZNError& error, bool loaded, const WaveformCompletion& completion);

    bool m_loaded = false;
    bool m_loading = false;
    QByteArray m_waveformData;
};

using ZNRecordingFilePtr = std::shared_ptr<ZNRecordingFile>;

} // namespace zn
