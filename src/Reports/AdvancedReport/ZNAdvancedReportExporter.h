#pragma once

#include "BackgroundTask/ZNTask.h"
#include "Reports/AdvancedReport/ZNAdvancedReportBuildSetting.h"

#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace zn {

class ZNBaseAdvancedReportGenerateTask;
class ZNTaskDocument;

// Starts the configurable report's writer for a format with the builder's preset, columns and
// data miner. Main thread.
class ZNAdvancedReportExporter {
public:
    using MinerMaker = std::function<std::shared_ptr<ZNScriptDataMining>()>;

    // The report builder's data miner, made on the first export.
    ZNAdvancedReportExporter();
    // makeMiner makes the data miner on the first export instead.
    explicit ZNAdvancedReportExporter(MinerMaker makeMiner) : m_makeMiner(std::move(makeMiner)) { }

    // format: "txt", "csv" or "html" in any letter case; another answers at once with
    // "Invalid format" (domain "com.oltodigital.Zarnel2", code 20000).
    void startExportTo(const QString& path, const QString& format, ZNTask::Completion completion);

    QWidget* windowForSheet() const { return m_windowForSheet; }
    void setWindowForSheet(QWidget* window) { m_windowForSheet = window; }
    ZNTaskDocument* znDocument() const { return m_document; }
    void setZnDocument(ZNTaskDocument* document) { m_document = document; }
    std::vector<ZNScriptDataColumn> exportDataColumns;
    ZNAdvancedReportBuildSetting settings;
    std::shared_ptr<ZNScriptDataMining> dataExtractor() const { return m_dataExtractor; }

private:
    void prepareTask(ZNBaseAdvancedReportGenerateTask& task, const QString& path, ZNTask::Completion completion);

    MinerMaker m_makeMiner;
    QPointer<QWidget> m_windowForSheet;
    QPointer<ZNTaskDocument> m_document;
    std::shared_ptr<ZNScriptDataMining> m_dataExtractor;
};

} // namespace zn
