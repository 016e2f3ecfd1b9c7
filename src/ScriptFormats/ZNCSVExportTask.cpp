#include "ScriptFormats/ZNCSVExportTask.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "ScriptFormats/ZNScriptExportRows.h"

#include <QSaveFile>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zn {

namespace {

// The value in double quotes with its double quotes doubled: the text between quotes goes in
// whole pieces, not character by character.
template <typename Text, typename Quote>
void quoted(QStringView value, Text text, Quote quote)
{
    quote();
    qsizetype from = 0;
    for (qsizetype at = value.indexOf(u'"'); at >= 0; at = value.indexOf(u'"', from)) {
        text(value.sliced(from, at + 1 - from));
        quote();
        from = at + 1;
    }
    text(value.sliced(from));
    quote();
}

// Scene, character and times go unquoted as long as nothing in them would split the row, or
// make a reader take the row for a comment.
bool needsQuotes(QStringView value)
{
    return value.startsWith(u'#') || std::any_of(value.begin(), value.end(), [](QChar c) {
               return c == u',' || c == u'"' || c == u'\n' || c == u'\r';
           });
}

} // namespace

void OutputEscapedString(QString& csv, const QString& value)
{
    quoted(value, [&csv](QStringView text) { csv += text; }, [&csv] { csv += u'"'; });
}

void OutputPlainOrEscapedString(QString& csv, const QString& value)
{
    if (needsQuotes(value))
        OutputEscapedString(csv, value);
    else
        csv += value;
}

ZNCSVExportTask::Rows ZNCSVExportTask::readRows(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs,
                                                const Rows::SceneDone& sceneDone)
{
    const bool keepMarkup = ZNScriptNode::exportsMarkup();
    return Rows::read(context, characterObjectIDs, [keepMarkup](ZNScriptNode& node) {
        if (keepMarkup)
            return Text{node.scriptText(), false};
        // The export text without mark-up: the visible text's characters when they are made.
        if (const std::optional<ZNStyledText>& made = node.cachedVisibleText())
            return Text{made->string(), false};
        return Text{node.scriptText(), true};
    }, sceneDone);
}

namespace {

// The table as UTF-8, each value encoded straight into one buffer that is grown ahead of it.
class CsvBuffer {
public:
    explicit CsvBuffer(qsizetype expectedBytes)
    {
        m_bytes.resize(std::max<qsizetype>(expectedBytes, 1024));
        m_data = m_bytes.data();
    }

    void append(char c)
    {
        reserve(1);
        m_data[m_used++] = c;
    }
    void append(QLatin1StringView text)
    {
        reserve(text.size());
        std::memcpy(m_data + m_used, text.data(), std::size_t(text.size()));
        m_used += text.size();
    }
    // As QString::toUtf8 of the text alone: half a surrogate pair is a question mark.
    void append(QStringView text)
    {
        reserve(3 * text.size());
        const char16_t* in = text.utf16();
        const char16_t* const end = in + text.size();
        char* out = m_data + m_used;
        while (in != end) {
            // Four ASCII characters at a time, the common case.
            if (end - in >= 4) {
                std::uint64_t four;
                std::memcpy(&four, in, sizeof four);
                if ((four & 0xFF80FF80FF80FF80ULL) == 0) {
                    out[0] = char(in[0]);
                    out[1] = char(in[1]);
                    out[2] = char(in[2]);
                    out[3] = char(in[3]);
                    in += 4;
                    out += 4;
                    continue;
                }
            }
            const char32_t c = *in++;
            if (c < 0x80) {
                *out++ = char(c);
            } else if (c < 0x800) {
                *out++ = char(0xC0 | (c >> 6));
                *out++ = char(0x80 | (c & 0x3F));
            } else if (QChar::isHighSurrogate(c) && in != end && QChar::isLowSurrogate(*in)) {
                const char32_t u = QChar::surrogateToUcs4(char16_t(c), *in++);
                *out++ = char(0xF0 | (u >> 18));
                *out++ = char(0x80 | ((u >> 12) & 0x3F));
                *out++ = char(0x80 | ((u >> 6) & 0x3F));
                *out++ = char(0x80 | (u & 0x3F));
            } else if (QChar::isSurrogate(c)) {
                *out++ = '?';
            } else {
                *out++ = char(0xE0 | (c >> 12));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
            }
        }
        m_used = out - m_data;
    }
    // As OutputEscapedString.
    void appendQuoted(QStringView value)
    {
        quoted(value, [this](QStringView text) { append(text); }, [this] { append('"'); });
    }
    // As OutputPlainOrEscapedString.
    void appendPlainOrQuoted(QStringView value)
    {
        if (needsQuotes(value))
            appendQuoted(value);
        else
            append(value);
    }
    // A timecode text never needs quotes.
    void appendTimeCode(const ZNTimeCodeOption& option, double time)
    {
        reserve(ZNTimeCodeOption::kTimeCodeTextCapacity);
        m_used = option.writeTimeCodeFromTimeInterval(m_data + m_used, time) - m_data;
    }

    QByteArray take()
    {
        m_bytes.resize(m_used);
        return std::move(m_bytes);
    }
    QByteArrayView bytes() const { return QByteArrayView(m_data, m_used); }
    void clear() { m_used = 0; }

private:
    void reserve(qsizetype bytes)
    {
        if (m_bytes.size() - m_used >= bytes)
            return;
        m_bytes.resize(std::max(m_bytes.size() * 2, m_used + bytes));
        m_data = m_bytes.data();
    }
    QByteArray m_bytes;
    char* m_data = nullptr;
    qsizetype m_used = 0;
};

// The table's text piece by piece: the header, then each scene's rows.
class CsvWriter {
public:
    explicit CsvWriter(const ZNTimeCodeOption& option) : m_option(option) {}

