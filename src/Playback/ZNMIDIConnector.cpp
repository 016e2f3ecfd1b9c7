/*
 * Links playback with a host application over MIDI. Outgoing play, continue and stop messages go
 * through the sender. Incoming packets reach the listener, which asks here for the terms of a
 * packet list and then reports decoded commands on the reading thread; the handlers take time
 * stamps and latency there and post document work to the main queue. The latency test uses the
 * same path: it starts the host, gathers samples, averages them and stores the compensation.
 * prepare() loads the preferences, and prepareConnection() must succeed before anything can be
 * sent or received.
 */
#include "Playback/ZNMIDIConnector.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/AppPaths.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Playback/PlaybackLog.h"
#include "Playback/ZNExternalApplicationCommunicationManager.h"
#include "Playback/ZNExternalApplicationDocument.h"
#include "Playback/ZNPlaybackNotifications.h"

#include <QCoreApplication>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>

namespace zn {

namespace {

const QString kSendMsgsToName = QStringLiteral("midi_send_msgs_to_name");
const QString kShouldSendMsgs = QStringLiteral("midi_should_send_msgs");
const QString kStreamerMsg = QStringLiteral("midi_streamer_msg");
const QString kSeekCompensate = QStringLiteral("midi_seek_compensate");
const QString kLatencyTestResult = QStringLiteral("midi_latency_test_result");
constexpr int kFirstCountedSample = 3; // the first three clock bytes arrive while the host starts

// Times the silence in the latency test. It reads appClock(), not m_hostClock, so its values must
// not be mixed with the host times handed to the manager.
std::int64_t clockNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(appClock().now().time_since_epoch()).count();
}

// The range check comes first because std::isxdigit is undefined for values that do not fit an
// unsigned char, and a QChar can hold far larger ones.
bool isHexDigit(QChar c)
{
    return c.unicode() < 128 && std::isxdigit(c.unicode());
}

QString connectorText(const char* text)
{
    return QCoreApplication::translate("ZNMIDIConnector", text);
}

} // namespace

// Only references to the manager, endpoints and defaults are kept, so they must outlive the
// connector; its destructor still calls the manager. An empty hostClock falls back to HostClock.
ZNMIDIConnector::ZNMIDIConnector(ZNExternalApplicationCommunicationManager& manager, ZNMIDIEndpoints& endpoints,
                                 UserDefaults& defaults, std::function<std::int64_t()> hostClock)
    : m_manager(manager), m_endpoints(endpoints), m_defaults(defaults),
      m_hostClock(hostClock ? std::move(hostClock) : std::function<std::int64_t()>(&HostClock::nowNanoseconds))
{
}

// The flag is cleared first: queued work holds its own share of it, so a block that runs after
// destruction still reads false and returns before touching a member.
ZNMIDIConnector::~ZNMIDIConnector()
{
    *m_alive = false;
    m_latencyTimeout.cancel();
    QObject::disconnect(m_defaultsConnection);
    teardownConnection();
}

void ZNMIDIConnector::prepare()
{
    // Only these two keys are followed live. A changed destination name takes effect at the next
    // prepareConnection(), which reads it afresh.
    m_defaultsConnection = QObject::connect(&m_defaults, &UserDefaults::valueChanged, [this](const QString& key) {
        if (key == kShouldSendMsgs || key == kStreamerMsg)
            loadValuesFromUserDefaults();
    });
    m_playbackStopObserver = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNTimelinePlayerDidStopPlaybackNotification), nullptr,
        [this](const Notification&) { m_playingCausedByMIDI.store(false); }));
    loadValuesFromUserDefaults();
}

void ZNMIDIConnector::loadValuesFromUserDefaults()
{
    m_sendByPreferences.store(m_defaults.boolForKey(kShouldSendMsgs));
    parseStreamerMessage(m_defaults.stringForKey(kStreamerMsg));
}

