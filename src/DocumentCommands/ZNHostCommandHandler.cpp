/*
 * Ties one project document to the external application link. Incoming commands pass through the
 * handler to m_commands, together with the project's start offset and time code option as they are
 * at that moment. m_commands then acts through two adapters, one over the document's transport and
 * one over the communication manager, and both tolerate the absence of what they wrap. Separately,
 * the handler watches the project's chase setting and tells the manager whenever the answer may
 * have changed. The static functions find the handlers by way of the document controller.
 */
#include "DocumentCommands/ZNHostCommandHandler.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/Media/Player.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Playback/ZNExternalApplicationCommunicationManager.h"
#include "Playback/ZNTimelinePlayController.h"

namespace zn {

// The document's transport; commands that arrive before it exists do nothing.
class ZNHostCommandHandler::TransportAdapter final : public ZNHostCommandTransport {
public:
    explicit TransportAdapter(ZNShellDocument& shell) : m_shell(shell) { }

    bool isPlaying() const override { return transport() && transport()->isPlaying(); }
    double currentTime() const override { return transport() ? transport()->currentTime() : 0.0; }
    // Empty when either the transport or its player is missing, which lets the quarter-frame code
    // fall back on currentTime() instead of taking 0.0 for a real player position.
    std::optional<double> playerTime() const override
    {
        Player* player = transport() ? transport()->player() : nullptr;
        return player ? std::optional<double>(player->currentTime()) : std::nullopt;
    }
    double desiredPrerollTimeFromMIDI() const override
    {
        return transport() ? transport()->desiredPrerollTimeFromMIDI() : 0.0;
    }
    void resetAllMIDITriggeredStreamers() override
    {
        with([](auto& t) { t.resetAllMIDITriggeredStreamers(); });
    }
    void setPlayTriggeredByMIDI(bool on) override
    {
        with([on](auto& t) { t.setPlayTriggeredByMIDI(on); });
    }
    void play() override
    {
        with([](auto& t) { t.play(); });
    }
    void pause() override
    {
        with([](auto& t) { t.pause(); });
    }
    void stop() override
    {
        with([](auto& t) { t.stop(); });
    }
    void seekTimeToTimeIntervalByMIDI(double time) override
    {
        with([time](auto& t) { t.seekTimeToTimeIntervalByMIDI(time); });
    }
    void seekTimeToTimeIntervalByMIDIForPlay(double time) override
    {
        with([time](auto& t) { t.seekTimeToTimeIntervalByMIDIForPlay(time); });
    }
    void setReservedSongPosition(double time) override
    {
        with([time](auto& t) { t.setReservedSongPosition(time); });
    }
    void handleMIDIStreamerTriggerWithTargetTime(double time) override
    {
        with([time](auto& t) { t.handleMIDIStreamerTriggerWithTargetTime(time); });
    }

private:
    // Looked up at each call and not kept, so a transport that appears after this handler is used
    // from the next command on.
    ZNTimelinePlayController* transport() const
    {
        return m_shell.extension<ZNTimelinePlayController>(QString::fromLatin1(kZNTransportExtension));
    }
    // Runs f on the transport if there is one. The commands that change something go through here,
    // so the null test stands in one place; the getters above test for themselves because they
    // need a value to return.
    template <class F> void with(F f)
    {
        if (ZNTimelinePlayController* t = transport())
            f(*t);
    }
    ZNShellDocument& m_shell;
};

// The application's link; without one nothing is in use.
class ZNHostCommandHandler::LinkAdapter final : public ZNHostCommandLink {
public:
    // The manager is borrowed and may be null, so each member below tests it before use. With
    // null, both isUsingMIDI() and isUsingReWire() are false, and a start then gets no
    // compensation.
    explicit LinkAdapter(ZNExternalApplicationCommunicationManager* manager) : m(manager) { }
    bool isUsingMIDI() const override { return m && m->isUsingMIDI(); }
    bool isUsingReWire() const override { return m && m->isUsingReWire(); }
    bool shouldStartWithSync() const override { return m && m->shouldStartWithSync(); }
    double externalApplicationLatency() const override { return m ? m->externalApplicationLatency() : 0.0; }
    bool isUsingSPPForSynchonisation() const override { return m && m->isUsingSPPForSynchonisation(); }
    bool chased() const override { return m && m->chased(); }
    void setChased(bool chased) override
    {
        if (m)
            m->setChased(chased);
    }
    std::int64_t previousNumberOfFramesInPlayer() const override
    {
        // A negative count means that none is recorded yet: the quarter-frame code tests for less
        // than 0 before it stores the first one.
        return m ? m->previousNumberOfFramesInPlayer() : -1;
    }
    void setPreviousNumberOfFramesInPlayer(std::int64_t frames) override
    {
        if (m)
            m->setPreviousNumberOfFramesInPlayer(frames);
    }
    void setLastSongPositionPointer(double seconds) override
    {
        if (m)
            m->setLastSongPositionPointer(seconds);
    }

private:
    ZNExternalApplicationCommunicationManager* m;
};

// m_commands keeps references to the two adapters, so they must be built before it and destroyed
// after it. The declaration order in the header ensures both; keep m_transport and m_link above
// m_commands.
ZNHostCommandHandler::ZNHostCommandHandler(ZNShellDocument& shell, ZNExternalApplicationCommunicationManager* manager)
    : m_shell(shell), m_manager(manager), m_transport(std::make_unique<TransportAdapter>(shell)),
      m_link(std::make_unique<LinkAdapter>(manager)),
      m_commands(*m_transport, *m_link, shell.document().notificationObject())
{
    // Covers a project that is already there. When there is none yet, this only records that
    // nothing is being chased.
    observeChaseOption();
    // The project may come after the handler: observe it once the document has loaded.
    m_observers.emplace_back(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("kZNDocumentDidLoadNotification"), shell.document().notificationObject(),
        [this](const Notification&) { observeChaseOption(); }));
}

