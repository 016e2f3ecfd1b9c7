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
#include "ScriptFormats/ZNScriptTextFile.h"

#include <QSaveFile>

#include <algorithm>

namespace zn {

namespace {

// Tabs and line breaks would split the record when it is read back.
QString field(const QString& text)
{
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
    const std::shared_ptr<ZNTimeCodeOption> option =
        project ? project->timeCodeOption() : std::make_shared<ZNTimeCodeOption>(25.0f, false);
    auto timecode = [&option](double seconds) { return option->timeCodeStringFromTimeInterval(seconds); };

    std::vector<ZNLanguage*> languages = context.fetch<ZNLanguage>();
    std::stable_sort(languages.begin(), languages.end(), [](const ZNLanguage* a, const ZNLanguage* b) {
        return a->isDefault().value_or(false) && !b->isDefault().value_or(false);
    });

    QString text = QString::asprintf("%%!Zarnel/%d", static_cast<int>(option->frameRate()));
    for (const ZNLanguage* language : languages)
        text += u'\t' + field(language->code().value_or(QString()));
    text += u'\n';

    if (!project)
        return text;
    for (ZNScene* scene : project->allSortedScenes()) {
        text += QLatin1String("***") + field(scene->exportScriptText()) + u'\t' + timecode(scene->start().value_or(0.0))
                + u'\n';
        for (ZNFilmedLine* line : scene->sortedFilmedLine()) {
            const ZNCharacter* character = line->character();
            if (!character
                || std::find(characterObjectIDs.begin(), characterObjectIDs.end(), character->objectId())
                       == characterObjectIDs.end())
                continue;
            const double start = line->start().value_or(0.0);
            text += field(character->name().value_or(QString())) + u'\t' + timecode(start) + u'\t'
                    + timecode(start + line->duration().value_or(0.0));
            for (const ZNLanguage* language : languages) {
                text += u'\t';
                if (const ZNSpokenLine* spoken = line->spokenLineInLanguage(language))
                    text += field(spoken->exportScriptText());
            }
            text += u'\n';
        }
    }
    return text;
}

bool ZNTextExportTask::taskMain()
{
    updateMessage(QStringLiteral("Exporting Text File..."));
    ObjectContext* context = childManagedObjectContext();
    if (!context)
        return false;
    const QString text = scriptText(*context, m_characterObjectIDs);
    updateProgress(0.3);
    updateProgress(0.9);
    // The previous file stays whole until the new text is complete.
    QSaveFile file(m_url);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcScriptFormats) << "Failed to write the text script" << m_url << file.errorString();
        setLastError(ZNError(kZNTextExportWriteFailedCode,
                             QStringLiteral("The file “%1” could not be written: %2").arg(m_url, file.errorString())));
        return false;
    }
    return true;
}

} // namespace zn
