#pragma once

#include "BackgroundTask/ZNBaseTask.h"
#include "Platform/ObjectGraph/ObjectId.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace zn {

inline constexpr int kZNScriptExportWriteFailedCode = 10021;
inline constexpr int kZNWorkbookFailedCode = 10030;

// A script export of the lines of the chosen characters to one file.
class ZNScriptExportTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    const QString& url() const { return m_url; }
    void setURL(const QString& url) { m_url = url; }
    // Lines of other characters, and lines without one, are left out.
    const std::vector<ObjectId>& characterObjectIDs() const { return m_characterObjectIDs; }
    void setCharacterObjectIDs(std::vector<ObjectId> ids) { m_characterObjectIDs = std::move(ids); }

protected:
    // The previous file stays whole until the new content is complete.
    bool writeAtomically(const QByteArray& bytes);

private:
    QString m_url;
    std::vector<ObjectId> m_characterObjectIDs;
};

} // namespace zn
