#pragma once

#include "BackgroundTask/ZNBaseTask.h"

#include <QString>

namespace zn {

// Reads a character table (.csv, or the first sheet of an .xlsx workbook) into the project's
// characters.
class ZNCharacterInfoImportTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    const QString& url() const { return m_url; }
    void setURL(const QString& path) { m_url = path; }

    bool taskMain() override;

private:
    QString m_url;
};

} // namespace zn