// The chase observer's callback captures this handler, so it has to leave the context before the
// handler is gone. The manager is told last, since one handler fewer can change whether it needs
// to receive.
ZNHostCommandHandler::~ZNHostCommandHandler()
{
    if (m_chaseObservation)
        if (ObjectContext* context = m_shell.document().managedObjectContext())
            context->removeObserver(m_chaseObservation);
    if (m_manager)
        m_manager->receivingMayHaveChanged();
}

void ZNHostCommandHandler::registerMaker()
{
    // The shared manager is fetched inside the maker, so it is asked for when a document's handler
    // is made and not at registration.
    ZNDocumentExtensions::registerMaker(QString::fromLatin1(kZNHostCommandsExtension), [](ZNShellDocument& shell) {
        return std::make_unique<ZNHostCommandHandler>(shell,
                                                      ZNExternalApplicationCommunicationManager::sharedManager());
    });
}

namespace {

ZNExternalApplicationDocument* handlerOf(ZNControlledDocument* document)
{
    // The cast gives null both for a null document and for one that is not a shell document, so
    // callers need no test of their own.
    auto* shell = dynamic_cast<ZNShellDocument*>(document);
    return shell ? shell->extension<ZNHostCommandHandler>(QString::fromLatin1(kZNHostCommandsExtension)) : nullptr;
}

} // namespace

ZNExternalApplicationDocument* ZNHostCommandHandler::currentHandler()
{
    ZNDocumentController* controller = ZNDocumentController::sharedDocumentController();
    if (!controller)
        return nullptr;
    // A current document without a handler gives null; there is no falling back to another
    // document in that case. The first document is used just when no document is current.
    if (ZNControlledDocument* current = controller->currentDocument())
        return handlerOf(current);
    const std::vector<ZNControlledDocument*> documents = controller->documents();
    return documents.empty() ? nullptr : handlerOf(documents.front());
}

// Keeps the controller's document order and leaves out documents without a handler, so the result
// can be shorter than the document list but holds no null.
std::vector<ZNExternalApplicationDocument*> ZNHostCommandHandler::allHandlers()
{
    std::vector<ZNExternalApplicationDocument*> handlers;
    if (ZNDocumentController* controller = ZNDocumentController::sharedDocumentController())
        for (ZNControlledDocument* document : controller->documents())
            if (ZNExternalApplicationDocument* handler = handlerOf(document))
                handlers.push_back(handler);
    return handlers;
}