// Hexadecimal numbers with or without 0x, apart or together with blanks; a value over FF is
// skipped; scanning stops at text that is not hexadecimal.
void ZNMIDIConnector::parseStreamerMessage(const QString& text)
{
    // The stored text is an optional, so the first call goes on even when the preference is empty.
    // Later calls with the same text, such as after a change of the other key, end here.
    if (m_previousStreamerMIDIMsgStr == text)
        return;
    std::array<std::uint8_t, 256> bytes{};
    std::size_t length = 0;
    qsizetype at = 0;
    const qsizetype size = text.size();
    while (at < size) {
        if (text[at].isSpace()) {
            ++at;
            continue;
        }
        // The prefix is skipped only when a hexadecimal digit follows it. A bare "0x" gives the
        // byte 0 from its first character, and scanning then stops at the x.
        if (text[at] == u'0' && at + 2 < size && (text[at + 1] == u'x' || text[at + 1] == u'X') &&
            isHexDigit(text[at + 2]))
            at += 2;
        const qsizetype start = at;
        while (at < size && isHexDigit(text[at]))
            ++at;
        // More than four digits is too large for a byte whatever they say.
        const std::uint32_t value = at - start > 4 ? 0x10000 : text.mid(start, at - start).toUInt(nullptr, 16);
        // No digit was consumed, so going round again would loop for ever at the same character.
        // The bytes read so far are kept and become the trigger.
        if (at == start) {
            qCWarning(lcPlayback).noquote() << "MIDI streamer message is not hexadecimal from:" << text.mid(at);
            break;
        }
        // A run of digits is one number and is not split into pairs: "F0 1FF 7F" gives F0 7F,
        // while "F07F" gives nothing.
        if (value > 0xFF)
            continue;
        bytes[length++] = std::uint8_t(value);
        if (length == bytes.size()) {
            qCWarning(lcPlayback, "Too long MIDI message for streamer (over %d)", int(bytes.size()));
            break;
        }
    }
    {
        // The scan worked on a local array, so the lock covers just the copy and the reading
        // thread sees either the old trigger or the new one, with a matching length.
        std::lock_guard lock(m_triggerMutex);
        m_streamerTrigger = bytes;
        m_streamerTriggerLength = length;
    }
    m_previousStreamerMIDIMsgStr = text;
}

std::vector<std::uint8_t> ZNMIDIConnector::streamerTriggerMIDIMessage() const
{
    std::lock_guard lock(m_triggerMutex);
    return {m_streamerTrigger.begin(), m_streamerTrigger.begin() + std::ptrdiff_t(m_streamerTriggerLength)};
}

bool ZNMIDIConnector::isStreamerMsg(std::span<const std::uint8_t> bytes) const
{
    // The lengths are compared first, so a longer message cannot carry the comparison past the
    // configured bytes. The match must be exact; a trigger inside a longer message does not count.
    std::lock_guard lock(m_triggerMutex);
    return bytes.size() == m_streamerTriggerLength && std::equal(bytes.begin(), bytes.end(), m_streamerTrigger.begin());
}

// Ends with both a sender and a listener or with neither, and returns true only for both. The old
// connection goes first, so a failure leaves the link closed instead of falling back to it.
bool ZNMIDIConnector::prepareConnection()
{
    teardownConnection();
    if (const std::optional<QString> reason = m_endpoints.unavailableReason()) {
        qCInfo(lcPlayback).noquote() << "MIDI is off:" << *reason;
        return false;
    }
    const QString name = m_defaults.stringForKey(kSendMsgsToName);
    const QStringList names = m_endpoints.destinationNames();
    // The index is -1 when no name is stored or the stored one is not among the present
    // destinations; the output is still requested with it.
    const qsizetype index = name.isNull() ? -1 : names.indexOf(name);
    std::unique_ptr<ZNMIDIOutput> output = m_endpoints.createOutput(QStringLiteral("Zarnel MIDI locate"),
                                                                    QStringLiteral("Zarnel MIDI locate port"), index);
    if (!output) {
        qCWarning(lcPlayback, "Failed to create MIDI command sender with destination at index = %lld",
                  qlonglong(index));
        return false;
    }
    m_sender = std::make_unique<ZNMIDICommandSender>(std::move(output));

    auto listener = std::make_unique<ZNMIDICommandListener>(this, m_hostClock);
    // The raw pointer stays valid when the unique_ptr moves into m_listener below, since the
    // listener itself does not move. It must live as long as the input that calls it.
    ZNMIDICommandListener* reader = listener.get();
    ZNMIDIInputHandler handler;
    handler.packets = [reader](std::span<const ZNMIDIPacket> packets, const void* context) {
        reader->readPacketList(packets, context);
    };
    // Uses the atomic pointer because m_input is assigned only after createInput() returns. Until
    // then, and after teardown, the pointer is null and reconnecting is skipped, but the
    // notification is still posted.
    handler.setupChanged = [this] {
        if (ZNMIDIInputConnection* input = m_openInput.load())
            input->reconnectSources();
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNMIDISetUpDidChangedNotification), this);
    };
    m_listener = std::move(listener);
    m_input = m_endpoints.createInput(QStringLiteral("Zarnel_MTC"), QStringLiteral("Zarnel MIDI Input"),
                                      QStringLiteral("Zarnel MIDI Listen"), std::move(handler));
    if (!m_input) {
        m_listener.reset();
        teardownSender();
        qCWarning(lcPlayback, "Failed to create MIDI command listener with destination at index = %lld",
                  qlonglong(index));
        return false;
    }
    // Published only once the input exists, and before the manager is told, so that a manager
    // asking shouldReceiveMIDIMessages() in response gets the new state.
    m_openInput.store(m_input.get());
    m_receiving.store(true);
    m_manager.receivingMayHaveChanged();
    return true;
}

