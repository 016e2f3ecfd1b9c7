/*
 * Turns the project's script into one tab-separated text and writes it out in a single step. The
 * text opens with a header of frame rate and language codes; the visitor then appends a line for
 * each scene and a record for each filmed line as the walk reaches them. The language list taken
 * at the start fixes the column order for the header and for the records alike.
 */
#include "ScriptFormats/ZNTextExportTask.h"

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
#include "ScriptFormats/ZNScriptTextFile.h"

namespace zn {

namespace {

// Tabs and line breaks would split the record when it is read back.
QString field(const QString& text)
{
    // Each break becomes one space, so the text keeps its length.
    QString out = text;
    for (QChar& c : out)
        if (isScriptTextRecordBreak(c))
            c = u' ';
    return out;
}

} // namespace

QString ZNTextExportTask::scriptText(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs)
{
    ZNProject* project = ZNProject::projectInManagedObjectContext(&context);
    // Without a project the timecodes count at 25 frames per second, without drop frame.
    const std::shared_ptr<ZNTimeCodeOption> option =
        project ? project->timeCodeOption() : std::make_shared<ZNTimeCodeOption>(25.0f, false);
    auto timecode = [&option](double seconds) { return option->timeCodeStringFromTimeInterval(seconds); };
    const std::vector<ZNLanguage*> languages = exportLanguages(context);

    // The cast drops the fraction, so 29.97 is written as 29; the import turns that 29 back into
    // 29.97.
    QString text = QString::asprintf("%%!Zarnel/%d", static_cast<int>(option->frameRate()));
    for (const ZNLanguage* language : languages)
        text += u'\t' + field(language->code().value_or(QString()));
    text += u'\n';

    ZNScriptExportVisitor visitor;
    visitor.scene = [&](ZNScene& scene, std::size_t) {
        text += QLatin1String("***") + field(scene.exportScriptText()) + u'\t' + timecode(scene.start().value_or(0.0)) +
                u'\n';
    };
    visitor.line = [&](ZNFilmedLine& line, std::size_t, std::size_t) {
        const double start = line.start().value_or(0.0);
        text += field(line.character()->name().value_or(QString())) + u'\t' + timecode(start) + u'\t' +
                timecode(start + line.duration().value_or(0.0));
        // A language without a spoken line still gets its tab, so the later texts stay under their
        // own language codes.
        for (const ZNSpokenLine* spoken : exportSpokenLines(line, languages)) {
            text += u'\t';
            if (spoken)
                text += field(spoken->exportScriptText());
        }
        text += u'\n';
    };
    visitExportedLines(context, characterObjectIDs, visitor);
    return text;
}

bool ZNTextExportTask::taskMain()
{
    updateMessage(QStringLiteral("Exporting Text File..."));
    ObjectContext* context = childManagedObjectContext();
    if (!context)
        return false;
    const QString text = scriptText(*context, characterObjectIDs());
    updateProgress(0.3);
    updateProgress(0.9);
    return writeAtomically(text.toUtf8());
}

} // namespace zn
