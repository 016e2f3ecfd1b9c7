/*
 * Gathers the default-language text of the project's filmed lines and writes it to a file as
 * UTF-8. taskMain drives the work: scriptText joins what defaultLanguageTexts collects, and the
 * bytes go to m_fileURL in one write. The two static methods need just a context, so they can be
 * used without a running task. With no project or no default language the text is empty, and the
 * task then writes an empty file.
 */
#include "ScriptFormats/RawScriptExport/ZNTextOnlyExportTask.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "ScriptFormats/ScriptFormatsLog.h"
#include "ScriptFormats/ZNScriptExportTask.h"

#include <QFile>

#include <algorithm>

namespace zn {

QStringList ZNTextOnlyExportTask::defaultLanguageTexts(ObjectContext& context, bool markup)
{
    ZNProject* project = ZNProject::projectInManagedObjectContext(&context);
    if (!project)
        return {};
    // Looked up, never made: an export changes nothing.
    const std::vector<ZNLanguage*> languages = ZNLanguage::allProjectLanguagesInContext(&context);
    // An unset flag counts as not default; the first flagged language is taken.
    const auto isDefault = [](const ZNLanguage* language) { return language->isDefault().value_or(false); };
    const auto found = std::find_if(languages.begin(), languages.end(), isDefault);
    if (found == languages.end())
        return {};
    // The list is cached; lines made since must take part.
    project->reloadFilmedLines();
    // A spoken line with an empty text still adds an entry, which becomes a blank text line.
    QStringList texts;
    for (ZNFilmedLine* line : project->sortedFilmedLinesWithoutFiltering())
        if (const ZNSpokenLine* spoken = line->spokenLineInLanguage(*found))
            texts << (markup ? spoken->scriptText() : spoken->exportScriptText());
    return texts;
}

QString ZNTextOnlyExportTask::scriptText(ObjectContext& context)
{
    return defaultLanguageTexts(context, false).join(u'\n');
}

bool ZNTextOnlyExportTask::taskMain()
{
    if (m_maxProgress == 0.0)
        m_maxProgress = 1.0;
    updateMessage(QStringLiteral("Export Script Text..."));
    updateProgress(0.0);
    ObjectContext* context = childManagedObjectContext();
    if (!context)
        return false;
    const QByteArray bytes = scriptText(*context).toUtf8();
    updateProgress(m_maxProgress * 0.5);
    QFile file(m_fileURL);
    // Truncate drops the old content, so a shorter script leaves no tail of a former one.
    // Comparing the written size catches a short write, and flush brings out errors in data still
    // buffered.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        qCWarning(lcScriptFormats) << "Failed to write the script text" << m_fileURL << file.errorString();
        setLastError(
            ZNError(kZNScriptExportWriteFailedCode, QStringLiteral("The file “%1” could not be written: %2")
                                                        .arg(m_fileURL.section(u'/', -1), file.errorString())));
        return false;
    }
    updateProgress(m_maxProgress);
    return !cancelled();
}

} // namespace zn