void ZNMIDIConnector::teardownSender()
{
    m_sender.reset();
}

void ZNMIDIConnector::teardownListener()
{
    // The state is withdrawn before the objects are destroyed, and the manager is told last, when
    // the listener is gone. Without a connection this is harmless to repeat, and
    // prepareConnection() relies on that at first use.
    m_receiving.store(false);
    m_openInput.store(nullptr);
    m_input.reset(); // the reading stops before the listener goes
    m_listener.reset();
    m_manager.receivingMayHaveChanged();
}

void ZNMIDIConnector::teardownConnection()
{
    teardownListener();
    teardownSender();
}

void ZNMIDIConnector::resetConnection()
{
    if (!prepareConnection())
        qCWarning(lcPlayback) << "Failed to reset MIDI connection!";
}

bool ZNMIDIConnector::shouldSendMIDIMessages() const
{
    // The preference alone is not enough: without a successful prepareConnection() there is no
    // sender. The send methods below test only the sender, so the preference is for their callers
    // to check.
    return m_sendByPreferences.load() && m_sender;
}

bool ZNMIDIConnector::sendPlayCommand()
{
    qCInfo(lcPlayback) << ">>> MIDI Sending play command!";
    if (m_sender && m_sender->sendPlayMessage())
        return true;
    qCWarning(lcPlayback) << "Failed to send play command";
    return false;
}

bool ZNMIDIConnector::sendContinueCommand()
{
    qCInfo(lcPlayback) << ">>> MIDI Sending continue command!";
    if (m_sender && m_sender->sendContinueMessage())
        return true;
    qCWarning(lcPlayback) << "Failed to send continue command";
    return false;
}

bool ZNMIDIConnector::sendMMCStopCommand()
{
    if (m_sender && m_sender->sendStopMessage())
        return true;
    qCWarning(lcPlayback) << "Failed to send stop command";
    return false;
}

// Settles how one packet list is treated. The suspension test comes first, so a list refused
// because of ReWire does not use up the mark left by our own locate. Quarter frames are wanted
// only when song position is not the sync source.
ZNMIDIPacketListTerms ZNMIDIConnector::termsForPacketList(const void*)
{
    ZNMIDIPacketListTerms terms;
    terms.accept = !isMIDIInputSuspended() && shouldAccepMIDIMessages();
    if (!terms.accept)
        return terms;
    terms.quarterFrames = !isUsingSPPForSynchonisation();
    terms.latencySamples = isAutoDetectionExecuting();
    return terms;
}

bool ZNMIDIConnector::isMIDIInputSuspended() const
{
    return m_manager.isUsingReWire();
}

// Not a plain query: it clears the locate mark, so one call per packet list is the rule. A second
// call for the same list would accept what the first refused. The manager is asked first, so the
// mark survives while reception is off.
bool ZNMIDIConnector::shouldAccepMIDIMessages()
{
    if (!m_manager.shouldReceiveMessageFromExternalApplicationCached())
        return false;
    // The host answers our own locate with one: that list is not a command of the host.
    if (m_locateMessageSentByZarnel.exchange(false))
        return false;
    return true;
}

bool ZNMIDIConnector::isUsingSPPForSynchonisation() const
{
    return m_manager.isUsingSPPForSynchonisation();
}

