#include "ScriptFormats/ZNCSVExportTask.h"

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
    for (QChar c : value) {
        if (c == u'"')
            csv += u'"';
        csv += c;
    }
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

QString ZNCSVExportTask::csvText(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs,
                                 const std::function<void(double)>& progress)
{
    ZNProject* project = ZNProject::projectInManagedObjectContext(&context);
    const std::shared_ptr<ZNTimeCodeOption> option =
        project ? project->timeCodeOption() : std::make_shared<ZNTimeCodeOption>(25.0f, false);
    const std::vector<ZNLanguage*> languages = exportLanguages(context);

    QString csv;
    // Room for a typical line up front: growing a text of megabytes step by step copies it
    // again at every step, each time into fresh memory.
    csv.reserve(qsizetype(context.count<ZNFilmedLine>() * (96 + 64 * languages.size())) + 1024);
    csv += QLatin1String("SCENE,CHARACTER,START TIME,END TIME,CUE,ON SCREEN,COMMENTS");
    for (const ZNLanguage* language : languages)
        csv += QStringLiteral(",SCRIPT (%1)").arg(language->code().value_or(QString()).toUpper());
    csv += u'\n';
    if (progress)
        progress(0.3);

    QString sceneText;
    ZNScriptExportVisitor visitor;
    visitor.scene = [&](ZNScene& scene) { sceneText = scene.exportScriptText(); };
    visitor.progress = progress;
    visitor.line = [&](ZNFilmedLine& line) {
        const double start = line.start().value_or(0.0);
        OutputPlainOrEscapedString(csv, sceneText);
        csv += u',';
        OutputPlainOrEscapedString(csv, line.character()->name().value_or(QString()));
        csv += u',';
        OutputPlainOrEscapedString(csv, option->timeCodeStringFromTimeInterval(start));
        csv += u',';
        OutputPlainOrEscapedString(csv, option->timeCodeStringFromTimeInterval(start + line.duration().value_or(0.0)));
        for (const QString& value : {line.cueNumber().value_or(QString()), line.onScreenNote().value_or(QString()),
                                     line.noteString()}) {
            csv += u',';
            OutputEscapedString(csv, value);
        }
        for (const ZNSpokenLine* spoken : exportSpokenLines(line, languages)) {
            csv += u',';
            if (spoken)
                OutputEscapedString(csv, spoken->exportScriptText());
        }
        csv += u'\n';
    };
    visitExportedLines(context, characterObjectIDs, visitor);
    return csv;
}

bool ZNCSVExportTask::taskMain()
{
    updateMessage(QStringLiteral("Exporting CSV File..."));
    ObjectContext* context = childManagedObjectContext();
    if (!context)
        return false;
    const QString csv = csvText(*context, characterObjectIDs(), [this](double p) { updateProgress(p); });
    updateProgress(0.9);
    return writeAtomically(csv.toUtf8());
}

} // namespace zn
