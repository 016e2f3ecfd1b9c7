#pragma once

#include "Platform/ZNError.h"

#include <QString>
#include <QVariantMap>

#include <mutex>
#include <optional>
#include <vector>

namespace zn {

// One take to convert into a WAVE file.
struct ZNAudioTranscodeRequest {
    QString sourceFileURL;
    QString targetFileURL;

    // "<source> -> <target file name>"
    QString description() const;
};

// What the takes become before they go into an AAF file, from the resource AAFOutputSettings.json.
struct ZNAAFEncodingSettings {
    bool bigEndian = false;
    bool isFloat = false;
    int bit = 0;
    bool nonInterleaved = false;
    int sampleRate = 0;
    int numberOfChannels = 0;
    bool deleteAfterExport = false;

    // A missing key reads as false or 0.
    static ZNAAFEncodingSettings fromJson(const QByteArray& json);
    // Whether the converter can write these: little-endian interleaved integer PCM of 8 or 16
    // bits, one channel.
    bool isWritable() const;
};

// Converts takes into WAVE files, several at once on a pool of the machine's size, each streamed
// from the decoder into a temporary file renamed over the target once it is complete. A target
// newer than its take is kept as it is.
class ZNAAFAudioTranscoder {
public:
    void setTranscodeRequests(std::vector<ZNAudioTranscodeRequest> requests) { m_requests = std::move(requests); }
    const std::vector<ZNAudioTranscodeRequest>& transcodeRequests() const { return m_requests; }
    // The settings resource's values when none are set.
    void setEncodingSettings(const ZNAAFEncodingSettings& settings) { m_settings = settings; }
    void loadEncodingSettings() { m_settings = encodingSettings(); }

    // Blocks until every request has ended; true when all succeeded.
    bool startTranscode();
    bool success() const { return m_failed.empty(); }
    ZNError lastError() const;
    // The requests that failed, in request order.
    const std::vector<ZNAudioTranscodeRequest>& failedRequests() const { return m_failed; }

    // The bundled AAFOutputSettings.json; none when it cannot be read.
    static std::optional<ZNAAFEncodingSettings> bundledEncodingSettings();
    static ZNAAFEncodingSettings encodingSettings()
    {
        return bundledEncodingSettings().value_or(ZNAAFEncodingSettings{});
    }

    // Converts one file; on failure nothing is left at the target or beside it.
    static bool transcode(const ZNAudioTranscodeRequest& request, const ZNAAFEncodingSettings& settings,
                          ZNError* error);

private:
    std::vector<ZNAudioTranscodeRequest> m_requests;
    std::optional<ZNAAFEncodingSettings> m_settings;
    mutable std::mutex m_mutex;
    ZNError m_lastError;
    std::vector<ZNAudioTranscodeRequest> m_failed;
};

} // namespace zn