double ZNMIDIConnector::timeOf(const ZNMIDITimeCode& time) const
{
    ZNExternalApplicationDocument* document = m_manager.currentDocument();
    std::shared_ptr<ZNTimeCodeOption> option = document ? document->projectTimeCodeOption() : nullptr;
    if (!option)
        option = ZNTimeCodeOption::defaultTimeCodeOption();
    return option->timeWithHours(time.hours, time.minutes, time.seconds, time.frames, false);
}

void ZNMIDIConnector::handleStartCommand(ZNMIDICommandListener& listener, const void* context)
{
    handleContinueCommand(listener, context);
}

// With time code the start is only noted, and handleQuarterFrameCommand() performs it. With song
// position the place is already known, so the start is queued at once.
void ZNMIDIConnector::handleContinueCommand(ZNMIDICommandListener&, const void*)
{
    if (!m_manager.isUsingMIDI())
        return;
    if (!m_manager.isUsingSPPForSynchonisation()) {
        m_shouldWaitQuarterFrameCompleteAndPlay.store(true); // started by the next whole time code
        return;
    }
    // A latency of 0.05 s and a last song position of 12 s give a start at 12.05 s. Position and
    // arrival time are recorded here on the reading thread, so a delay in the main queue does not
    // shift them.
    const double start = m_manager.externalApplicationLatency() + m_manager.lastSongPositionPointer();
    m_manager.setStartTimeForSync(start);
    m_manager.setHostTimeWhenSyncInfoArrived(m_hostClock());
    m_shouldWaitQuarterFrameCompleteAndPlay.store(true);
    mainQueue().post([this, alive = m_alive, start] {
        if (!*alive)
            return;
        // The sync state is put in place before the continue message is handled. The -1 cannot be
        // a real frame count, so nothing from the previous run is taken for the current one.
        m_manager.setShouldStartWithSync(true);
        m_manager.setChased(false);
        m_manager.setPreviousNumberOfFramesInPlayer(-1);
        qCInfo(lcPlayback, "Start from last song position = %fs", start);
        m_manager.handlcContinueMessage();
        m_shouldWaitQuarterFrameCompleteAndPlay.store(false);
    });
}

void ZNMIDIConnector::handleStopCommand(ZNMIDICommandListener&, const void*)
{
    if (!m_manager.isUsingMIDI())
        return;
    // Also drops a start that is still waiting for a whole time code, so that a late quarter frame
    // does not set playback going after the stop.
    m_shouldWaitQuarterFrameCompleteAndPlay.store(false);
    m_manager.handleStopMessage();
}

void ZNMIDIConnector::handleQuarterFrameCommand(ZNMIDICommandListener& listener, const ZNMIDITimeCode& time,
                                                const void*)
{
    if (m_manager.isUsingSPPForSynchonisation())
        return;
    if (!m_manager.isUsingMIDI()) {
        m_shouldWaitQuarterFrameCompleteAndPlay.store(false);
        return;
    }
    // MIDI time code spreads one time over eight quarter-frame messages, so the pieces before the
    // last give no usable time.
    if (!listener.completeTime())
        return;
    // Both values are taken before queueing: the arrival time belongs to the message and not to
    // the moment the main thread gets round to it.
    const std::int64_t arrived = listener.quarterFrameArrivedHostTime();
    const double latency = m_manager.externalApplicationLatency();
    // The time base is the document's: converted on the main thread, which owns it.
    mainQueue().post([this, alive = m_alive, time, arrived, latency] {
        if (!*alive)
            return;
        ZNExternalApplicationDocument* document = m_manager.currentDocument();
        std::shared_ptr<ZNTimeCodeOption> option = document ? document->projectTimeCodeOption() : nullptr;
        if (!option)
            option = ZNTimeCodeOption::defaultTimeCodeOption();
        const double frame = option->timeFromNumberOfFrames(1);
        // Eight quarter frames last two frames, so the decoded time is already that old. At 25
        // frames per second, 10 s with 0.02 s latency gives 10 + 0.08 + 0.02 = 10.10 s.
        const double target = timeOf(time) + 2.0 * frame + latency; // the host's time two frames on
        // The flag decides what a whole time code means: the first one after a start command
        // begins playback, and later ones reach the current document as positions to follow. It is
        // read here, so a stop handled meanwhile is respected.
        if (m_shouldWaitQuarterFrameCompleteAndPlay.load()) {
            m_manager.setHostTimeWhenSyncInfoArrived(arrived);
            m_manager.setShouldStartWithSync(true);
            m_manager.setStartTimeForSync(target);
            m_manager.setChased(false);
            m_manager.setPreviousNumberOfFramesInPlayer(-1);
            m_manager.handlcContinueMessage();
            m_shouldWaitQuarterFrameCompleteAndPlay.store(false);
        } else if (document) {
            document->handleMIDIQuarterFrameCommandWithTime(target);
        }
    });
}

