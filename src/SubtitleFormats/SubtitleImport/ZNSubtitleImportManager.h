#pragma once

#include "SubtitleFormats/SubtitleImport/ZNSubtitleImportSheets.h"
#include "SubtitleFormats/ZNSubtitleSession.h"

#include <QObject>
#include <QPointer>

namespace zn {

class Document;

// A document's imports of timed text with a metadata step (TTML, SMPTE-TT, DFXP; EBU STL): the
// open panel, a snapshot, the file's metadata in the format's sheet, the frame rate the project
// adopts, then the format's task. Main thread.
class ZNSubtitleImportManager : public QObject {
    Q_OBJECT
public:
    ZNSubtitleImportManager(Document& document, UserDefaults& defaults, QObject* parent = nullptr);
    ~ZNSubtitleImportManager() override;

    // The panel, then the file's sheet; answer(true) once it is confirmed and the project has
    // adopted the rate asked for. A cancelled panel or sheet, or a file that is not timed text,
    // answers false.
    void startImportSessionOfXMLFormat(ZNSheetAnswer answer);
    void startImportSessionOfSTLFormat(ZNSheetAnswer answer);
    void startImportXMLSubtitleFrom(const QString& path, ZNSheetAnswer answer);
    void startImportSTLSubtitleFrom(const QString& path, ZNSheetAnswer answer);
    // The task of the confirmed sheet; done on the main thread.
    void startImportSMPTETTXMLSubtitle(ZNSessionDone done);
    void startImportSTLSubtitle(ZNSessionDone done);

    ZNTTMLImportOptionsWindowController* ttmlImportOptionsWindowController() const { return m_ttmlSheet; }
    ZNSTLImportOptionsWindowController* stlImportOptionsWindowController() const { return m_stlSheet; }

private:
    void askForFile(const QString& title, const QStringList& types,
                    void (ZNSubtitleImportManager::*next)(const QString&, ZNSheetAnswer), ZNSheetAnswer answer);

    QPointer<Document> m_document;
    UserDefaults& m_defaults;
    QPointer<ZNTTMLImportOptionsWindowController> m_ttmlSheet;
    QPointer<ZNSTLImportOptionsWindowController> m_stlSheet;
};

} // namespace zn
