#pragma once

#include "LanguageServices/TextToSpeech/ZNTTSLine.h"
#include "Platform/ZNError.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace zn {

class SSMLWriter;

inline constexpr int kZNTTSErrorCode = 10006;

// The SSML the voice service speaks: one voice per line, with the voice the user gave the
// line's character in its language, the words as text and the pauses between them as breaks.
// One generator serves one run, on one thread at a time.
class ZNSSMLGenerator {
public:
    // serviceAddress: scheme and host of the voice service, for the namespaces.
    explicit ZNSSMLGenerator(QString serviceAddress);

    // Reads the voice configuration file; false (and no voices) when it is missing or not JSON.
    bool prepareSSMLGenerator(const QString& configurationPath);
    void setLanguageCharacterVoiceDictionary(QJsonObject configuration) { m_voices = std::move(configuration); }
    const QJsonObject& languageCharacterVoiceDictionary() const { return m_voices; }

    // None when a line's character has no voice in its language (lastError says so).
    std::optional<QString> SSMLStringForLines(const std::vector<ZNTTSLine>& lines);
    const ZNError& lastError() const { return m_lastError; }
    // The code of the first line of the last request.
    const QString& language() const { return m_language; }

    // Parsed and written again with indentation, without the XML declaration; none when it does
    // not parse.
    static std::optional<QString> prettyPrintXML(const QString& xml);

private:
    // False when a line's character has no voice (what follows is not written).
    bool write(const std::vector<ZNTTSLine>& lines, SSMLWriter& writer);

    QString m_serviceAddress;
    QString m_baseNamespace;
    QString m_extensionsNamespace;
    QJsonObject m_voices;
    QString m_language;
    ZNError m_lastError;
};

} // namespace zn
