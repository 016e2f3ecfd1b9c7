/*
 * Lists ALSA sequencer ports, receives MIDI on a thread of its own and sends single messages.
 * Opening an input client sets up a queue, two ports, the clock offset and the source
 * subscriptions, and starts the thread last. That thread waits in poll, decodes the waiting events
 * into bytes, stamps them in host time and hands them to the callbacks in batches that share one
 * source. The source table links the two halves: connecting fills it, and the reader looks up each
 * sender in it. The output client has its own sequencer handle and addresses each message straight
 * to its destination, without a subscription.
 */
#include "Platform/Midi/MidiSequencer.h"

#include "Platform/AppPaths.h"

#include <QFile>
#include <QLoggingCategory>

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>

namespace zn {

Q_LOGGING_CATEGORY(lcMidi, "zn.midi")

namespace {

constexpr const char* kDevice = "/dev/snd/seq";

ZNError sequencerError(const char* what, int status)
{
    return ZNError(
        QStringLiteral("zn.midi"), status,
        QStringLiteral("%1 failed: %2").arg(QLatin1String(what), QString::fromLocal8Bit(snd_strerror(status))));
}

struct SeqCloser {
    void operator()(snd_seq_t* seq) const { snd_seq_close(seq); }
};
using SeqHandle = std::unique_ptr<snd_seq_t, SeqCloser>;

// The handle is opened non-blocking, which the input client's read loop depends on. It is owned as
// soon as it is open, so a failure to set the name closes it again.
Expected<SeqHandle> openSequencer(const QString& clientName, int streams)
{
    snd_seq_t* seq = nullptr;
    if (const int status = snd_seq_open(&seq, "default", streams, SND_SEQ_NONBLOCK); status < 0)
        return unexpected(sequencerError("snd_seq_open", status));
    SeqHandle handle(seq);
    if (const int status = snd_seq_set_client_name(seq, clientName.toUtf8().constData()); status < 0)
        return unexpected(sequencerError("snd_seq_set_client_name", status));
    return handle;
}

// Every port of every client but the system's and our own that has all the capabilities.
std::vector<MidiPortInfo> portsWith(snd_seq_t* seq, unsigned capabilities, std::span<const int> excluded)
{
    std::vector<MidiPortInfo> ports;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    const int self = snd_seq_client_id(seq);
    // ALSA's queries answer the next id above the one in the record, so -1 starts before the first
    // client. The port is put back to -1 for each client for the same reason.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == SND_SEQ_CLIENT_SYSTEM || id == self ||
            std::find(excluded.begin(), excluded.end(), id) != excluded.end())
            continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            // All the requested bits have to be present: a port that can be written to but does
            // not accept subscriptions is skipped when both are asked for.
            if ((snd_seq_port_info_get_capability(port) & capabilities) != capabilities)
                continue;
            const char* name = snd_seq_port_info_get_name(port);
            ports.push_back({name ? QString::fromUtf8(name) : QString(), {id, snd_seq_port_info_get_port(port)}});
        }
    }
    std::sort(ports.begin(), ports.end(),
              [](const MidiPortInfo& a, const MidiPortInfo& b) { return a.address < b.address; });
    return ports;
}

