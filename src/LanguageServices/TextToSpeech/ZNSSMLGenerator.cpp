#include "LanguageServices/TextToSpeech/ZNSSMLGenerator.h"

#include "LanguageServices/LanguageServicesLog.h"
#include "LanguageServices/ZNServiceConnection.h"

#include <QFile>
#include <QJsonDocument>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <cmath>
#include <memory>

namespace zn {
namespace {

constexpr double kShortestBreak = 0.005; // seconds; closer words are spoken without one

struct WriterDeleter {
    void operator()(xmlTextWriter* writer) const { xmlFreeTextWriter(writer); }
};
struct BufferDeleter {
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

const xmlChar* x(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

QString ssmlHyphenated(QString code)
{
    return code.replace(QLatin1Char('_'), QLatin1Char('-'));
}

// Half away from zero, as the service's milliseconds are counted.
QString milliseconds(double seconds)
{
    return QStringLiteral("%1ms").arg(static_cast<qint64>(std::round(seconds * 1000.0)));
}

class Writer {
public:
    Writer() : m_buffer(xmlBufferCreate()), m_writer(xmlNewTextWriterMemory(m_buffer.get(), 0)) { }
    void start(const char* name) { xmlTextWriterStartElement(m_writer.get(), x(name)); }
    void attribute(const char* name, const QString& value)
    {
        xmlTextWriterWriteAttribute(m_writer.get(), x(name), x(value.toUtf8().constData()));
    }
    void text(const QString& value) { xmlTextWriterWriteString(m_writer.get(), x(value.toUtf8().constData())); }
    void end() { xmlTextWriterEndElement(m_writer.get()); }
    QString finish()
    {
        xmlTextWriterEndDocument(m_writer.get());
        xmlTextWriterFlush(m_writer.get());
        return QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(m_buffer.get())),
                                 xmlBufferLength(m_buffer.get()));
    }

private:
    std::unique_ptr<xmlBuffer, BufferDeleter> m_buffer;
    std::unique_ptr<xmlTextWriter, WriterDeleter> m_writer;
};

// The words, with a break wherever the next one starts more than a moment after the last ended.
void writeScriptTextOf(const ZNTTSLine& line, Writer& writer)
{
    if (line.words.empty())
        return;
    QStringList pending{line.words.front().visibleText};
    for (std::size_t i = 1; i < line.words.size(); ++i) {
        const double gap = line.words[i].start - line.words[i - 1].end;
        if (gap > kShortestBreak) {
            writer.text(pending.join(line.delimiter));
            writer.start("break");
            writer.attribute("time", milliseconds(gap));
            writer.end();
            pending.clear();
        }
        pending.append(line.words[i].visibleText);
    }
    writer.text(pending.join(line.delimiter));
}

} // namespace

ZNSSMLGenerator::ZNSSMLGenerator(QString serviceAddress) : m_serviceAddress(std::move(serviceAddress))
{
    while (m_serviceAddress.endsWith(QLatin1Char('/')))
        m_serviceAddress.chop(1);
}

bool ZNSSMLGenerator::prepareSSMLGenerator(const QString& configurationPath)
{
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
    Writer writer;
    writer.start("speak");
    writer.attribute("version", QStringLiteral("3.0"));
    writer.attribute("xmlns", m_serviceAddress + QStringLiteral("/api/ssml/base"));
    writer.attribute("xmlns:veritone", m_serviceAddress + QStringLiteral("/api/ssml/extensions"));
    writer.attribute("xml:lang", ssmlHyphenated(m_language));
    bool complete = true;
    for (const ZNTTSLine& line : lines) {
        const QJsonValue entry = m_voices.value(line.languageCode).toObject().value(line.characterName);
        if (!entry.isObject()) {
            qCWarning(lcLanguageServices).noquote() << QStringLiteral("No voice for %1 in %2: %3")
                                                           .arg(line.characterName, line.languageCode, line.scriptText);
            m_lastError = ZNError(QString::fromLatin1(kZNTTSErrorDomain), kZNTTSErrorCode,
                                  QObject::tr("Voice is not defined for the character."));
            complete = false;
            continue;
        }
        const QJsonObject voice = entry.toObject();
        writer.start("voice");
        writer.attribute("id", voice.value(QLatin1String("id")).toString());
        writer.attribute("lang", ssmlHyphenated(voice.value(QLatin1String("language")).toString()));
        for (const char* optional : {"title", "version"}) {
            const QJsonValue value = voice.value(QLatin1String(optional));
            if (!value.isUndefined() && !value.isNull())
                writer.attribute(optional, value.isString() ? value.toString() : value.toVariant().toString());
        }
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
    const QString written = writer.finish();
    if (!complete)
        return std::nullopt;
    std::optional<QString> pretty = prettyPrintXML(written);
    if (pretty)
        qCDebug(lcLanguageServices).noquote() << *pretty;
    return pretty;
}

std::optional<QString> ZNSSMLGenerator::prettyPrintXML(const QString& xml)
{
    const QByteArray bytes = xml.toUtf8();
    xmlDoc* parsed =
        xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8", XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA);
    if (!parsed)
        return std::nullopt;
    xmlNode* root = xmlDocGetRootElement(parsed);
    xmlNode* copy = root ? xmlCopyNode(root, 1) : nullptr;
    xmlFreeDoc(parsed);
    if (!copy)
        return std::nullopt;
    std::unique_ptr<xmlBuffer, BufferDeleter> buffer(xmlBufferCreate());
    const int written = xmlNodeDump(buffer.get(), nullptr, copy, 0, 1);
    xmlFreeNode(copy);
    if (written < 0)
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                             xmlBufferLength(buffer.get()))
        .trimmed();
}

} // namespace zn
