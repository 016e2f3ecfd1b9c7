/*
 * Looks up the chosen languages in the task's child context, then has each filmed line of that
 * context reload its words for them, reporting progress line by line.
 */
#include "Document/ZNInsertWordDelimiterTask.h"

#include "Document/DocumentLog.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QCoreApplication>

namespace zn {

bool ZNInsertWordDelimiterTask::taskMain()
{
    updateProgress(0.0);
    updateMessage(QCoreApplication::translate("ZNInsertWordDelimiterTask", "Refining Words..."));
    ObjectContext* context = childManagedObjectContext();
    // Cleared so that a second run does not list its languages twice.
    m_languages.clear();
    for (const QString& code : m_languageCodes) {
        if (ZNLanguage* language = ZNLanguage::languageWithCode(code, context))
            m_languages.push_back(language);
        else
            qCWarning(lcDocument).noquote() << "No language found with code" << code;
    }
    const std::vector<ZNFilmedLine*> lines = context->fetch<ZNFilmedLine>();
    const double n = static_cast<double>(lines.size());
    // Without lines the loop is skipped, so nothing is divided by a zero n.
    for (size_t i = 0; i < lines.size(); ++i) {
        lines[i]->reloadWordsInLanguages(m_languages);
        // Checked after the reload, so a cancelled run has still handled the current line.
        if (cancelled())
            return false;
        updateProgress(double(i + 1) / n);
    }
    updateProgress(1.0);
    return true;
}

} // namespace zn
