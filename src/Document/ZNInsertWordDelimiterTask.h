#pragma once

#include "BackgroundTask/ZNBaseTask.h"

#include <QStringList>

#include <vector>

namespace zn {

class ZNLanguage;

// Rebuilds the word texts of every filmed line in the chosen languages, after their word
// delimiter settings changed. A code no project language has gets its language made.
class ZNInsertWordDelimiterTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    const QStringList& languageCodes() const { return m_languageCodes; }
    void setLanguageCodes(QStringList codes) { m_languageCodes = std::move(codes); }
    // The languages of the codes in the task's context, once it ran.
    const std::vector<ZNLanguage*>& languages() const { return m_languages; }

protected:
    bool taskMain() override;

private:
    QStringList m_languageCodes;
    std::vector<ZNLanguage*> m_languages;
};

} // namespace zn