void ZNMIDIConnector::handleLocateCommand(ZNMIDICommandListener&, const ZNMIDITimeCode& time, const void*)
{
    if (!m_manager.isUsingMIDI())
        return;
    mainQueue().post([this, alive = m_alive, time] {
        if (!*alive)
            return;
        const double t = timeOf(time);
        // The connection may have been torn down or rebuilt while this was queued, so the listener
        // is looked up now and not captured.
        if (m_listener)
            m_listener->updateLastLocateTime(t, m_manager.currentProjectStartOffsetTime());
        m_manager.handleSeekCommandToTime(t);
    });
}

void ZNMIDIConnector::handleSongPosition(ZNMIDICommandListener&, double seconds, const void*)
{
    mainQueue().post([this, alive = m_alive, seconds] {
        if (!*alive)
            return;
        // Goes to each open document the manager lists, unlike time code and locate, which concern
        // the current one. The seconds arrive already converted.
        for (ZNExternalApplicationDocument* document : m_manager.documents())
            document->handleMIDISongPositionCommand(seconds);
    });
}

std::optional<bool> ZNMIDIConnector::handleOtherCommand(ZNMIDICommandListener&, const ZNMIDIMessage& message,
                                                        const void*)
{
    // The result tells the listener whether the message was recognised. It is given at once,
    // before the queued documents act on the trigger.
    if (!isStreamerMsg(message.bytes)) {
        qCInfo(lcPlayback) << "Not recognisable packet?";
        return false;
    }
    mainQueue().post([this, alive = m_alive] {
        if (!*alive)
            return;
        for (ZNExternalApplicationDocument* document : m_manager.documents())
            document->handleMIDITriggerStreamerCommand();
    });
    return true;
}

bool ZNMIDIConnector::isAutoDetectionExecuting() const
{
    return m_manager.isUsingMIDI() && m_executingLatencyAutoDetection.load();
}

void ZNMIDIConnector::resetAutoDetectedMIDILatencyCache()
{
    // Resetting the count is enough, since new samples overwrite the old from index 0. Call this
    // before a new test: with the count still at 500, addAutoDetectionLatencySample() drops what
    // arrives.
    m_latencySampleCount.store(0);
}

void ZNMIDIConnector::calculateAutoDetectedLatency()
{
    // The value in use is saved for a failed test and then zeroed, so the measurement runs without
    // compensation.
    m_seekCompensateBeforeTest = m_defaults.doubleForKey(kSeekCompensate);
    m_defaults.setDouble(kSeekCompensate, 0.0);
    m_defaults.sync();
    // Set before the test is marked as running, so the silence is counted from the start and not
    // from a sample of an earlier test.
    m_lastLatencySampleAt.store(clockNanoseconds());
    m_executingLatencyAutoDetection.store(true);
    m_latencyTimeout.cancel();
    m_latencyTimeout = mainQueue().after(kLatencyTestTimeout, [this, alive = m_alive] {
        if (*alive)
            checkLatencyTestTimeout();
    });
    if (m_sender)
        m_sender->sendPlayMessage();
}

