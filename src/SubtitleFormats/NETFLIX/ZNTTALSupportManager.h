#pragma once

#include "SubtitleFormats/NETFLIX/ZNTTALSheets.h"
#include "SubtitleFormats/ZNSubtitleSession.h"

#include <QObject>
#include <QPointer>

namespace zn {

class Document;

// A document's TTAL timed-text exchange: the import's settings sheet and reader; the export's
// settings sheet, save panel and writer, and the prompt to save the keys the export stored in
// the project. Main thread.
class ZNTTALSupportManager : public QObject {
    Q_OBJECT
public:
    ZNTTALSupportManager(Document& document, UserDefaults& defaults, QObject* parent = nullptr);
    ~ZNTTALSupportManager() override;

    // done: the task's result; a cancelled sheet or panel ends with znUserCancelled().
    void startTTALImportSessionFromURL(const QString& path, ZNSessionDone done);
    void startTTALExportSessionWithCompletionBlock(ZNSessionDone done);
    void startExportTTALWithCompletionBlock(ZNSessionDone done);
    void doStartExportTTALWithCompletionBlock(ZNSessionDone done);
    // Asks whether to save now: the export stored new keys in the project.
    void askSaveForPersistency();

    ZNTTALImportSettingsSheet* importSettingsSheet() const { return m_importSheet; }
    ZNTTALExportSettingsSheet* exportSettingsSheet() const { return m_exportSheet; }
    const QString& exportURL() const { return m_exportURL; }

private:
    QPointer<Document> m_document;
    UserDefaults& m_defaults;
    QPointer<ZNTTALImportSettingsSheet> m_importSheet;
    // Kept, hidden, from its confirmation until the task has taken its choices.
    QPointer<ZNTTALExportSettingsSheet> m_exportSheet;
    QString m_exportURL;
};

} // namespace zn