    static void appendHeader(CsvBuffer& csv, const std::vector<QString>& languageCodes)
    {
        csv.append(QLatin1StringView("SCENE,CHARACTER,START TIME,END TIME,CUE,ON SCREEN,COMMENTS"));
        for (const QString& code : languageCodes) {
            csv.append(QLatin1StringView(",SCRIPT ("));
            csv.append(QStringView(code.toUpper()));
            csv.append(')');
        }
        csv.append('\n');
    }

    void appendScene(CsvBuffer& csv, const ZNCSVExportTask::Rows::Scene& scene,
                     const std::function<void(double)>& progress)
    {
        using Rows = ZNCSVExportTask::Rows;
        Rows::visitScene(
            scene, [&](const Rows::Scene& s) { m_sceneText = shown(s.text); },
            [&](const Rows::Line& line) {
                csv.appendPlainOrQuoted(m_sceneText);
                csv.append(',');
                csv.appendPlainOrQuoted(line.character);
                csv.append(',');
                csv.appendTimeCode(m_option, line.start);
                csv.append(',');
                csv.appendTimeCode(m_option, line.start + line.duration);
                csv.append(',');
                csv.appendQuoted(line.cueNumber);
                csv.append(',');
                csv.appendQuoted(line.onScreenNote);
                csv.append(',');
                csv.appendQuoted(line.note());
                for (const std::optional<ZNCSVExportTask::Text>& script : line.script) {
                    csv.append(',');
                    if (script)
                        csv.appendQuoted(shown(*script));
                }
                csv.append('\n');
            },
            progress);
    }

    // Room for a typical line up front: growing a text of megabytes step by step copies it
    // again at every step, each time into fresh memory.
    static qsizetype expectedBytes(std::size_t lines, std::size_t languages)
    {
        return qsizetype(lines * (128 + 96 * languages)) + 1024;
    }

private:
    const QString& shown(const ZNCSVExportTask::Text& text)
    {
        // A text without mark-up characters reads as itself: nothing to take off.
        if (!text.markupToRemove || !ZNMarkDownHelper::hasMarkup(text.text))
            return text.text;
        m_withoutMarkup = m_markdown.removeMarkdownFrom(text.text);
        return m_withoutMarkup;
    }

    const ZNTimeCodeOption& m_option;
    const ZNMarkDownHelper& m_markdown = ZNMarkDownHelper::sharedHelper();
    QString m_withoutMarkup;
    QString m_sceneText;
};

// The header, then each scene next() gives until it gives none, written out in pieces into one
// buffer used again and again. False as soon as a write fails.
bool writeTable(QIODevice& file, const std::vector<QString>& languageCodes, const ZNTimeCodeOption& option,
                const std::function<std::optional<ZNCSVExportTask::Rows::Scene>()>& next,
                const std::function<void(double)>& progress)
{
    constexpr qsizetype kPiece = 256 * 1024;
    CsvBuffer csv(2 * kPiece);
    auto flush = [&] {
        const QByteArrayView bytes = csv.bytes();
        csv.clear();
        return file.write(bytes.data(), bytes.size()) == bytes.size();
    };
    CsvWriter::appendHeader(csv, languageCodes);
    progress(0.3);
    CsvWriter writer(option);
    while (std::optional<ZNCSVExportTask::Rows::Scene> scene = next()) {
        writer.appendScene(csv, *scene, progress);
        if (csv.bytes().size() >= kPiece && !flush())
            return false;
    }
    return flush();
}

} // namespace

QByteArray ZNCSVExportTask::csvBytes(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs,
                                     const std::function<void(double)>& progress)
{
    return csvBytes(readRows(context, characterObjectIDs), progress);
}

QByteArray ZNCSVExportTask::csvBytes(const Rows& rows, const std::function<void(double)>& progress)
{
    CsvBuffer csv(CsvWriter::expectedBytes(rows.lineCount(), rows.languageCodes.size()));
    CsvWriter::appendHeader(csv, rows.languageCodes);
    if (progress)
        progress(0.3);
    CsvWriter writer(*rows.timeCodeOption);
    for (const Rows::Scene& scene : rows.scenes)
        writer.appendScene(csv, scene, progress);
    return csv.take();
}

bool ZNCSVExportTask::readSnapshot(ObjectContext& main)
{
    // The file is written scene by scene while the rest is read.
    m_stream = std::make_unique<Stream>([this](Stream& stream) -> std::optional<QString> {
        QSaveFile file(url());
        const bool ok = file.open(QIODevice::WriteOnly)
                        && writeTable(file, stream.languageCodes(), stream.timeCodeOption(),
                                      [&stream] { return stream.next(); }, [this](double p) { updateProgress(p); });
        updateProgress(0.9);
        if (ok && file.commit())
            return std::nullopt;
        return file.errorString();
    });
    m_stream->readInto([&](const Rows::SceneDone& sceneDone) { return readRows(main, characterObjectIDs(), sceneDone); });
    return true;
}

bool ZNCSVExportTask::taskMain()
{
    updateMessage(QStringLiteral("Exporting CSV File..."));
    if (!m_stream)
        return false;
    if (std::optional<QString> failure = m_stream->wait())
        return writeFailed(*failure);
    return true;
}

} // namespace zn
