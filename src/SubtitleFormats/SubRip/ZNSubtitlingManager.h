#pragma once

#include "Platform/ObjectGraph/ObjectId.h"
#include "SubtitleFormats/SubRip/ZNSubRipSheets.h"
#include "SubtitleFormats/ZNSubtitleSession.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

namespace zn {

class Document;
class ZNSubRipExportTask;

// A document's SubRip export: the options sheet, a save panel, the task, then the written file
// revealed or the failure told in an alert. Main thread.
class ZNSubtitlingManager : public QObject {
    Q_OBJECT
public:
    ZNSubtitlingManager(Document& document, UserDefaults& defaults, QObject* parent = nullptr);
    ~ZNSubtitlingManager() override;

    void setFileRevealer(ZNFileRevealer revealer) { m_reveal = std::move(revealer); }
    // done: true once the file is written; a cancelled sheet or panel ends it with
    // znUserCancelled(), a failure after its alert with no error.
    void startExportSubtitle(ZNSessionDone done);
    void selectExportFileWithType(const QString& type, ZNSessionDone done);
    void exportSRTTo(const QString& path, ZNSessionDone done);
    // A task with the values the sheet was confirmed with.
    std::shared_ptr<ZNSubRipExportTask> exportTaskFor(const QString& path) const;

    ZNSubtitlingOptionsWindowController* optionsWindowController() const { return m_sheet; }
    double subtitleMinimumDuration() const { return m_minimumDuration; }
    double combineSubtitlesWithin() const { return m_combineWithin; }
    bool shouldAddPrefixForMultipleLines() const { return m_addPrefix; }
    const QString& prefixForMultipleLines() const { return m_prefix; }
    bool shouldCombineMultipleLines() const { return m_combine; }

private:
    QPointer<Document> m_document;
    UserDefaults& m_defaults;
    ZNFileRevealer m_reveal = znRevealInFileManager();
    QPointer<ZNSubtitlingOptionsWindowController> m_sheet;
    double m_minimumDuration = 0.5;
    double m_combineWithin = 1.0;
    bool m_addPrefix = true;
    QString m_prefix;
    bool m_combine = true;
    std::vector<ObjectId> m_exportingCharacters;
};

} // namespace zn
