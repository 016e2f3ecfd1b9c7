#pragma once

#include "ProjectSettingsWindow/ZNProjectSettingsTasks.h"

#include <QPointer>

namespace zn {

class Document;

// The project settings' maintenance tasks run as the document's background tasks: the pulling
// task retimes every scene, the word delimiter task rebuilds the words of the given languages.
class ZNDocumentProjectSettingsTasks final : public ZNProjectSettingsTasks {
public:
    explicit ZNDocumentProjectSettingsTasks(Document* document);

    bool canPull() const override { return !m_document.isNull(); }
    void startPulling(double ratio, Completion completion) override;
    bool canReloadWords() const override { return !m_document.isNull(); }
    void startInsertWordDelimiter(const QStringList& languageCodes, Completion completion) override;

private:
    QPointer<Document> m_document;
};

} // namespace zn
