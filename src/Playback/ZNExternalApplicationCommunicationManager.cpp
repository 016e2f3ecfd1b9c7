/*
 * Carries transport commands between the application and an external host, over MIDI through
 * m_connector or over ReWire through m_panel, as m_method selects. Outgoing messages first pass
 * shouldSendMessageToExternalApplication, then go to the link in use. Incoming ones are moved to
 * the main thread and handed to the current document, with the project's start offset added for
 * ReWire seeks. The constructor builds the connector and loads the settings;
 * prepareCommunicationManager then opens the MIDI connection and starts observing requests.
 * Switching the method reconnects, saves the choice and refreshes the cached receiving answer
 * before it tells observers.
 */
#include "Playback/ZNExternalApplicationCommunicationManager.h"

#include "Common/Timecode/ZNTimeCode.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Platform/AlertService.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "Playback/PlaybackLog.h"
#include "Playback/ReWire/OTReWirePanel.h"
#include "Playback/ReWire/OTReWireUtil.h"
#include "Playback/ZNExternalApplicationDocument.h"

#include <QCoreApplication>

#include <algorithm>

namespace zn {

namespace {

const QString kCommunicationMethod = QStringLiteral("ext_communication_method");
const QString kLatency = QStringLiteral("ext_app_latency");
const QString kSyncOption = QStringLiteral("zn_midi_sync_option");

QString managerText(const char* text)
{
    return QCoreApplication::translate("ZNExternalApplicationCommunicationManager", text);
}

} // namespace

ZNExternalApplicationCommunicationManager::ZNExternalApplicationCommunicationManager(Environment environment)
    : m_env(std::move(environment))
{
    // The gaps in the environment are filled before the connector is made, because it is given
    // references to the endpoints and defaults and these pointers are dereferenced for it.
    if (!m_env.endpoints)
        m_env.endpoints = &ZNMIDIConfigurator::defaultConfigurator();
    if (!m_env.defaults)
        m_env.defaults = &UserDefaults::standard();
    if (!m_env.isReWireInstalled)
        m_env.isReWireInstalled = [] {
            return OTReWireUtil::isReWireInstalled() && OTReWireUtil::isZarnelPlugInInstalled();
        };
    if (!m_env.makeReWirePanel)
        m_env.makeReWirePanel = &OTReWirePanel::makeForApplication;
    m_connector = std::make_unique<ZNMIDIConnector>(*this, *m_env.endpoints, *m_env.defaults, m_env.hostClock);
    m_connector->prepare();
    loadLatency();
    loadSyncOption();
    // The connection names no receiver object that could end it, so it is kept and cut by hand in
    // the destructor.
    m_defaultsConnection = QObject::connect(m_env.defaults, &UserDefaults::valueChanged, [this](const QString& key) {
        if (key == kLatency)
            loadLatency();
        else if (key == kSyncOption)
            loadSyncOption();
    });
}

ZNExternalApplicationCommunicationManager::~ZNExternalApplicationCommunicationManager()
{
    *m_alive = false;
    // By now m_alive is false, so calls still waiting in the main queue do nothing. The defaults
    // connection and the observers end before the connector is reset, since their callbacks use
    // this manager and the connector.
    QObject::disconnect(m_defaultsConnection);
    // Withdraws just its own registration: if another manager has taken the place, that one stays.
    if (sharedManager() == this)
        withdrawPart(kZNExternalApplicationManager);
    m_notificationObservers.clear();
    m_connector.reset();
    m_panel.reset();
}

ZNExternalApplicationCommunicationManager* ZNExternalApplicationCommunicationManager::sharedManager()
{
    return part(kZNExternalApplicationManager);
}

void ZNExternalApplicationCommunicationManager::loadLatency()
{
    // The setting is in milliseconds and the field in seconds: 250 becomes 0.25.
    m_externalApplicationLatency.store(m_env.defaults->doubleForKey(kLatency) * 0.001);
}

void ZNExternalApplicationCommunicationManager::loadSyncOption()
{
    // The match is exact; any other text, or none, selects the other synchronisation.
    m_usingSPPForSynchonisation.store(m_env.defaults->stringForKey(kSyncOption) == QStringLiteral("SPP"));
}

void ZNExternalApplicationCommunicationManager::prepareCommunicationManager()
{
    // Observers and the first connection are set up once, however often this is called; a second
    // set of observers would handle each request twice.
    if (!m_prepared) {
        m_prepared = true;
        NotificationCenter& center = NotificationCenter::defaultCenter();
        m_notificationObservers.emplace_back(
            center.addObserver(QString::fromLatin1(kZNMIDIConnectRequestNotification), nullptr,
                               [this](const Notification&) { m_connector->prepareConnection(); }));
        m_notificationObservers.emplace_back(
            center.addObserver(QString::fromLatin1(kZNMIDIDisconnectRequestNotification), nullptr,
                               [this](const Notification&) { m_connector->teardownConnection(); }));
        // A document that loads may chase the host: its handler then tells what it wants.
        m_notificationObservers.emplace_back(
            center.addObserver(QStringLiteral("kZNDocumentDidLoadNotification"), nullptr,
                               [this](const Notification&) { receivingMayHaveChanged(); }));
        m_connector->prepareConnection();
    }
    // Read again on every call, so a value given through setExternalApplicationLatency is replaced
    // by the saved one.
    loadLatency();
}

ZNExternalApplicationDocument* ZNExternalApplicationCommunicationManager::currentDocument() const
{
    return m_env.currentDocument ? m_env.currentDocument() : nullptr;
}

std::vector<ZNExternalApplicationDocument*> ZNExternalApplicationCommunicationManager::documents() const
{
    return m_env.documents ? m_env.documents() : std::vector<ZNExternalApplicationDocument*>{};
}

std::uint64_t ZNExternalApplicationCommunicationManager::currentMethod() const
{
    return m_method.load();
}

QStringList ZNExternalApplicationCommunicationManager::possibleCommunicationMethodNames() const
{
    // The order follows the Method values: MIDI at index 0, ReWire at index 1.
    QStringList names{managerText("Using MIDI")};
    if (m_env.isReWireInstalled && m_env.isReWireInstalled())
        names << managerText("Using ReWire");
    return names;
}

void ZNExternalApplicationCommunicationManager::setCurrentMethod(std::uint64_t method)
{
    {
        // The mutex has to be recursive: while connectReWire runs under this lock, the panel may
        // call closeReWire, which locks it again on the same thread.
        std::lock_guard lock(m_methodMutex);
        // A connection is attempted just on the step from MIDI to ReWire. If it fails, method
        // itself is changed, so what is stored, saved and announced below is 0, not the requested
        // 1. Choosing the method already in use neither connects nor closes, yet still saves and
        // announces it.
        if (m_method.load() == MIDI && method == ReWire && !connectReWire()) {
            qCInfo(lcPlayback) << "Connection failed. Use MIDI instead...";
            method = MIDI;
        } else if (m_method.load() == ReWire && method == MIDI) {
            closeReWire();
        }
        // Stored after the attempt, so threads that read the atomic keep seeing the old method
        // while the connection is being made.
        m_method.store(method);
    }
    m_env.defaults->setInteger(kCommunicationMethod, qint64(method));
    m_env.defaults->sync();
    // Has to follow the store, because the answer depends on the method, and comes before the post
    // so that observers find the cache up to date.
    receivingMayHaveChanged();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNExtAppCommMethodDidChangeNotification), this,
                                             {{QStringLiteral("ext_comm_method"), qulonglong(method)}});
}

