#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace zn {

class ZNProject;

// Collects the project-data dictionary of the task's copy of the project: the project, its
// languages, characters, media files, scenes with their lines and words, markers and detection
// symbols, each list sorted and only when not empty. Subclasses write it out.
class ZNDataExportTaskBase : public ZNBaseReadOnlyTask {
public:
    explicit ZNDataExportTaskBase(ZNTaskDocument* document);
    ZNDataExportTaskBase();

    // Runs on the task's worker.
    virtual QVariantMap projectDictionaryRepresentation();
    QVariantList allScenesAsDictionaryRepresentation();
    QVariantList allDetectionSymbolsAsDictionaryRepresentation();
    QVariantList allMarkersAsDictionaryRepresentation();
    QVariantList allFilmedLinesAsDictionaryRepresentation();
    // Answers success; sets lastError on failure.
    virtual bool writeData(const QVariantMap& dictionary);
    bool taskMain() override;

    QString exportFileURL() const { return m_exportFileURL; }
    void setExportFileURL(const QString& path) { m_exportFileURL = path; }
    bool includeLanguages() const { return m_includeLanguages; }
    void setIncludeLanguages(bool include) { m_includeLanguages = include; }
    bool includeMediaFiles() const { return m_includeMediaFiles; }
    void setIncludeMediaFiles(bool include) { m_includeMediaFiles = include; }
    bool shouldRevealInFinderAfterExport() const { return m_shouldRevealInFinderAfterExport; }
    void setShouldRevealInFinderAfterExport(bool reveal) { m_shouldRevealInFinderAfterExport = reveal; }

protected:
    ZNProject* projectInChildContext() const;
    // The language dictionaries sorted by name, then code, each with "isSecondary".
    QVariantList languageDictionaries(const std::function<bool(const QString& code)>& keep);

private:
    QString m_exportFileURL;
    bool m_includeLanguages = true;
    bool m_includeMediaFiles = true;
    bool m_shouldRevealInFinderAfterExport = false;
};

} // namespace zn
