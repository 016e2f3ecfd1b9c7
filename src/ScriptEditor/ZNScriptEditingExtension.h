#pragma once

#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNMainWindowDocument.h"
#include "Playback/ZNPlaybackServices.h"

#include <QMetaObject>
#include <QPointer>

#include <memory>

namespace zn {

class ZNLineSplitPointSelectWindowController;
class ZNScriptEditController;
class ZNScriptEditHostLink;
class ZNScriptEditTransport;
class ZNShellDocument;

// The script edit controller of a project document as the shell and the transport reach it:
// the main window's keys and menus, and the transport's reading of the selection.
class ZNScriptEditingExtension final : public ZNDocumentExtension,
                                       public ZNMainWindowScriptEditing,
                                       public ZNScriptSelection {
public:
    explicit ZNScriptEditingExtension(ZNShellDocument& document);
    ~ZNScriptEditingExtension() override;

    // The application registers the maker once, at start-up.
    static void registerMaker();

    ZNScriptEditController& controller() const { return *m_controller; }

    bool isEditing() const override;
    bool shiftSelectedLineTime(bool earlier) override;
    bool playSelectedLine(bool recording) override;
    bool playSelectionForLocalRecording(bool recording, bool shouldAutoStop, bool previewing,
                                        double desiredPlayDuration) override;
    bool canPerformScriptCommand(ZNScriptCommand command, QString* title) override;
    void performScriptCommand(ZNScriptCommand command) override;

    Selection selectedScriptNodeStartTime() const override;
    std::vector<ZNFilmedLine*> currentlySelectedFilmedLines() const override;

private:
    std::unique_ptr<ZNScriptEditTransport> m_transport; // the document's transport, when it has one
    std::unique_ptr<ZNScriptEditHostLink> m_hostLink; // the host application, through the process's link
    std::unique_ptr<ZNScriptEditController> m_controller;
    QPointer<ZNLineSplitPointSelectWindowController> m_splitSheet; // owned; its window may close first
    QMetaObject::Connection m_splitSheetFinished;
};

} // namespace zn
