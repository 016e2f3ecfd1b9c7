#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"

#include <QString>
#include <QVariantMap>

namespace zn {

inline constexpr int kZNZipFailedCode = 99902;

// Every take of a recording folder, chosen or not, in one zip archive: "<archive name>/" holds
// the folder's JSON files and "MediaFiles/" with the takes named by character, line, language,
// take and choice. The archive is written beside the target under a temporary name and renamed
// over it once complete, so a failure leaves what was there before.
class ZNExportAllRecordingTask : public ZNBaseReadOnlyTask {
public:
    using ZNBaseReadOnlyTask::ZNBaseReadOnlyTask;

    const QString& workingDirectory() const { return m_workingDirectory; }
    void setWorkingDirectory(const QString& path) { m_workingDirectory = path; }
    const QVariantMap& recordingFileInformation() const { return m_recordingFileInformation; }
    void setRecordingFileInformation(const QVariantMap& table) { m_recordingFileInformation = table; }
    const QString& outputFileURL() const { return m_outputFileURL; }
    void setOutputFileURL(const QString& path) { m_outputFileURL = path; }

    bool taskMain() override;

private:
    bool fail(const QString& cause);

    QString m_workingDirectory;
    QVariantMap m_recordingFileInformation;
    QString m_outputFileURL;
};

} // namespace zn
