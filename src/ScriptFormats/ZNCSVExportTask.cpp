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

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zn {

namespace {

// The value in double quotes with its double quotes doubled: the text between quotes goes in
// whole pieces, not character by character.
template <typename Text, typename Quote> void quoted(QStringView value, Text text, Quote quote)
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
    quoted(
        value, [&csv](QStringView text) { csv += text; }, [&csv] { csv += u'"'; });
}

void OutputPlainOrEscapedString(QString& csv, const QString& value)
{
    if (needsQuotes(value))
        OutputEscapedString(csv, value);
    else
        csv += value;
}

ZNCSVExportTask::Rows ZNCSVExportTask::readRows(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs)
{
    const bool keepMarkup = ZNScriptNode::exportsMarkup();
    return Rows::read(context, characterObjectIDs, [keepMarkup](ZNScriptNode& node, Rows&) {
        if (keepMarkup)
            return Text{node.scriptText(), false};
        // The export text without mark-up: the visible text's characters when they are made.
        if (const std::optional<ZNStyledText>& made = node.cachedVisibleText())
            return Text{made->string(), false};
        return Text{node.scriptText(), true};
    });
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
        quoted(
            value, [this](QStringView text) { append(text); }, [this] { append('"'); });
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

} // namespace

QByteArray ZNCSVExportTask::csvBytes(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs,
                                     const std::function<void(double)>& progress)
{
    return csvBytes(readRows(context, characterObjectIDs), progress);
}

QByteArray ZNCSVExportTask::csvBytes(const Rows& rows, const std::function<void(double)>& progress)
{
    const ZNTimeCodeOption& option = *rows.timeCodeOption;
    // Room for a typical line up front: growing a text of megabytes step by step copies it
    // again at every step, each time into fresh memory.
    CsvBuffer csv(qsizetype(rows.lineCount() * (128 + 96 * rows.languageCodes.size())) + 1024);
    csv.append(QLatin1StringView("SCENE,CHARACTER,START TIME,END TIME,CUE,ON SCREEN,COMMENTS"));
    for (const QString& code : rows.languageCodes) {
        csv.append(QLatin1StringView(",SCRIPT ("));
        csv.append(QStringView(code.toUpper()));
        csv.append(')');
    }
    csv.append('\n');
    if (progress)
        progress(0.3);

    const ZNMarkDownHelper& markdown = ZNMarkDownHelper::sharedHelper();
    QString withoutMarkup;
    auto shown = [&](const Text& text) -> const QString& {
        // A text without mark-up characters reads as itself: nothing to take off.
        if (!text.markupToRemove || !ZNMarkDownHelper::hasMarkup(text.text))
            return text.text;
        withoutMarkup = markdown.removeMarkdownFrom(text.text);
        return withoutMarkup;
    };
    QString sceneText;
    rows.visit([&](const Rows::Scene& scene) { sceneText = shown(scene.text); },
               [&](const Rows::Line& line) {
                   csv.appendPlainOrQuoted(sceneText);
                   csv.append(',');
                   csv.appendPlainOrQuoted(line.character());
                   csv.append(',');
                   csv.appendTimeCode(option, line.start());
                   csv.append(',');
                   csv.appendTimeCode(option, line.start() + line.duration());
                   csv.append(',');
                   csv.appendQuoted(line.cueNumber());
                   csv.append(',');
                   csv.appendQuoted(line.onScreenNote());
                   csv.append(',');
                   csv.appendQuoted(line.note());
                   for (const std::optional<Text>& script : line.script()) {
                       csv.append(',');
                       if (script)
                           csv.appendQuoted(shown(*script));
                   }
                   csv.append('\n');
               },
               progress);
    return csv.take();
}

bool ZNCSVExportTask::readSnapshot(ObjectContext& main)
{
    m_rows = readRows(main, characterObjectIDs());
    return true;
}

bool ZNCSVExportTask::taskMain()
{
    updateMessage(QStringLiteral("Exporting CSV File..."));
    if (!m_rows)
        return false;
    const QByteArray csv = csvBytes(*m_rows, [this](double p) { updateProgress(p); });
    // The copies of the project's values go here, off the project's thread.
    m_rows.reset();
    updateProgress(0.9);
    return writeAtomically(csv);
}

} // namespace zn
