/*
 * Supplies audio export settings, either fixed or read from the user defaults, and the formats and
 * rates on offer.
 */
#include "VideoExport/ZNAudioExportOption.h"

#include "Platform/UserDefaults.h"

#include <algorithm>

namespace zn {

ZNAudioExportOption ZNAudioExportOption::audioExportOptionForSync()
{
    // The struct's own initial values: 16000 Hz, one channel, 16 bits, m4a, converted.
    return {};
}

QStringList ZNAudioExportOption::outputFileFormats()
{
    return {QStringLiteral("m4a"), QStringLiteral("wav")};
}

std::vector<double> ZNAudioExportOption::samplingRates()
{
    return {8000.0, 16000.0, 24000.0, 44100.0, 48000.0};
}

ZNAudioExportOption ZNAudioExportOption::audioExportOptionFromUserDefaults(const UserDefaults& defaults)
{
    ZNAudioExportOption option;
    option.justExtract = defaults.boolForKey(QString::fromLatin1(kZNAnalysisAudioUseOriginalKey));
    // A stored 0 becomes 8000. Nothing limits the top or checks the rate against samplingRates().
    option.samplingRate =
        std::max(8000.0f, float(defaults.doubleForKey(QString::fromLatin1(kZNAnalysisAudioSampleRateKey))));
    option.numberOfChannels = defaults.boolForKey(QString::fromLatin1(kZNAnalysisAudioMonoKey)) ? 1 : 2;
    const QString format = defaults.stringForKey(QString::fromLatin1(kZNAnalysisAudioFileFormatKey));
    // Any stored text is taken as it is; only an empty one becomes m4a.
    option.fileFormat = format.isEmpty() ? QStringLiteral("m4a") : format;
    return option;
}

} // namespace zn
