#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "Reports/AdvancedReport/ZNAdvancedReportBuildSetting.h"

#include <memory>

namespace zn {

// The configurable report's writers' base: the preset, the data miner, the placeholders of the
// header's extra-information text. Made with std::make_shared; the writing runs on the worker.
class ZNBaseAdvancedReportGenerateTask : public ZNBaseReadOnlyTask {
public:
    using ZNBaseReadOnlyTask::ZNBaseReadOnlyTask;

    // Main thread: takes the project's print name from the document.
    void start() override;

    static QString emptyStringIfNil(const std::optional<QString>& text) { return text.value_or(QString()); }
    // "<#_of_scenes>", "<#_of_characters>", "<fps>" and "<project_dur>", written exactly so,
    // filled from the task's copy of the project.
    QString stringByFillingPlaceHoldersForProjectExtraInformation() const;

    const QString& fileURL() const { return m_fileURL; }
    void setFileURL(const QString& path) { m_fileURL = path; }
    const ZNAdvancedReportBuildSetting& settings() const { return m_settings; }
    void setSettings(const ZNAdvancedReportBuildSetting& settings) { m_settings = settings; }
    std::shared_ptr<ZNScriptDataMining> dataExtractor() const { return m_dataExtractor; }
    void setDataExtractor(std::shared_ptr<ZNScriptDataMining> miner) { m_dataExtractor = std::move(miner); }
    const QString& projectNameForPrint() const { return m_projectNameForPrint; }

protected:
    // The miner's rows for the task's copy of the project.
    std::vector<QStringList> fetchRows();
    bool writeReport(const QString& text);

private:
    QString m_fileURL;
    ZNAdvancedReportBuildSetting m_settings;
    std::shared_ptr<ZNScriptDataMining> m_dataExtractor;
    QString m_projectNameForPrint;
};

} // namespace zn