// Can run repeatedly: the former observation is removed before a new one is added, so a change of
// the option is not reported twice. It runs from the constructor and again after the document has
// loaded, when the setting object may be a different one.
void ZNHostCommandHandler::observeChaseOption()
{
    ObjectContext* context = m_shell.document().managedObjectContext();
    ZNProject* project = m_shell.document().project();
    ZNProjectSetting* setting = project ? project->setting() : nullptr;
    if (context && m_chaseObservation)
        context->removeObserver(m_chaseObservation);
    // 0 stands for no observation. It is reset even when nothing new can be observed, so the
    // destructor does not try to remove an old one.
    m_chaseObservation = 0;
    if (context && setting)
        m_chaseObservation = context->addObserver(setting, QStringLiteral("chaseExternalTimeCode"),
                                                  [this](ManagedObject&, const QString&, ChangePhase phase) {
                                                      // chaseOptionChanged() reads the setting itself, so
                                                      // it must run after the change; in an earlier phase
                                                      // it could still see the old value.
                                                      if (phase == ChangePhase::Did)
                                                          chaseOptionChanged();
                                                  });
    // Sets the starting point for later comparisons without calling chaseOptionChanged(), so
    // loading a project that does not chase is not taken for the user turning the option off.
    m_chasing = chaseExternalTimeCode();
    if (m_manager)
        m_manager->receivingMayHaveChanged();
}

void ZNHostCommandHandler::chaseOptionChanged()
{
    const bool chasing = chaseExternalTimeCode();
    // Acts just on the step from chasing to not chasing. Turning the option on, or a change that
    // leaves it as it was, does not touch the transport.
    if (m_chasing && !chasing)
        m_commands.didTurnOffChaseExternalTimecode();
    m_chasing = chasing;
    if (m_manager)
        m_manager->receivingMayHaveChanged();
}

// Without a project or setting, or with the option never set, the answer is false.
bool ZNHostCommandHandler::chaseExternalTimeCode() const
{
    ZNProject* project = m_shell.document().project();
    ZNProjectSetting* setting = project ? project->setting() : nullptr;
    return setting && setting->chaseExternalTimeCode().value_or(false);
}

// May be null; m_commands then uses the default time code option.
std::shared_ptr<ZNTimeCodeOption> ZNHostCommandHandler::projectTimeCodeOption() const
{
    ZNProject* project = m_shell.document().project();
    return project ? project->timeCodeOption() : nullptr;
}

double ZNHostCommandHandler::masterStartOffsetTime() const
{
    ZNProject* project = m_shell.document().project();
    return project ? project->masterStartOffsetTime() : 0.0;
}

// Built anew for each command that needs it, so a changed offset or time code option takes effect
// with the next command and no copy has to be kept up to date.
ZNHostCommands::Project ZNHostCommandHandler::project() const
{
    return {masterStartOffsetTime(), projectTimeCodeOption()};
}

void ZNHostCommandHandler::handleMIDIStartCommand()
{
    m_commands.handleMIDIStartCommand(project());
}

void ZNHostCommandHandler::handleMIDIContinueCommand()
{
    m_commands.handleMIDIContinueCommand(project());
}

void ZNHostCommandHandler::handleMIDIStopCommand()
{
    m_commands.handleMIDIStopCommand();
}

// Takes no project because the time is used as it is: the start offset is not added here, unlike
// for a song position.
void ZNHostCommandHandler::handleMIDILocateCommandWithTime(double seconds)
{
    m_commands.handleMIDILocateCommandWithTime(seconds);
}

// The seconds count from the project's master start, so the project goes along to supply the
// offset that is added to them.
void ZNHostCommandHandler::handleMIDISongPositionCommand(double seconds)
{
    m_commands.handleMIDISongPositionCommand(project(), seconds);
}

void ZNHostCommandHandler::handleMIDIQuarterFrameCommandWithTime(double seconds)
{
    m_commands.handleMIDIQuarterFrameCommandWithTime(project(), seconds);
}

void ZNHostCommandHandler::handleMIDITriggerStreamerCommand()
{
    m_commands.handleMIDITriggerStreamerCommand();
}

void ZNHostCommandHandler::showProgressSheetWithMessage(const QString& message)
{
    // The sheet belongs to the document's main window. Showing and hiding must name the same
    // window, whereas updateProgress() names none.
    m_shell.document().sheets().showProgressSheetForWindow(m_shell.mainWindow(), message);
}

void ZNHostCommandHandler::updateProgress(double fraction)
{
    m_shell.document().sheets().updateProgress(fraction);
}

void ZNHostCommandHandler::hideProgressSheet()
{
    m_shell.document().sheets().hideProgressSheetForWindow(m_shell.mainWindow());
}

void ZNHostCommandHandler::showMessage(const QString& title, const QString& text)
{
    m_shell.document().sheets().showMessageInformativeMessage(title, text);
}

} // namespace zn
