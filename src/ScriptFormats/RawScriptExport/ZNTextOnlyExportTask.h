#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"

#include <QString>
#include <QStringList>

namespace zn {

class ObjectContext;

// Writes the text of every filmed line, one per text line, for tools that align text with sound:
// no timing, no structure.
class ZNTextOnlyExportTask : public ZNBaseReadOnlyTask {
public:
    using ZNBaseReadOnlyTask::ZNBaseReadOnlyTask;

    const QString& fileURL() const { return m_fileURL; }
    void setFileURL(const QString& path) { m_fileURL = path; }
    // The progress reported at the end; 0 means 1.
    double maxProgress() const { return m_maxProgress; }
    void setMaxProgress(double value) { m_maxProgress = value; }

    bool taskMain() override;

    // The lines in script order; a line without a default-language text has no text line.
    static QString scriptText(ObjectContext& context);
    // The default-language texts of the lines in script order (export texts, or the mark-up
    // texts), lines without one left out. Nothing when no language is the default.
    static QStringList defaultLanguageTexts(ObjectContext& context, bool markup);

private:
    QString m_fileURL;
    double m_maxProgress = 0.0;
};

} // namespace zn
