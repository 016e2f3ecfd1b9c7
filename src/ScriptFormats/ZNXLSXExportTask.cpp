#include "ScriptFormats/ZNXLSXExportTask.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "ScriptFormats/ScriptFormatsLog.h"
#include "ScriptFormats/ZNScriptExportRows.h"

#include "ScriptFormats/ZNReplacingFile.h"
#include "ScriptFormats/ZNWorkbookRichString.h"

#include <QFileInfo>
#include <QVarLengthArray>

#include <xlsxwriter.h>

namespace zn {

namespace {

// The library counts the runs of a rich string in a byte (it refuses 255 and never returns from
// more), and refuses a rich string whose XML, formats included, passes the length limit of a cell.
constexpr std::size_t kMaximumRuns = 254;
constexpr qsizetype kMaximumCellCharacters = 32767;

// The styled runs of one cell, as the library takes them: UTF-8 copies and a null-ended list.
class CellRuns {
public:
    CellRuns() = default;
    CellRuns(const QList<ZNStyleBlock>& blocks, lxw_format* const formats[8]) : m_plain(formats[0])
    {
        for (const ZNStyleBlock& block : blocks) {
            if (block.string.isEmpty())
                continue;
            m_texts.push_back(block.string.toUtf8());
            m_length += block.string.size();
            const int index = (block.bold ? 1 : 0) | (block.italic ? 2 : 0) | (block.underline ? 4 : 0);
            m_formats.push_back(formats[index]);
        }
    }

    // The cell of a visible text: made or taken from the script text.
    static CellRuns of(const ZNXLSXExportTask::VisibleText& text, const ZNXLSXExportTask::Rows& rows,
                       lxw_format* const formats[8])
    {
        using Kind = ZNXLSXExportTask::VisibleText::Kind;
        const ZNMarkDownHelper& markdown = ZNMarkDownHelper::sharedHelper();
        if (text.kind == Kind::Styled)
            return CellRuns(markdown.styleBlocksFrom(rows.styledTexts[text.styled]), formats);
        // A script text without mark-up characters shows as itself in one plain run, mark-up
        // on or off: no styled text need be made for it.
        if (text.kind == Kind::Script &&
            (std::none_of(text.text.begin(), text.text.end(), [](QChar c) { return !c.isSpace(); }) ||
             ZNMarkDownHelper::hasMarkup(text.text)))
            return CellRuns(markdown.styleBlocksFrom(ZNScriptNode::visibleTextFrom(text.text)), formats);
        // A text made without styles is one plain run too, or no cell when empty.
        CellRuns runs;
        runs.m_plain = formats[0];
        if (text.text.isEmpty())
            return runs;
        runs.m_texts.push_back(text.text.toUtf8());
        runs.m_formats.push_back(formats[0]);
        runs.m_length = text.text.size();
        return runs;
    }

    // Two runs or more make a rich string, one a plain string in its format, none no cell. A
    // text the library cannot take with all its styles keeps fewer of them, never less text.
    lxw_error write(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column)
    {
        if (m_texts.empty())
            return LXW_NO_ERROR;
        if (m_texts.size() == 1)
            return worksheet_write_string(sheet, row, column, m_texts.front().constData(), m_formats.front());
        std::size_t styled = std::min(std::size_t(m_texts.size()), kMaximumRuns);
        for (;;) {
            const lxw_error error = writeRich(sheet, row, column, styled);
            if (error != LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED || m_length > kMaximumCellCharacters)
                return error;
            if (styled <= 2)
                return worksheet_write_string(sheet, row, column, joined(0).constData(), m_plain);
            styled /= 2;
        }
    }

private:
    // The first styled - 1 runs as they are, the rest as one plain run.
    lxw_error writeRich(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, std::size_t styled)
    {
        std::vector<QByteArray> texts(m_texts.begin(), m_texts.begin() + std::ptrdiff_t(styled));
        std::vector<lxw_format*> formats(m_formats.begin(), m_formats.begin() + std::ptrdiff_t(styled));
        if (styled < std::size_t(m_texts.size())) {
            qCWarning(lcScriptFormats) << "A cell of" << m_texts.size() << "styled runs keeps the styles of the first"
                                       << styled - 1;
            texts.back() = joined(styled - 1);
            formats.back() = m_plain;
        }
        return znWriteRichString(sheet, row, column, texts, formats);
    }

    QByteArray joined(std::size_t from) const
    {
        QByteArray text;
        for (std::size_t i = from; i < std::size_t(m_texts.size()); ++i)
            text += m_texts[qsizetype(i)];
        return text;
    }

