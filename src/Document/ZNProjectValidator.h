#pragma once

#include "Document/ZNProjectFixItem.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace zn {

class Document;

// Validates a document's script and repairs what it finds at once, then tells the user. One per
// document, kept with it. Main thread.
class ZNProjectValidator {
public:
    explicit ZNProjectValidator(Document* document);

    void startValidation();
    void startFixing();
    const std::vector<ZNProjectFixItem>& fixItemList() const { return m_fixItemList; }

private:
    QPointer<Document> m_document;
    std::vector<ZNProjectFixItem> m_fixItemList;
    // Completions that outlive the validator find it gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zn
