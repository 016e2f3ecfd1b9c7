#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace zn {

class UserDefaults;

inline constexpr const char* kZNAnalysisAudioUseOriginalKey = "zn_analysis_audio_use_original";
inline constexpr const char* kZNAnalysisAudioSampleRateKey = "zn_analysis_audio_sample_rate";
inline constexpr const char* kZNAnalysisAudioMonoKey = "zn_analysis_audio_mono";
inline constexpr const char* kZNAnalysisAudioFileFormatKey = "zn_analysis_audio_fileformat";

// The choices of an audio export: the rate, the channels and the file format, or the source's
// audio passed through as it is stored.
struct ZNAudioExportOption {
    float samplingRate = 16000.0f;
    qint64 numberOfChannels = 1;
    qint64 bitDepth = 16;
    bool justExtract = false;
    QString fileFormat = QStringLiteral("m4a");

    // 16 kHz mono AAC, what the sync analysis reads.
    static ZNAudioExportOption audioExportOptionForSync();
    static QStringList outputFileFormats();
    // The rates the AAC encoder takes.
    static std::vector<double> samplingRates();
    static ZNAudioExportOption audioExportOptionFromUserDefaults(const UserDefaults& defaults);
};

} // namespace zn
