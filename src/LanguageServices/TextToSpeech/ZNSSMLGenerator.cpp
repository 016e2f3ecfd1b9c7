/*
 * Turns lines into one SSML document. The voice configuration has to be loaded or set first; each
 * line is then looked up by language and character and written as a voice element. The same
 * writing code drives two writers: the direct one goes first, and the libxml2 one is used only
 * when the direct one finishes without a result. One line without a voice makes the whole request
 * fail.
 */
#include "LanguageServices/TextToSpeech/ZNSSMLGenerator.h"

#include "LanguageServices/LanguageServicesLog.h"
#include "LanguageServices/TextToSpeech/FormattedSSMLWriter.h"
#include "LanguageServices/TextToSpeech/LibxmlSSMLWriter.h"
#include "LanguageServices/ZNServiceConnection.h"

#include <QFile>
#include <QJsonDocument>

#include <cmath>

namespace zn {
namespace {

constexpr double kShortestBreak = 0.005; // seconds; closer words are spoken without one

QString ssmlHyphenated(QString code)
{
    return code.replace(QLatin1Char('_'), QLatin1Char('-'));
}

// Half away from zero, as the service's milliseconds are counted.
QString milliseconds(double seconds)
{
    return QString::number(static_cast<qint64>(std::round(seconds * 1000.0))) + QLatin1String("ms");
}

// The words, with a break wherever the next one starts more than a moment after the last ended.
void writeScriptTextOf(const ZNTTSLine& line, SSMLWriter& writer)
{
    if (line.words.empty())
        return;
    QString pending = line.words.front().visibleText;
    // Text collects in pending until a long enough gap flushes it. If a word ends at 1.20 and the
    // next starts at 1.45, a break of 250ms is written and no delimiter. With a gap of 0.004, or a
    // negative one where words overlap, the delimiter joins them instead.
    for (std::size_t i = 1; i < line.words.size(); ++i) {
        const double gap = line.words[i].start - line.words[i - 1].end;
        if (gap > kShortestBreak) {
            writer.text(pending);
            writer.start("break");
            writer.attribute("time", milliseconds(gap));
            writer.end();
            pending.clear();
        } else {
            pending += line.delimiter;
        }
        pending += line.words[i].visibleText;
    }
    writer.text(pending);
}

} // namespace

ZNSSMLGenerator::ZNSSMLGenerator(QString serviceAddress) : m_serviceAddress(std::move(serviceAddress))
{
    // A slash left at the end would double the one that starts each path below and so give a
    // different namespace.
    while (m_serviceAddress.endsWith(QLatin1Char('/')))
        m_serviceAddress.chop(1);
    m_baseNamespace = m_serviceAddress + QStringLiteral("/api/ssml/base");
    m_extensionsNamespace = m_serviceAddress + QStringLiteral("/api/ssml/extensions");
}

bool ZNSSMLGenerator::prepareSSMLGenerator(const QString& configurationPath)
{
    // Cleared before anything can fail, so a failed load never leaves the voices of an earlier
    // file in use.
    m_voices = QJsonObject();
    QFile file(configurationPath);
    if (configurationPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject()) {
        qCWarning(lcLanguageServices).noquote() << "The voice configuration could not be read:" << error.errorString();
        return false;
    }
    m_voices = document.object();
    return true;
}

std::optional<QString> ZNSSMLGenerator::SSMLStringForLines(const std::vector<ZNTTSLine>& lines)
{
    m_language = lines.empty() ? QString() : lines.front().languageCode;
    // The formatted text written straight away; libxml2's own round trip where that could differ.
    FormattedSSMLWriter direct;
    // False means a missing voice, for which write has already set the error. An empty result from
    // finish is a separate case, handled below.
    if (!write(lines, direct))
        return std::nullopt;
    std::optional<QString> ssml = direct.finish();
    if (!ssml) {
        LibxmlSSMLWriter reparsed;
        // The result can be ignored here, since the same lines and voices have just passed with
        // the first writer.
        write(lines, reparsed);
        ssml = reparsed.finish();
    }
    if (!ssml) {
        for (const ZNTTSLine& line : lines)
            qCWarning(lcLanguageServices).noquote() << "No SSML could be made of:" << line.scriptText;
        m_lastError = ZNError(QString::fromLatin1(kZNTTSErrorDomain), kZNTTSErrorCode,
                              QObject::tr("The line holds characters that cannot be sent to the voice service."));
        return std::nullopt;
    }
    qCDebug(lcLanguageServices).noquote() << *ssml;
    return ssml;
}

bool ZNSSMLGenerator::write(const std::vector<ZNTTSLine>& lines, SSMLWriter& writer)
{
    writer.start("speak");
    writer.attribute("version", QStringLiteral("3.0"));
    writer.attribute("xmlns", m_baseNamespace);
    writer.attribute("xmlns:veritone", m_extensionsNamespace);
    writer.attribute("xml:lang", ssmlHyphenated(m_language));
    bool complete = true;
    for (const ZNTTSLine& line : lines) {
        // The lookup uses the stored code, such as en_US, while the attributes carry en-US. An
        // unknown language yields an empty object and so ends in the same branch as an unknown
        // character.
        const QJsonValue entry = m_voices.value(line.languageCode).toObject().value(line.characterName);
        if (!entry.isObject()) {
            qCWarning(lcLanguageServices).noquote() << QStringLiteral("No voice for %1 in %2: %3")
                                                           .arg(line.characterName, line.languageCode, line.scriptText);
            m_lastError = ZNError(QString::fromLatin1(kZNTTSErrorDomain), kZNTTSErrorCode,
                                  QObject::tr("Voice is not defined for the character."));
            complete = false;
            continue;
        }
        // After one missing voice the output is no longer wanted, but the loop goes on so that
        // each further missing voice is logged too.
        if (!complete)
            continue;
        const QJsonObject voice = entry.toObject();
        writer.start("voice");
        writer.attribute("id", voice.value(QLatin1String("id")).toString());
        writer.attribute("lang", ssmlHyphenated(voice.value(QLatin1String("language")).toString()));
        // Left out when absent or null. A number is turned into text, so a version stored as 3 is
        // written as "3".
        for (const char* optional : {"title", "version"}) {
            const QJsonValue value = voice.value(QLatin1String(optional));
            if (!value.isUndefined() && !value.isNull())
                writer.attribute(optional, value.isString() ? value.toString() : value.toVariant().toString());
        }
        // Only voices with this feature are given the line's duration, which spans the words and
        // the breaks between them: 2.5 seconds becomes 2500ms.
        const bool fitted =
            voice.value(QLatin1String("features")).toObject().value(QLatin1String("prosodyDuration")).toBool();
        if (fitted) {
            writer.start("prosody");
            writer.attribute("duration", milliseconds(line.duration));
        }
        writeScriptTextOf(line, writer);
        if (fitted)
            writer.end();
        writer.end();
    }
    writer.end();
    return complete;
}

std::optional<QString> ZNSSMLGenerator::prettyPrintXML(const QString& xml)
{
    return LibxmlSSMLWriter::formatted(xml.toUtf8());
}

} // namespace zn