bool ZNExternalApplicationCommunicationManager::connectReWire()
{
    // A panel left from a failed attempt is used again; a new one is made when there is none.
    if (!m_panel && m_env.makeReWirePanel)
        m_panel = m_env.makeReWirePanel(*this);
    if (!m_panel)
        return false;
    if (!m_panel->connectReWireDevice())
        return false;
    if (m_panel) // a mixer that is not running closes ReWire while connecting
        m_panel->startPolling();
    // If the panel was closed during the connection this is false, even though the device call
    // succeeded, and setCurrentMethod falls back to MIDI.
    return m_panel != nullptr;
}

void ZNExternalApplicationCommunicationManager::closeReWire()
{
    // Drops the panel but leaves m_method as it is, so ReWire can be the current method without a
    // panel. That is why the senders test m_panel as well as the method.
    std::lock_guard lock(m_methodMutex);
    if (!m_panel)
        return;
    m_panel->disconnectReWire();
    m_panel.reset();
}

bool ZNExternalApplicationCommunicationManager::shouldReceiveMessageFromExternalApplication() const
{
    ZNExternalApplicationDocument* document = currentDocument();
    if (!document || !document->chaseExternalTimeCode())
        return false;
    // ReWire needs no listener check. The connector is null while the constructor is still making
    // it and after the destructor has reset it, hence the test.
    return isUsingReWire() || (m_connector && m_connector->shouldReceiveMIDIMessages());
}

void ZNExternalApplicationCommunicationManager::receivingMayHaveChanged()
{
    m_receiving.store(shouldReceiveMessageFromExternalApplication());
}