// Answers the new port's number, or ALSA's negative status. A negative queue means a port without
// arrival stamps, which is what the output client asks for.
int createPort(snd_seq_t* seq, const QString& name, unsigned capabilities, int queue)
{
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_alloca(&info);
    snd_seq_port_info_set_name(info, name.toUtf8().constData());
    snd_seq_port_info_set_capability(info, capabilities);
    snd_seq_port_info_set_type(info, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (queue >= 0) {
        // Events are stamped on arrival in real time by the queue, not when we read them.
        snd_seq_port_info_set_timestamping(info, 1);
        snd_seq_port_info_set_timestamp_real(info, 1);
        snd_seq_port_info_set_timestamp_queue(info, queue);
    }
    const int status = snd_seq_create_port(seq, info);
    return status < 0 ? status : snd_seq_port_info_get_port(info);
}

// Owns the sequencer handle, its queue and ports, and the thread that reads from them. Callbacks
// run on that thread, so a slow one delays reading and lets ALSA's input buffer fill up.
class AlsaInputClient final : public MidiInputClient {
public:
    AlsaInputClient(SeqHandle seq, Callbacks callbacks) : m_seq(std::move(seq)), m_callbacks(std::move(callbacks)) { }

    ~AlsaInputClient() override
    {
        // The thread is stopped first because it uses the wake descriptor, the parser and the
        // handle. It is joinable only after a start that went all the way, so a client whose start
        // failed skips this and frees just what it had obtained. The handle closes last, as a
        // member.
        if (m_thread.joinable()) {
            // An eventfd takes exactly eight bytes. The write makes the descriptor readable, which
            // ends the poll that otherwise waits without a time limit.
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
            m_thread.join();
        }
        if (m_wake >= 0)
            ::close(m_wake);
        if (m_parser)
            snd_midi_event_free(m_parser);
    }

    // Answers nothing on success and the first fatal error otherwise. The queue comes before the
    // ports because they are created with its number, and everything the thread reads is ready
    // before the thread exists.
    std::optional<ZNError> start(const QString& destinationName, const QString& inputPortName)
    {
        snd_seq_t* seq = m_seq.get();
        m_queue = snd_seq_alloc_named_queue(seq, "Zarnel MIDI arrival");
        if (m_queue < 0)
            return sequencerError("snd_seq_alloc_named_queue", m_queue);
        m_destination = createPort(seq, destinationName, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, m_queue);
        if (m_destination < 0)
            return sequencerError("snd_seq_create_port", m_destination);
        // Unlike the destination, this port does not offer itself for subscription by other
        // programs; connectSources makes its subscriptions from this side. The separate port is
        // also how contextOf tells connected sources from data sent to the destination.
        m_input = createPort(seq, inputPortName, SND_SEQ_PORT_CAP_WRITE, m_queue);
        if (m_input < 0)
            return sequencerError("snd_seq_create_port", m_input);
        if (const int status = snd_seq_start_queue(seq, m_queue, nullptr); status < 0)
            return sequencerError("snd_seq_start_queue", status);
        // Starting a queue only puts an event into the output buffer. Draining sends it, so that
        // calibrate reads a queue that is already running.
        snd_seq_drain_output(seq);
        calibrate();
        // The system announces clients and ports that come and go.
        if (const int status = snd_seq_connect_from(seq, m_input, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
            status < 0)
            qCWarning(lcMidi) << sequencerError("snd_seq_connect_from (announcements)", status).message;
        if (const int status = snd_midi_event_new(kEventBytes, &m_parser); status < 0)
            return sequencerError("snd_midi_event_new", status);
        snd_midi_event_no_status(m_parser, 1); // every message with its status byte
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wake < 0)
            return ZNError(QStringLiteral("zn.midi"), errno, QStringLiteral("eventfd failed"));
        // Runs before the thread starts, so the source table is filled by the time the first event
        // is looked up.
        connectSources();
        // From here on only the reading thread uses the handle: it reconnects on set-up changes.
        m_thread = std::thread([this] { readLoop(); });
        return std::nullopt;
    }

    int clientId() const override { return snd_seq_client_id(m_seq.get()); }
    MidiAddress destination() const override { return {clientId(), m_destination}; }
    MidiAddress inputPort() const override { return {clientId(), m_input}; }

    // Subscribes the input port to every readable port that portsWith finds, filling the table
    // from slot 0. The count is stored after the slots are written, because contextOf reads both
    // without the mutex.
    void connectSources() override
    {
        std::lock_guard lock(m_sourcesMutex);
        const std::vector<MidiPortInfo> ports =
            portsWith(m_seq.get(), SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, {});
        std::size_t count = 0;
        for (const MidiPortInfo& source : ports) {
            // The ports come sorted by address, so when there are more than the table holds, those
            // with the lowest client and port numbers are connected.
            if (count == m_sources.size())
                break;
            snd_seq_port_subscribe_t* subscription = nullptr;
            snd_seq_port_subscribe_alloca(&subscription);
            const snd_seq_addr_t sender{static_cast<unsigned char>(source.address.client),
                                        static_cast<unsigned char>(source.address.port)};
            const snd_seq_addr_t dest{static_cast<unsigned char>(clientId()), static_cast<unsigned char>(m_input)};
            snd_seq_port_subscribe_set_sender(subscription, &sender);
            snd_seq_port_subscribe_set_dest(subscription, &dest);
            // Asks for real-time stamps from our queue on this connection too. stampOf accepts
            // only that combination and otherwise falls back to the time of reading.
            snd_seq_port_subscribe_set_queue(subscription, m_queue);
            snd_seq_port_subscribe_set_time_update(subscription, 1);
            snd_seq_port_subscribe_set_time_real(subscription, 1);
            if (const int status = snd_seq_subscribe_port(m_seq.get(), subscription); status < 0) {
                qCWarning(lcMidi).noquote() << sequencerError("snd_seq_subscribe_port", status).message << source.name;
                // A source that refuses the subscription takes no slot, so the filled slots stay
                // without gaps and the count alone describes them.
                continue;
            }
            m_sources[count++] = source.address;
        }
        m_sourceCount.store(count);
    }

    // Only the count is cleared. The slots keep their place in the array, so a context pointer
    // handed out earlier still points into the table, though its contents change with the next
    // connect.
    void disconnectSources() override
    {
        std::lock_guard lock(m_sourcesMutex);
        for (std::size_t i = 0; i < m_sourceCount.load(); ++i)
            snd_seq_disconnect_from(m_seq.get(), m_input, m_sources[i].client, m_sources[i].port);
        m_sourceCount.store(0);
    }

    // Answers a copy made under the mutex, so it stays unchanged while sources are reconnected.
    std::vector<MidiAddress> sources() const override
    {
        std::lock_guard lock(m_sourcesMutex);
        return {m_sources.begin(), m_sources.begin() + std::ptrdiff_t(m_sourceCount.load())};
    }

private:
    // The largest decoded message, the byte buffer for one batch and the most packets in a batch.
    // The buffer has to hold at least one largest message; it holds sixteen.
    static constexpr long kEventBytes = 4096;
    static constexpr std::size_t kListBytes = 65536;
    static constexpr std::size_t kListPackets = 1024;

    // The queue's real time against the host clock, taken once: both run on the same clock.
    void calibrate()
    {
        snd_seq_queue_status_t* status = nullptr;
        snd_seq_queue_status_alloca(&status);
        // The queue's time is taken to belong to the midpoint of the two clock readings, which
        // halves the worst error from the call's own duration. With readings of 1000 and 1400 ns
        // and a queue time of 200 ns, the origin is 1200 - 200 = 1000.
        const std::int64_t before = HostClock::nowNanoseconds();
        if (snd_seq_get_queue_status(m_seq.get(), m_queue, status) < 0) {
            // Without a status the queue is taken to stand at zero now, which is close because
            // start has only just set it running.
            m_queueOrigin = before;
            return;
        }
        const std::int64_t after = HostClock::nowNanoseconds();
        const snd_seq_real_time_t* time = snd_seq_queue_status_get_real_time(status);
        m_queueOrigin = before + (after - before) / 2 - (std::int64_t(time->tv_sec) * 1000000000 + time->tv_nsec);
    }

    // Moves a queue stamp onto the host clock: with an origin of 1000 ns, an event stamped 0 s and
    // 500 ns answers 1500. An event with tick time or from another queue cannot be converted that
    // way and gets the current time instead.
    std::int64_t stampOf(const snd_seq_event_t& event) const
    {
        if ((event.flags & SND_SEQ_TIME_STAMP_MASK) != SND_SEQ_TIME_STAMP_REAL || event.queue != m_queue)
            return HostClock::nowNanoseconds();
        return m_queueOrigin + std::int64_t(event.time.time.tv_sec) * 1000000000 + event.time.time.tv_nsec;
    }

    // The pointer itself identifies the source: null for data sent to the destination port, a
    // slot's address for a connected source, and the address of m_unknownSource for a sender not
    // in the table. Slots are members of the client, so the pointers last as long as it does.
    const void* contextOf(const snd_seq_event_t& event) const
    {
        if (event.dest.port == m_destination)
            return nullptr;
        const std::size_t count = m_sourceCount.load();
        for (std::size_t i = 0; i < count; ++i)
            if (m_sources[i].client == event.source.client && m_sources[i].port == event.source.port)
                return &m_sources[i];
        return &m_unknownSource;
    }

    static bool isAnnouncement(const snd_seq_event_t& event)
    {
        switch (event.type) {
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_CLIENT_EXIT:
        case SND_SEQ_EVENT_CLIENT_CHANGE:
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_PORT_CHANGE:
            return true;
        default:
            return false;
        }
    }

    // Each round waits for input, empties the sequencer's queue of events into batches and then
    // reports set-up changes. A wake-up ends the loop before any further events are read.
    void readLoop()
    {
        snd_seq_t* seq = m_seq.get();
        const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
        // One more entry than ALSA needs; the last one is the wake descriptor, which the checks
        // below reach through back().
        std::vector<pollfd> fds(std::size_t(count) + 1);
        snd_seq_poll_descriptors(seq, fds.data(), unsigned(count), POLLIN);
        fds.back() = {m_wake, POLLIN, 0};
        // The buffer never grows while the loop runs, since the packets in the list point into it.
        std::vector<std::uint8_t> bytes(kListBytes);
        std::vector<MidiPacket> list;
        list.reserve(kListPackets);
        for (;;) {
            // An interrupted poll is no reason to stop: the read below finds nothing waiting and
            // the loop polls again.
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                break;
            if (fds.back().revents & POLLIN)
                break;
            std::size_t used = 0;
            const void* listContext = nullptr;
            bool setupChanged = false;
            // Hands over what has gathered and starts the buffer again from the front. The
            // packets' bytes are overwritten afterwards, so a receiver that needs them longer has
            // to copy them during the call.
            auto flush = [&] {
                if (!list.empty() && m_callbacks.packets)
                    m_callbacks.packets(list, listContext);
                list.clear();
                used = 0;
            };
            snd_seq_event_t* event = nullptr;
            for (;;) {
                // The handle does not block, so once all waiting events are read this answers an
                // error and the inner loop ends.
                const int status = snd_seq_event_input(seq, &event);
                if (status == -ENOSPC) {
                    qCWarning(lcMidi) << "MIDI input overran: events were lost";
                    // ALSA reports the overrun once; reading goes on to deliver the events that
                    // arrived after it.
                    continue;
                }
                if (status < 0 || !event)
                    break;
                if (event->source.client == SND_SEQ_CLIENT_SYSTEM) {
                    // Only noted here. One callback follows after the loop however many
                    // announcements came together, and after the MIDI that was read along with
                    // them.
                    setupChanged = setupChanged || isAnnouncement(*event);
                    continue;
                }
                const void* context = contextOf(*event);
                // A batch ends when the source changes, at 1024 packets, or when a largest message
                // might no longer fit. With 61440 bytes used exactly 4096 remain and decoding goes
                // on; with 61441 the batch is handed over first.
                if (!list.empty() && (context != listContext || list.size() == kListPackets ||
                                      kListBytes - used < std::size_t(kEventBytes)))
                    flush();
                listContext = context;
                // Forgets the state of the message before, so each event is decoded on its own
                // whichever source it came from.
                snd_midi_event_reset_decode(m_parser);
                const long length = snd_midi_event_decode(m_parser, bytes.data() + used, kEventBytes, event);
                if (length <= 0)
                    continue; // not a MIDI message (or larger than any we take)
                list.push_back({stampOf(*event), {bytes.data() + used, std::size_t(length)}});
                used += std::size_t(length);
            }
            // Delivers the last batch before waiting again, so that no message is held back until
            // the next one arrives.
            flush();
            if (setupChanged && m_callbacks.setupChanged)
                m_callbacks.setupChanged();
        }
    }

    SeqHandle m_seq;
    Callbacks m_callbacks;
    int m_queue = -1;
    int m_destination = -1;
    int m_input = -1;
    std::int64_t m_queueOrigin = 0;
    snd_midi_event_t* m_parser = nullptr; // the reading thread's only
    int m_wake = -1;
    std::thread m_thread;
    mutable std::mutex m_sourcesMutex; // guards connecting and disconnecting; slots are read without it
    std::array<MidiAddress, kMaxSources> m_sources{};
    std::atomic<std::size_t> m_sourceCount{0};
    // Its contents are not read here; its address is the context for senders outside the table and
    // differs from the null used for the destination.
    MidiAddress m_unknownSource;
};

// Sends from one port of its own handle. The mutex covers building an event and sending it, so
// calls from several threads go out one after the other.
class AlsaOutputClient final : public MidiOutputClient {
public:
    AlsaOutputClient(SeqHandle seq, int port) : m_seq(std::move(seq)), m_port(port) { }

    int clientId() const override { return snd_seq_client_id(m_seq.get()); }

    // Answers 0 or a negative error code. A call sends one message, because the encoder stops at
    // the first complete one: 90 3C 64 becomes a single note-on for note 60 at velocity 100.
    int send(MidiAddress destination, std::span<const std::uint8_t> bytes) override
    {
        if (!destination.isValid())
            return -ENXIO;
        // Checked before front() is called below, which needs at least one byte.
        if (bytes.empty())
            return -EINVAL;
        std::lock_guard lock(m_mutex);
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        if (bytes.front() == 0xF0) {
            // The event only points to the caller's bytes, which is enough because the direct
            // output below finishes with them before it returns. The encoder would place system
            // exclusive data in its own buffer, which is freed before the send.
            snd_seq_ev_set_sysex(&event, unsigned(bytes.size()), const_cast<std::uint8_t*>(bytes.data()));
        } else {
            snd_midi_event_t* encoder = nullptr;
            if (const int status = snd_midi_event_new(bytes.size(), &encoder); status < 0)
                return status;
            const long consumed = snd_midi_event_encode(encoder, bytes.data(), long(bytes.size()), &event);
            snd_midi_event_free(encoder);
            // An unfinished message such as 90 3C is consumed without producing an event; the type
            // then stays NONE and the call answers -EINVAL.
            if (consumed < 0 || event.type == SND_SEQ_EVENT_NONE)
                return consumed < 0 ? int(consumed) : -EINVAL;
        }
        snd_seq_ev_set_source(&event, m_port);
        snd_seq_ev_set_dest(&event, destination.client, destination.port);
        // Direct delivery bypasses every queue, so the message goes out at once and not at a
        // scheduled time.
        snd_seq_ev_set_direct(&event);
        const int status = snd_seq_event_output_direct(m_seq.get(), &event);
        return status < 0 ? status : 0;
    }

private:
    SeqHandle m_seq;
    int m_port;
    std::mutex m_mutex; // the main thread and the reading thread both send
};

} // namespace

