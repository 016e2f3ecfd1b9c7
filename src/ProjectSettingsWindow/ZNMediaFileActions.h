#pragma once

#include "Platform/ObjectGraph/ObjectId.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace zn {

class ZNMediaFile;
class ZNMediaImportController;
class ZNProjectSettingsController;

// What the media files tab does to one file beyond the list itself: adding another, revealing
// it, finding it where it moved, replacing it by another import and importing it again. Each
// keeps the replaced file's place in time (its creation date) and its use. Main thread.
class ZNMediaFileActions : public QObject {
    Q_OBJECT
public:
    // Delay between a choice in an alert and the sheet or panel it opens, so that the alert
    // is gone first.
    static constexpr double kFollowUpDelay = 0.3;

    ZNMediaFileActions(ZNProjectSettingsController& controller, QWidget* owner);

    // The document's media import, none without one (then only reveal and find work).
    void setMediaImport(std::function<ZNMediaImportController*()> importController)
    {
        m_importController = std::move(importController);
    }
    bool canImport() const { return m_importController && m_importController(); }

    void addNewMediaFile();
    void revealMediaFile(const ZNMediaFile* file);
    void doStartMediaFileRelocateOperationFor(ZNMediaFile* file);
    void doReloadMediaFile(ZNMediaFile* file);

signals:
    // The list must be read again; a file to select when there is one.
    void mediaListChanged(zn::ZNMediaFile* selected);
    void inUseMediaFileChanged();

private:
    // The file of the id while it is still in the project; none once deleted.
    ZNMediaFile* liveFile(const ObjectId& id) const;
    void findMovedFile(ZNMediaFile* file);
    // Imports in the file's place: its tracks again (reload) or another file (replace).
    void importInPlaceOf(ZNMediaFile* file, bool reloadTracks);

    ZNProjectSettingsController& m_controller;
    QPointer<QWidget> m_owner;
    std::function<ZNMediaImportController*()> m_importController;
};

} // namespace zn