bool ZNExternalApplicationCommunicationManager::shouldSendMessageToExternalApplication() const
{
    ZNExternalApplicationDocument* document = currentDocument();
    // With no document, or one that does not chase, the senders that ask here drop their message
    // without an error.
    if (!document || !document->chaseExternalTimeCode())
        return false;
    return isUsingReWire() || m_connector->shouldSendMIDIMessages();
}

void ZNExternalApplicationCommunicationManager::sendPlayMessage()
{
    if (!shouldSendMessageToExternalApplication())
        return;
    if (isUsingReWire()) {
        if (m_panel)
            m_panel->sendPlayMessage();
    } else {
        m_connector->sendPlayCommand();
    }
}

void ZNExternalApplicationCommunicationManager::sendContinueMessage()
{
    if (!shouldSendMessageToExternalApplication())
        return;
    if (isUsingReWire()) {
        // ReWire gets the same message for continue as for play; the two differ over MIDI alone.
        if (m_panel)
            m_panel->sendPlayMessage();
    } else {
        m_connector->sendContinueCommand();
    }
}

void ZNExternalApplicationCommunicationManager::sendStopMessage()
{
    if (!shouldSendMessageToExternalApplication())
        return;
    if (isUsingReWire()) {
        if (m_panel)
            m_panel->sendStopMessage();
    } else {
        m_connector->sendMMCStopCommand();
    }
}

bool ZNExternalApplicationCommunicationManager::sendSeekMessageToTime(double seconds, bool withFraction,
                                                                      bool maskingNextSeek)
{
    if (!shouldSendMessageToExternalApplication())
        return false;
    ZNExternalApplicationDocument* document = currentDocument();
    if (isUsingReWire()) {
        // ReWire positions count from the project's start, so the master offset comes off: with an
        // offset of 3600, a seek to 3610 is sent as 10. handleSeekCommandToTime adds it back on
        // the way in. The result is true even without a panel.
        if (m_panel)
            m_panel->sendSeekMessage(seconds - (document ? document->masterStartOffsetTime() : 0.0));
        return true;
    }
    std::shared_ptr<ZNTimeCodeOption> option = document ? document->projectTimeCodeOption() : nullptr;
    if (!option)
        option = ZNTimeCodeOption::defaultTimeCodeOption();
    // Time code has no negative values here: -0.5 is sent as 0.
    const std::unique_ptr<ZNTimeCode> time = ZNTimeCode::timeCodeFromTime(option, std::max(seconds, 0.0));
    // Marked before the message leaves, so the mark is already in place when the host answers the
    // locate.
    m_connector->setLocateMessageSentByZarnel(maskingNextSeek);
    ZNMIDICommandSender* sender = m_connector->sender();
    if (!sender)
        return false;
    // Hundredths are cut, not rounded: 0.257 becomes 25.
    const std::int64_t subFrames = withFraction ? std::int64_t(time->frameWithFraction() * 100.0) : 0;
    return sender->sendGotoMessage(option->frameRateForMIDIMsg(), option->dropFrameForMIDIMsg(), time->hour(),
                                   time->minute(), time->second(), time->frame(), subFrames);
}

bool ZNExternalApplicationCommunicationManager::sendRequestCurrentTimeMessge()
{
    if (!shouldSendMessageToExternalApplication())
        return false;
    // Over MIDI nothing is sent, and the answer is still true: it says that sending is allowed,
    // not that a request went out.
    if (isUsingReWire() && m_panel)
        m_panel->sendRequestSeekToCurrentTimeMessage();
    return true;
}

void ZNExternalApplicationCommunicationManager::sendDidPlayResponse()
{
    // The responses skip the chase check the other senders make, and over MIDI they do nothing.
    if (isUsingReWire() && m_panel)
        m_panel->sendDidPlayResponse();
}

void ZNExternalApplicationCommunicationManager::sendDidPauseResponse()
{
    if (isUsingReWire() && m_panel)
        m_panel->sendDidStopResponse();
}

void ZNExternalApplicationCommunicationManager::calculateAutoDetectedLatency()
{
    // Comes before the general check so that the user is told why MIDI is unavailable; the cases
    // below leave just a log line.
    if (const std::optional<QString> reason = m_env.endpoints->unavailableReason(); reason && isUsingMIDI()) {
        qCInfo(lcPlayback).noquote() << "MIDI latency test not started:" << *reason;
        AlertRequest request;
        request.title = managerText("MIDI Latency Test Unavailable");
        request.message = managerText("The latency cannot be measured without MIDI: %1.").arg(*reason);
        AlertService::instance().ask(request, nullptr, [](AlertResponse) {});
        return;
    }
    if (!shouldSendMessageToExternalApplication() || isUsingReWire()) {
        qCInfo(lcPlayback) << "MIDI latency test not started: the project does not chase external time code over MIDI";
        return;
    }
    // The earlier measurement is cleared first so that it cannot mix with the new one.
    m_connector->resetAutoDetectedMIDILatencyCache();
    m_connector->calculateAutoDetectedLatency();
}

