#pragma once

#include "BackgroundTask/ZNBaseTask.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace zn {

class ZNCharacter;
class ZNLanguage;
class ZNPDFScriptImportSession;
class ZNPDFScriptLine;
class ZNPDFScriptScene;
class ZNProject;
class ZNScene;
class ZNTimeCodeOption;

// Reads a page range of a screenplay PDF and either makes its scenes, characters and lines in
// the project, one after the other from the project's start, or writes the same scenes and
// speeches with their times as a CSV or Excel table without changing the project.
class ZNPDFScriptImportTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;
    ~ZNPDFScriptImportTask() override;

    void setPDFFileURL(const QString& path) { m_pdfFileURL = path; }
    // Counted from 1, both included; a last page of -1 is the document's last.
    void setPageRange(int fromPage, int toPage)
    {
        m_fromPage = fromPage;
        m_toPage = toPage;
    }
    void setExportAsCSV(bool on) { m_exportAsCSV = on; }
    void setExportAsXLSX(bool on) { m_exportAsXLSX = on; }
    void setExportCSVFileURL(const QString& path) { m_exportCSVFileURL = path; }

    bool taskMain() override;

    static QStringList csvHeader();
    const std::vector<QStringList>& csvRows() const { return m_csvRows; }
    // The rows as CSV text: a line per row, fields quoted only when they must be.
    static QString csvText(const std::vector<QStringList>& rows);

private:
    // Calls visit(group, start, duration) for every group of the scene, advancing the running time.
    template <class Visit> void walkGroups(const ZNPDFScriptScene& scene, double lo, double hi, Visit visit);
    void fillCSVRowFromPDFScene(const ZNPDFScriptScene& scene, std::size_t sceneNumber, double lo, double hi);
    void importSceneFromPDFScene(const ZNPDFScriptScene& scene, double lo, double hi);
    ZNCharacter* characterFromPDFScriptLine(const ZNPDFScriptLine& line, ZNScene* scene);
    bool writeCSV();
    bool writeXLSX();
    bool fail(int code, const QString& message);

    QString m_pdfFileURL;
    int m_fromPage = 1;
    int m_toPage = -1;
    bool m_exportAsCSV = false;
    bool m_exportAsXLSX = false;
    QString m_exportCSVFileURL;
    double m_currentTime = 0;
    ZNProject* m_project = nullptr;
    ZNLanguage* m_defaultLanguage = nullptr;
    std::vector<ZNLanguage*> m_allLanguages;
    std::vector<QStringList> m_csvRows;
    std::shared_ptr<ZNTimeCodeOption> m_timecodeOption;
};

} // namespace zn
