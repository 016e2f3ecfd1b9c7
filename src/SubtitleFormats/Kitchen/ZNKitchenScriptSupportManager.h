#pragma once

#include "SubtitleFormats/ZNSubtitleSession.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

class QRadioButton;

namespace zn {

class Document;

// The options of a block-script export: DUB blocks (character and on-screen flag) or SUB blocks.
// Ends with 1 to export, 0 to cancel.
class ZNExportDubBlockOptionsWindowController : public QDialog {
    Q_OBJECT
public:
    explicit ZNExportDubBlockOptionsWindowController(QWidget* sheetOwner = nullptr);
    bool forDUB() const;
    void setForDUB(bool on);
    void confirmExport() { done(1); }
    void cancelExport() { done(0); }

private:
    QRadioButton* m_dub = nullptr;
    QRadioButton* m_sub = nullptr;
};

// A document's entry to the block-script formats and the TTML export. Main thread.
class ZNKitchenScriptSupportManager : public QObject {
    Q_OBJECT
public:
    explicit ZNKitchenScriptSupportManager(Document& document, QObject* parent = nullptr);
    ~ZNKitchenScriptSupportManager() override;

    void setFileRevealer(ZNFileRevealer revealer) { m_reveal = std::move(revealer); }

    // A save panel, then the TTML export at the project's frame rate; the written file is
    // revealed. done: the task's result; a cancelled panel ends with znUserCancelled().
    void startExportTTML(ZNSessionDone done);
    void doExportTTMLTo(const QString& path, ZNSessionDone done);

    static bool containsDUBBlocks(const QString& path, ZNError* error = nullptr);
    void startImportDubBlocksFrom(const QString& path, ZNSessionDone done);
    // The options sheet, a save panel, then the export in the project's default language.
    void startExportDubBlocks(ZNSessionDone done);
    void doExportDubBlocksTo(const QString& path, const QString& languageCode, bool forDub, ZNSessionDone done);
    ZNExportDubBlockOptionsWindowController* dubExportOptionsWindowController() const { return m_dubSheet; }

private:
    QPointer<Document> m_document;
    ZNFileRevealer m_reveal = znRevealInFileManager();
    QPointer<ZNExportDubBlockOptionsWindowController> m_dubSheet;
};

} // namespace zn
