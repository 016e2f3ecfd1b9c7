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

namespace zn {

void OutputEscapedString(QString& csv, const QString& value)
{
    csv += u'"';
    // The text between quotes in whole pieces, not character by character.
    qsizetype from = 0;
    for (qsizetype quote = value.indexOf(u'"'); quote >= 0; quote = value.indexOf(u'"', from)) {
        csv += QStringView(value).sliced(from, quote + 1 - from);
        csv += u'"';
        from = quote + 1;
    }
    csv += QStringView(value).sliced(from);
    csv += u'"';
}

// Scene, character and times go unquoted as long as nothing in them would split the row, or
// make a reader take the row for a comment.
void OutputPlainOrEscapedString(QString& csv, const QString& value)
{
    const bool needsQuotes = value.startsWith(u'#') || std::any_of(value.begin(), value.end(), [](QChar c) {
        return c == u',' || c == u'"' || c == u'\n' || c == u'\r';
    });
    if (needsQuotes)
        OutputEscapedString(csv, value);
    else
        csv += value;
}

ZNCSVExportTask::Rows ZNCSVExportTask::readRows(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs)
{
    const bool keepMarkup = ZNScriptNode::exportsMarkup();
    return Rows::read(context, characterObjectIDs, [keepMarkup](ZNScriptNode& node) {
        if (keepMarkup)
            return Text{node.scriptText(), false};
        // The export text without mark-up: the visible text's characters when they are made.
        if (const std::optional<ZNStyledText>& made = node.cachedVisibleText())
            return Text{made->string(), false};
        return Text{node.scriptText(), true};
    });
}

QString ZNCSVExportTask::csvText(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs,
                                 const std::function<void(double)>& progress)
{
    return csvText(readRows(context, characterObjectIDs), progress);
}

QString ZNCSVExportTask::csvText(const Rows& rows, const std::function<void(double)>& progress)
{
    const ZNTimeCodeOption& option = *rows.timeCodeOption;
    QString csv;
    // Room for a typical line up front: growing a text of megabytes step by step copies it
    // again at every step, each time into fresh memory.
    csv.reserve(qsizetype(rows.lineCount() * (96 + 64 * rows.languageCodes.size())) + 1024);
    csv += QLatin1String("SCENE,CHARACTER,START TIME,END TIME,CUE,ON SCREEN,COMMENTS");
    for (const QString& code : rows.languageCodes)
        csv += QStringLiteral(",SCRIPT (%1)").arg(code.toUpper());
    csv += u'\n';
    if (progress)
        progress(0.3);

    const ZNMarkDownHelper& markdown = ZNMarkDownHelper::sharedHelper();
    QString withoutMarkup;
    auto shown = [&](const Text& text) -> const QString& {
        if (!text.markupToRemove)
            return text.text;
        withoutMarkup = markdown.removeMarkdownFrom(text.text);
        return withoutMarkup;
    };
    QString sceneText;
    rows.visit([&](const Rows::Scene& scene) { sceneText = shown(scene.text); },
               [&](const Rows::Line& line) {
                   OutputPlainOrEscapedString(csv, sceneText);
                   csv += u',';
                   OutputPlainOrEscapedString(csv, line.character);
                   csv += u',';
                   OutputPlainOrEscapedString(csv, option.timeCodeStringFromTimeInterval(line.start));
                   csv += u',';
                   OutputPlainOrEscapedString(csv, option.timeCodeStringFromTimeInterval(line.start + line.duration));
                   for (const QString* value : {&line.cueNumber, &line.onScreenNote, &line.note}) {
                       csv += u',';
                       OutputEscapedString(csv, *value);
                   }
                   for (const std::optional<Text>& script : line.script) {
                       csv += u',';
                       if (script)
                           OutputEscapedString(csv, shown(*script));
                   }
                   csv += u'\n';
               },
               progress);
    return csv;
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
    const QString csv = csvText(*m_rows, [this](double p) { updateProgress(p); });
    updateProgress(0.9);
    return writeAtomically(csv.toUtf8());
}

} // namespace zn
