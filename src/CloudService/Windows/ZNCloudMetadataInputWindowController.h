#pragma once

#include "CloudService/ZNCloudMetadataItem.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLineEdit;

namespace zn {

class Document;
class ZNProject;

inline constexpr int kZNCloudMetadataConfirmed = 1;
inline constexpr int kZNCloudMetadataConfirmedWithoutInput = -1002;
inline constexpr int kZNCloudMetadataCancelled = 0;

// The sheet asking for an unnamed project's name before its first upload. Ends with 1 (Upload),
// -1002 (Upload without the name typed) or 0 (Cancel).
class ZNCloudMetadataInputWindowController : public QDialog {
    Q_OBJECT
public:
    explicit ZNCloudMetadataInputWindowController(QWidget* sheetOwner);

    // The project's metadata; a blank name becomes the document's name for printing.
    void prepareWithDocument(Document& document);
    void prepareWithProject(const ZNProject& project);

    const ZNCloudMetadataItem& metadata() const { return m_metadata; }
    QLineEdit* nameField() const { return m_name; }

    void confirmInput();
    void confirmWithoutInput();
    void cancelInput();

private:
    ZNCloudMetadataItem m_metadata;
    QLineEdit* m_name = nullptr;
};

// Before a first upload: a project with a name goes on at once (the completion gets its
// metadata); an unnamed one asks with the sheet on sheetOwner. Cancelling says "Project not
// uploaded" and gives the completion nothing; the project is left as it was.
void askProjectMetadataForDocument(Document& document, QWidget* sheetOwner,
                                   std::function<void(std::optional<ZNCloudMetadataItem>)> completion);

} // namespace zn
