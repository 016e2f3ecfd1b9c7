#pragma once

#include "SubtitleFormats/ZNSubtitleSession.h"

#include <QObject>
#include <QPointer>

namespace zn {

class Document;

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

private:
    QPointer<Document> m_document;
    ZNFileRevealer m_reveal = znRevealInFileManager();
};

} // namespace zn