// Looks only for the device node and opens nothing, so opening a client can still fail after this
// answers true.
bool MidiSequencer::isAvailable()
{
    return QFile::exists(QString::fromLatin1(kDevice));
}

// Opens a client just for the listing and closes it on return; portsWith leaves that client out by
// itself. The excluded ids serve for other clients to be left out. No sequencer and a failed open
// both give an empty list.
std::vector<MidiPortInfo> MidiSequencer::destinations(std::span<const int> excludedClients)
{
    if (!isAvailable())
        return {};
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0)
        return {};
    SeqHandle handle(seq);
    return portsWith(seq, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, excludedClients);
}

Expected<std::unique_ptr<MidiInputClient>> MidiInputClient::open(const QString& clientName,
                                                                 const QString& destinationName,
                                                                 const QString& inputPortName, Callbacks callbacks)
{
    if (!MidiSequencer::isAvailable())
        return unexpected(
            ZNError(QStringLiteral("zn.midi"), -ENOENT,
                    QStringLiteral("no ALSA sequencer (%1) on this machine").arg(QLatin1String(kDevice))));
    Expected<SeqHandle> seq = openSequencer(clientName, SND_SEQ_OPEN_DUPLEX);
    if (!seq)
        return unexpected(seq.error());
    auto client = std::make_unique<AlsaInputClient>(std::move(*seq), std::move(callbacks));
    // The reading thread already runs when start succeeds, so callbacks can arrive before this
    // function has returned the client. When start fails, the client is destroyed on the way out
    // and releases what it had set up.
    if (std::optional<ZNError> failed = client->start(destinationName, inputPortName))
        return unexpected(*failed);
    return std::unique_ptr<MidiInputClient>(std::move(client));
}

Expected<std::unique_ptr<MidiOutputClient>> MidiOutputClient::open(const QString& clientName, const QString& portName)
{
    if (!MidiSequencer::isAvailable())
        return unexpected(
            ZNError(QStringLiteral("zn.midi"), -ENOENT,
                    QStringLiteral("no ALSA sequencer (%1) on this machine").arg(QLatin1String(kDevice))));
    Expected<SeqHandle> seq = openSequencer(clientName, SND_SEQ_OPEN_OUTPUT);
    if (!seq)
        return unexpected(seq.error());
    // Blocking sends: a locate must not be lost to a full output buffer.
    snd_seq_nonblock(seq->get(), 0);
    // The port needs neither a queue nor the subscription capability, because send names the
    // destination in every event.
    const int port = createPort(seq->get(), portName, SND_SEQ_PORT_CAP_READ, -1);
    if (port < 0)
        return unexpected(sequencerError("snd_seq_create_port", port));
    return std::unique_ptr<MidiOutputClient>(std::make_unique<AlsaOutputClient>(std::move(*seq), port));
}

} // namespace zn