// A host that sends no clock would keep the test waiting for ever: after the timeout without a
// sample it ends, the host is stopped and the compensation that was in use comes back.
void ZNMIDIConnector::checkLatencyTestTimeout()
{
    if (!m_executingLatencyAutoDetection.load())
        return;
    const double quiet = double(clockNanoseconds() - m_lastLatencySampleAt.load()) / 1e9;
    // Samples do not restart the timer; it is re-armed for the remainder instead. With the last
    // sample 4 s into the test, the check at 10 s finds 6 s of silence and comes back 4 s later.
    if (quiet < kLatencyTestTimeout) {
        m_latencyTimeout = mainQueue().after(kLatencyTestTimeout - quiet, [this, alive = m_alive] {
            if (*alive)
                checkLatencyTestTimeout();
        });
        return;
    }
    // The reading thread may have completed the test since the check above. Its result then
    // stands, and the old compensation must not be put back over it.
    if (!m_executingLatencyAutoDetection.exchange(false))
        return;
    sendMMCStopCommand();
    m_defaults.setDouble(kSeekCompensate, m_seekCompensateBeforeTest);
    m_defaults.sync();
    qCWarning(lcPlayback) << "MIDI latency test ended: no MIDI clock from the host";
    if (ZNExternalApplicationDocument* document = m_manager.currentDocument()) {
        document->hideProgressSheet();
        document->showMessage(
            connectorText("MIDI Latency Test Failed"),
            connectorText("No MIDI clock arrived from the host application for 10 seconds. Please check that "
                          "it sends MIDI beat clock to \"Zarnel MIDI Listen\". The latency compensation was "
                          "not changed."));
    }
}

void ZNMIDIConnector::addAutoDetectionLatencySample(ZNMIDICommandListener&, double milliseconds, const void*)
{
    // The range test is written as a negation so that a NaN, for which both comparisons are false,
    // is rejected too.
    if (!m_manager.isUsingMIDI() || !(milliseconds >= -5000.0 && milliseconds <= 5000.0) ||
        !m_executingLatencyAutoDetection.load())
        return;
    const std::uint32_t index = m_latencySampleCount.load();
    if (index >= std::uint32_t(kLatencySamples))
        return;
    // The sample is written before the count that covers it is raised.
    m_latencySamples[index] = milliseconds;
    const std::uint32_t count = index + 1;
    m_latencySampleCount.store(count);
    m_lastLatencySampleAt.store(clockNanoseconds());
    // Progress is posted for samples 1, 11, 21 and so on up to 491, which keeps the main queue
    // from getting 500 updates. Sample 11 shows 11 / 500 = 0.022.
    if (count == 1 || count % 10 == 1) {
        mainQueue().post([this, alive = m_alive, count] {
            if (!*alive || !m_executingLatencyAutoDetection.load())
                return;
            // Reached only while the test still runs, so an update left in the queue does not
            // reopen the sheet after the end.
            if (ZNExternalApplicationDocument* document = m_manager.currentDocument()) {
                if (count == 1)
                    document->showProgressSheetWithMessage(connectorText("Testing MIDI Latency..."));
                document->updateProgress(double(count) / kLatencySamples);
            }
        });
    }
    if (count < std::uint32_t(kLatencySamples))
        return;
    // Cleared first, so that further samples are ignored and the timeout check returns early.
    m_executingLatencyAutoDetection.store(false);
    sendMMCStopCommand();
    // The divisor matches the skipped start: 500 - 3 = 497 samples. A mean of 12.3456 ms becomes
    // 12346 microseconds; the limits correspond to -10 ms and 100 ms.
    const double sum = std::accumulate(m_latencySamples.begin() + kFirstCountedSample, m_latencySamples.end(), 0.0);
    const double mean = sum / double(kLatencySamples - kFirstCountedSample);
    // Stored in microseconds, as the preferences read it.
    const double result = std::clamp(std::round(mean * 1000.0), -10000.0, 100000.0);
    mainQueue().post([this, alive = m_alive, result] {
        if (*alive)
            finishLatencyTest(result);
    });
}

void ZNMIDIConnector::finishLatencyTest(double result)
{
    // The result is stored and announced even when no document is open; only the sheet and message
    // need one. The text turns 12346 microseconds back into 12.346 ms.
    m_latencyTimeout.cancel();
    m_defaults.setDouble(kSeekCompensate, result);
    m_defaults.setDouble(kLatencyTestResult, result);
    m_defaults.sync();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNMIDILatencyTestDidFinishNotification), this,
                                             {{kLatencyTestResult, result}});
    if (ZNExternalApplicationDocument* document = m_manager.currentDocument()) {
        document->updateProgress(1.0);
        document->hideProgressSheet();
        document->showMessage(connectorText("MIDI Latency Test Finished"),
                              connectorText("MIDI latency comopensation set to %1ms after testing.")
                                  .arg(QString::number(result / 1000.0, 'g', 6)));
    }
}

} // namespace zn
