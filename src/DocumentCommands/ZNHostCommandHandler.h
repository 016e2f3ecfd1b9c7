#pragma once

#include "DocumentCommands/ZNHostCommands.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "Platform/NotificationCenter.h"
#include "Playback/ZNExternalApplicationDocument.h"

#include <memory>
#include <vector>

namespace zn {

class ZNExternalApplicationCommunicationManager;
class ZNShellDocument;

inline constexpr const char* kZNHostCommandsExtension = "hostCommands";

// A project document's side of the link with the host application: the link finds the current
// document's handler under kZNHostCommandsExtension and hands it the host's commands, which
// act on the document's transport. It keeps the link told whether the project chases the
// host, and ends a playback the host started when the project stops chasing.
class ZNHostCommandHandler final : public ZNDocumentExtension, public ZNExternalApplicationDocument {
public:
    ZNHostCommandHandler(ZNShellDocument& shell, ZNExternalApplicationCommunicationManager* manager);
    ~ZNHostCommandHandler() override;

    // Registers the maker (the application, at start-up), linked to the application's manager.
    static void registerMaker();
    // The current document's handler (the first document's when none is current); null without.
    static ZNExternalApplicationDocument* currentHandler();
    static std::vector<ZNExternalApplicationDocument*> allHandlers();

    bool chaseExternalTimeCode() const override;
    std::shared_ptr<ZNTimeCodeOption> projectTimeCodeOption() const override;
    double masterStartOffsetTime() const override;
    void handleMIDIStartCommand() override;
    void handleMIDIContinueCommand() override;
    void handleMIDIStopCommand() override;
    void handleMIDILocateCommandWithTime(double seconds) override;
    void handleMIDISongPositionCommand(double seconds) override;
    void handleMIDIQuarterFrameCommandWithTime(double seconds) override;
    void handleMIDITriggerStreamerCommand() override;
    void showProgressSheetWithMessage(const QString& message) override;
    void updateProgress(double fraction) override;
    void hideProgressSheet() override;
    void showMessage(const QString& title, const QString& text) override;

    ZNHostCommands& commands() { return m_commands; }

private:
    class TransportAdapter;
    class LinkAdapter;
    ZNHostCommands::Project project() const;
    void observeChaseOption();
    void chaseOptionChanged();

    ZNShellDocument& m_shell;
    ZNExternalApplicationCommunicationManager* m_manager;
    std::unique_ptr<TransportAdapter> m_transport;
    std::unique_ptr<LinkAdapter> m_link;
    ZNHostCommands m_commands;
    bool m_chasing = false;
    quint64 m_chaseObservation = 0;
    std::vector<ScopedObserver> m_observers;
};

} // namespace zn