bool ZNExternalApplicationCommunicationManager::shouldWaitQuarterFrameCompleteAndPlay() const
{
    return m_connector->shouldWaitQuarterFrameCompleteAndPlay();
}

bool ZNExternalApplicationCommunicationManager::onMainThread(std::function<void()> again)
{
    if (MainQueue::isMainThread())
        return true;
    // The queued block holds its own share of the flag, which therefore outlives the manager. The
    // flag is tested before again() touches this, and again() then finds itself on the main thread
    // and carries on.
    mainQueue().post([alive = m_alive, again = std::move(again)] {
        if (*alive)
            again();
    });
    return false;
}

void ZNExternalApplicationCommunicationManager::handleStartMessage()
{
    if (!onMainThread([this] { handleStartMessage(); }))
        return;
    qCInfo(lcPlayback) << "MIDI_RW: Handle Start Message...";
    if (ZNExternalApplicationDocument* document = currentDocument())
        document->handleMIDIStartCommand();
    // Set even when there is no document. Until handleStopMessage clears it, locates that arrive
    // over MIDI are ignored.
    m_connector->setPlayingCausedByMIDI(true);
}

void ZNExternalApplicationCommunicationManager::handlcContinueMessage()
{
    if (!onMainThread([this] { handlcContinueMessage(); }))
        return;
    if (ZNExternalApplicationDocument* document = currentDocument())
        document->handleMIDIContinueCommand();
    m_connector->setPlayingCausedByMIDI(true);
}

void ZNExternalApplicationCommunicationManager::handleStopMessage()
{
    if (!onMainThread([this] { handleStopMessage(); }))
        return;
    if (ZNExternalApplicationDocument* document = currentDocument())
        document->handleMIDIStopCommand();
    m_connector->setPlayingCausedByMIDI(false);
}

void ZNExternalApplicationCommunicationManager::handleSeekCommandToTime(double seconds)
{
    if (!onMainThread([this, seconds] { handleSeekCommandToTime(seconds); }))
        return;
    qCInfo(lcPlayback) << "MIDI_RW: Handle Seek Message...";
    // Applies to MIDI alone; a ReWire seek during playback goes through.
    if (isUsingMIDI() && m_connector->playingCausedByMIDI()) {
        qCInfo(lcPlayback) << "Ignore full frame command during playback";
        return;
    }
    ZNExternalApplicationDocument* document = currentDocument();
    if (isUsingReWire())
        seconds += document ? document->masterStartOffsetTime() : 0.0;
    // The flag is read but not cleared here, so locates keep being dropped until
    // setSeekInvokedByZarnel(false) is called.
    if (!m_seekInvokedByZarnel.load() && document)
        document->handleMIDILocateCommandWithTime(seconds);
}

void ZNExternalApplicationCommunicationManager::playByMixer()
{
    if (!onMainThread([this] { playByMixer(); }))
        return;
    // Asked after the move to the main thread, because it reads the current document, and asked
    // directly rather than from the cache.
    if (shouldReceiveMessageFromExternalApplication() && isUsingReWire())
        handleStartMessage();
}

void ZNExternalApplicationCommunicationManager::stopByMixer()
{
    if (!onMainThread([this] { stopByMixer(); }))
        return;
    if (shouldReceiveMessageFromExternalApplication() && isUsingReWire())
        handleStopMessage();
}

void ZNExternalApplicationCommunicationManager::seekByMixer(double seconds)
{
    if (!onMainThread([this, seconds] { seekByMixer(seconds); }))
        return;
    // The seconds go on unchanged: handleSeekCommandToTime adds the start offset, and adding it
    // here would count it twice.
    if (shouldReceiveMessageFromExternalApplication() && isUsingReWire())
        handleSeekCommandToTime(seconds);
}

void ZNExternalApplicationCommunicationManager::showReWireErrorAlert(const QString& text)
{
    // Posted even from the main thread, so the caller never waits for the alert. The block copies
    // the text and does not capture this, so it needs no m_alive test.
    mainQueue().post([text] {
        AlertRequest request;
        request.style = AlertRequest::Style::Critical;
        request.title = managerText("ReWire is not currently active");
        request.message = text;
        request.buttons = {managerText("Close")};
        AlertService::instance().ask(request, nullptr, [](AlertResponse) {});
    });
}

} // namespace zn
