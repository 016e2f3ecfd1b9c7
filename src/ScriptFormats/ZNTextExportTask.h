#pragma once

#include "BackgroundTask/ZNBaseTask.h"
#include "Platform/ObjectGraph/ObjectId.h"

#include <QString>

#include <vector>

namespace zn {

class ZNFilmedLine;
class ZNLanguage;
class ZNTimeCodeOption;

inline constexpr int kZNTextExportWriteFailedCode = 10021;

// Writes the script as Zarnel's own tab-separated text: a header with the frame rate and the
// language codes, a line per scene and a record per filmed line of the chosen characters.
class ZNTextExportTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    const QString& url() const { return m_url; }
    void setURL(const QString& url) { m_url = url; }
    // Lines of other characters, and lines without one, are left out.
    const std::vector<ObjectId>& characterObjectIDs() const { return m_characterObjectIDs; }
    void setCharacterObjectIDs(std::vector<ObjectId> ids) { m_characterObjectIDs = std::move(ids); }

    bool taskMain() override;

    // The text the task writes, for the graph it is given.
    static QString scriptText(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs);

private:
    QString m_url;
    std::vector<ObjectId> m_characterObjectIDs;
};

} // namespace zn
