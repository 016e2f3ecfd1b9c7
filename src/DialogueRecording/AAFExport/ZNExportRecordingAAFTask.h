#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "DialogueRecording/AAFExport/ZNAAFCompositionWriter.h"

#include <QString>
#include <QVariantMap>

namespace zn {

// The chosen takes of a recording folder as an AAF composition: a track per character, each
// line's chosen takes at its time, converted to WAVE first. Takes that cannot be placed are
// named in the error; the file then holds the others.
class ZNExportRecordingAAFTask : public ZNBaseReadOnlyTask {
public:
    using ZNBaseReadOnlyTask::ZNBaseReadOnlyTask;

    void setAafFileURL(const QString& path) { m_aafFileURL = path; }
    const QString& aafFileURL() const { return m_aafFileURL; }
    void setEmbedAudioFiles(bool embed) { m_embedAudioFiles = embed; }
    void setUseRelativeTime(bool relative) { m_useRelativeTime = relative; }
    void setWorkingDirectory(const QString& path) { m_workingDirectory = path; }
    void setRecordingFileInformation(const QVariantMap& table) { m_recordingFileInformation = table; }
    void setCompanyName(const QString& name) { m_companyName = name; }
    void setProductName(const QString& name) { m_productName = name; }
    // For repeatable files in tests.
    void setWriterOptions(const ZNAAFCompositionWriter::Options& options) { m_writerOptions = options; }

    // Linked essence goes into this folder beside the AAF file.
    static QString mediaFolderFor(const QString& aafPath);

    // The error of a run that wrote the file but had to leave takes out of it.
    static constexpr int kTakesLeftOutErrorCode = 99904;

    bool taskMain() override;

private:
    bool fail(int code, const QString& message);

    QString m_aafFileURL;
    bool m_embedAudioFiles = true;
    bool m_useRelativeTime = true;
    QString m_workingDirectory;
    QVariantMap m_recordingFileInformation;
    QString m_companyName = QStringLiteral("Zarnel");
    QString m_productName;
    ZNAAFCompositionWriter::Options m_writerOptions;
};

} // namespace zn