    // Most cells have a run or a few: kept in place, not on the heap.
    QVarLengthArray<QByteArray, 4> m_texts;
    QVarLengthArray<lxw_format*, 4> m_formats;
    lxw_format* m_plain = nullptr;
    qsizetype m_length = 0;
};

// Keeps the first failure of a series of writes.
struct WriteStatus {
    lxw_error first = LXW_NO_ERROR;
    void operator()(lxw_error error)
    {
        if (first == LXW_NO_ERROR)
            first = error;
    }
};

} // namespace

ZNXLSXExportTask::Rows ZNXLSXExportTask::readRows(ObjectContext& context,
                                                  const std::vector<ObjectId>& characterObjectIDs)
{
    return Rows::read(context, characterObjectIDs, [](ZNScriptNode& node, Rows& rows) {
        const std::optional<ZNStyledText>& made = node.cachedVisibleText();
        if (!made)
            return VisibleText{node.scriptText(), 0, VisibleText::Kind::Script};
        // Most texts have one run without bold, italic or underline: their characters are the
        // cell, and their runs need not be kept.
        const QList<ZNStyleRun>& runs = made->runs();
        if (runs.isEmpty() || (runs.size() == 1 && !runs.front().attributes.isBold() &&
                               !runs.front().attributes.isItalic() && !runs.front().attributes.isUnderlined()))
            return VisibleText{made->string(), 0, VisibleText::Kind::Shown};
        rows.styledTexts.push_back(*made);
        return VisibleText{QString(), std::uint32_t(rows.styledTexts.size() - 1), VisibleText::Kind::Styled};
    });
}

bool ZNXLSXExportTask::readSnapshot(ObjectContext& main)
{
    m_rows = readRows(main, characterObjectIDs());
    return true;
}

bool ZNXLSXExportTask::taskMain()
{
    updateMessage(QStringLiteral("Exporting Excel File..."));
    if (!m_rows)
        return false;
    const Rows& rows = *m_rows;
    const QFileInfo destination(url());
    auto fail = [this, &destination](const QString& reason) {
        qCWarning(lcScriptFormats) << "Excel export failed" << url() << reason;
        setLastError(
            ZNError(kZNWorkbookFailedCode,
                    QStringLiteral("The workbook “%1” could not be written: %2").arg(destination.fileName(), reason)));
        return false;
    };

    ZNReplacingFile file(url());
    if (file.openError())
        return fail(*file.openError());
    lxw_workbook* workbook = workbook_new(file.temporaryPath().constData());
    if (!workbook)
        return fail(QStringLiteral("the workbook could not be created"));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* top = workbook_add_format(workbook);
    format_set_align(top, LXW_ALIGN_VERTICAL_TOP);
    lxw_format* runFormats[8];
    for (int i = 0; i < 8; ++i) {
        runFormats[i] = workbook_add_format(workbook);
        if (i & 1)
            format_set_bold(runFormats[i]);
        if (i & 2)
            format_set_italic(runFormats[i]);
        if (i & 4)
            format_set_underline(runFormats[i], LXW_UNDERLINE_SINGLE);
    }
    // A format equal to the workbook's default is looked up again, by a hash of the whole
    // format, at every cell that uses it; keep the index it finds, as other formats do.
    runFormats[0]->xf_index = lxw_format_get_xf_index(runFormats[0]);
    lxw_format* wrap = workbook_add_format(workbook);
    format_set_text_wrap(wrap);
    format_set_align(wrap, LXW_ALIGN_VERTICAL_TOP);

    WriteStatus status;
    const char* headers[] = {"SCENE", "CHARACTER", "START TIME", "END TIME", "CUE", "ON SCREEN", "COMMENTS"};
    for (lxw_col_t c = 0; c < 7; ++c)
        status(worksheet_write_string(sheet, 0, c, headers[c], nullptr));
    status(worksheet_set_column(sheet, 0, 6, 12, top));
    for (std::size_t i = 0; i < rows.languageCodes.size(); ++i) {
        const lxw_col_t column = lxw_col_t(7 + i);
        const QByteArray header = QStringLiteral("SCRIPT (%1)").arg(rows.languageCodes[i].toUpper()).toUtf8();
        status(worksheet_write_string(sheet, 0, column, header.constData(), nullptr));
        status(worksheet_set_column(sheet, column, column, 50, wrap));
    }
    updateProgress(0.3);

    const ZNTimeCodeOption& option = *rows.timeCodeOption;
    CellRuns sceneRuns;
    lxw_row_t row = 1;
    rows.visit(
        [&](const ZNScriptExportRows<VisibleText>::Scene& scene) {
            sceneRuns = CellRuns::of(scene.text, rows, runFormats);
        },
        [&](const ZNScriptExportRows<VisibleText>::Line& line) {
            status(sceneRuns.write(sheet, row, 0));
            auto writeText = [&](lxw_col_t column, const QString& text) {
                if (!text.isEmpty())
                    status(worksheet_write_string(sheet, row, column, text.toUtf8().constData(), nullptr));
            };
            // Never empty, and written as the library takes them, with no QString in between.
            auto writeTimeCode = [&](lxw_col_t column, double time) {
                char text[ZNTimeCodeOption::kTimeCodeTextCapacity + 1];
                *option.writeTimeCodeFromTimeInterval(text, time) = '\0';
                status(worksheet_write_string(sheet, row, column, text, nullptr));
            };
            writeText(1, line.character());
            writeTimeCode(2, line.start());
            writeTimeCode(3, line.start() + line.duration());
            writeText(4, line.cueNumber());
            writeText(5, line.onScreenNote());
            writeText(6, line.note());
            const auto script = line.script();
            for (std::size_t i = 0; i < script.size(); ++i)
                if (script[i])
                    status(CellRuns::of(*script[i], rows, runFormats).write(sheet, row, lxw_col_t(7 + i)));
            ++row;
        },
        [this](double p) { updateProgress(p); });
    // The copies of the project's values go here, off the project's thread.
    m_rows.reset();
    updateProgress(0.9);

    // Closing writes the file; it also frees the workbook after a failed write.
    const lxw_error closed = workbook_close(workbook);
    const lxw_error error = status.first != LXW_NO_ERROR ? status.first : closed;
    if (error != LXW_NO_ERROR)
        return fail(QString::fromUtf8(lxw_strerror(error)));
    if (std::optional<QString> reason = file.commit())
        return fail(*reason);
    return true;
}

} // namespace zn
