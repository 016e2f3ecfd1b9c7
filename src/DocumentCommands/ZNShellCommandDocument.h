#pragma once

#include "DocumentCommands/ZNCommandNeighbours.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PartRegistry.h"

#include <QMetaObject>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace zn {

class ManagedObject;
class ZNScriptEditController;
class ZNShellDocument;

// The script edit controller as the commands drive it. Its selection predicates walk the
// project, so their answers are kept until the selection, the project or a user default changes
// (menus and keys ask them again and again in between); those that read the clipboard or the
// time are always asked afresh.
class ZNScriptEditCommands final : public ZNCommandScript {
public:
    explicit ZNScriptEditCommands(ZNScriptEditController& controller);
    ~ZNScriptEditCommands() override;

    bool test(ZNScriptQuery query, QString* title) override;
    bool supports(ZNScriptAction action) const override;
    void perform(ZNScriptAction action) override;
    bool playSelectedLine(bool recording) override;
    bool playSelectionForLocalRecording(bool recording, bool autoStop, bool previewing, double duration) override;

private:
    bool ask(ZNScriptQuery query, QString* title);
    void dropAnswersIfStale();

    struct Answer {
        bool known = false;
        bool value = false;
        QString title;
    };
    ZNScriptEditController& m_c;
    std::array<Answer, std::size_t(ZNScriptQuery::OnlyOneItemSelected) + 1> m_answers;
    bool m_stale = true; // the selection or the project changed since the answers were kept
    ScopedObserver m_objectsObserver;
    QMetaObject::Connection m_defaultsConnection;
    std::vector<QMetaObject::Connection> m_connections;
};

// A shell project document as its commands see it: its Document, its transport and script edit
// controller (when their subsystems are registered), and the timeline once a provider is set.
class ZNShellCommandDocument final : public ZNCommandDocument {
public:
    explicit ZNShellCommandDocument(ZNShellDocument& shell);
    ~ZNShellCommandDocument() override;

    // The timeline editor of a document, provided by the subsystem that builds it
    // (kZNCommandTimelineProvider); none until then.
    using TimelineProvider = std::function<ZNCommandTimeline*(ZNShellDocument&)>;

    const void* notificationSender() const override;
    bool isSaving() const override;
    bool canStartPlayback() const override;
    bool usingRemoteMediaFile() const override;
    bool hasMediaInUse() const override;
    ZNProject* project() const override;
    ObjectContext* context() const override;
    QString timeCodeText(double time) const override;
    float frameRate() const override;
    ZNCommandTransport* transport() override;
    ZNCommandScript* script() override;
    ZNCommandTimeline* timeline() override;
    ZNCommandCloud* cloud() override;
    ZNAutoSaveManager* snapshots() const override;
    void saveSnapshotWithName(const QString& name) override;
    bool isHighPerformanceModeEnabled() const override;
    void setHighPerformanceModeEnabled(bool on) override;
    QWidget* window() const override;
    void setPlaybackRate(float rate) override;
    void focusTimeCodeEntry() override;
    void revealInFileManager(const QString& path) override;
    QString filePath() const override;
    ZNExternalApplicationDocument* hostCommands() override;
    bool canShowRecordingSheet() const override;
    void showRecordingSheet() override;
    bool canShowExternalServiceConfig() const override { return true; }
    void showExternalServiceConfigSheet() override;
    bool canShowImportAssistant() const override;
    void showImportAssistant() override;

private:
    class Transport;
    ZNShellDocument& m_shell;
    std::unique_ptr<Transport> m_transport;
    std::unique_ptr<ZNScriptEditCommands> m_script;
};

inline constexpr PartKey<ZNShellCommandDocument::TimelineProvider> kZNCommandTimelineProvider{
    "commandTimelineProvider"};
// The cloud client as the commands ask it, provided by the cloud subsystem; logged out until
// then. Not owned.
inline constexpr PartKey<ZNCommandCloud*> kZNCommandCloud{"commandCloud"};

} // namespace zn
