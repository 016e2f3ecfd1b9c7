/*
 * Holds one microphone capture open for as long as a session runs and feeds its blocks, scaled by
 * the capture volume, to the take recorder and to an optional monitor on the chosen output. Device
 * choices, formats and volumes live in the user defaults, and the capture is opened with the rate
 * and channels read back from there. startSession has to come first, since no input is opened
 * outside a session. startRecordingAt then arms the recorder with a writer, and takeEnded hands
 * the result to the completion. Reports from the recorder and the input are brought to the main
 * thread, where the state is kept.
 */
#include "DialogueRecording/OTDialogueRecordingManager.h"

#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "DialogueRecording/ZNPartialTakeRecovery.h"
#include "Platform/AppPaths.h"
#include "Platform/Audio/AudioDeviceWatcher.h"
#include "Platform/Audio/AudioMonitor.h"
#include "Platform/Audio/SoundServer.h"
#include "Platform/Clock.h"
#include "Platform/MainQueue.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace zn {

namespace {

// Devices are remembered by their unique id, because an index changes whenever the list is
// rebuilt.
const QString kCaptureDeviceKey = QStringLiteral("ot_rec_pref_last_selected_capture_dev");
const QString kPreviewDeviceKey = QStringLiteral("ot_rec_pref_last_selected_preview_dev");
const QString kPreviewEnabledKey = QStringLiteral("ot_rec_pref_last_selected_preview_enabled");
const QString kCaptureVolumeKey = QStringLiteral("ot_rec_pref_last_selected_capture_volume");
const QString kPreviewVolumeKey = QStringLiteral("ot_rec_pref_last_selected_preview_volume");
const QString kOutputFormatKey = QStringLiteral("ot_rec_pref_output_format");
// These three keys hold the value itself, such as 48000, not its position in the list, so a list
// can be reordered without changing a stored choice.
const QString kSamplingRateKey = QStringLiteral("ot_rec_pref_sampling_rate");
const QString kBitDepthKey = QStringLiteral("ot_rec_pref_bit_depth");
const QString kChannelsKey = QStringLiteral("ot_rec_pref_num_channels");
const QString kUseDefaultFormatKey = QStringLiteral("ot_rec_pref_use_default_audioformat");
// Also the fallback for a missing or unknown stored format, so it has to stay an entry of
// possibleOutputFormats, where its index is looked up.
const QString kLosslessAiff = QStringLiteral("aiff (Lossless)");

// Made on first use and owned here until releaseShared. No lock guards it, so it belongs to the
// main thread.
OTDialogueRecordingManager* g_shared = nullptr;

// The test is written so that NaN fails it and becomes 0. A volume of 1.7 gives 1 and -0.2 gives
// 0.
float clampedVolume(float volume)
{
    return volume > 0.0f ? std::min(volume, 1.0f) : 0.0f;
}

AudioTakeWriter::Container containerOf(const QString& format)
{
    if (format == QLatin1String("wav"))
        return AudioTakeWriter::Container::Wav;
    if (format == QLatin1String("m4a (AAC)"))
        return AudioTakeWriter::Container::M4aAac;
    if (format == QLatin1String("m4a (Lossless)"))
        return AudioTakeWriter::Container::M4aLossless;
    // Takes the lossless AIFF name and any name not matched above.
    return AudioTakeWriter::Container::Aiff;
}

} // namespace

// Plays the microphone on the chosen output.
class OTDialogueRecordingManager::Monitor : public AudioMonitor {
public:
    using AudioMonitor::AudioMonitor;
};

OTDialogueRecordingManager::OTDialogueRecordingManager() : OTDialogueRecordingManager(Environment())
{
}

// Fills each hook the caller left empty with the platform's own, so a caller can replace just the
// ones it needs.
OTDialogueRecordingManager::OTDialogueRecordingManager(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
    // Has to run before the inputs hook gets its default: a device list supplied by the caller
    // counts as a reachable server, and after the next step the two cases could not be told apart.
    if (!m_env.soundServerReachable)
        m_env.soundServerReachable = m_env.inputs ? std::function<bool()>([] { return true; }) : [] {
            const SoundServerState state = SoundServer::state();
            return state != SoundServerState::Absent && state != SoundServerState::Gone;
        };
    if (!m_env.inputs)
        m_env.inputs = [] { return AudioInput::availableDevices(); };
    if (!m_env.makeInput)
        m_env.makeInput = [](const QByteArray& id) { return AudioInput::create(id); };
    if (!m_env.outputs)
        m_env.outputs = [] { return AudioOutput::availableDevices(); };
    if (!m_env.makeOutput)
        m_env.makeOutput = [](const QByteArray& id) { return AudioOutput::create(id); };
    if (!m_env.hostClock)
        m_env.hostClock = [] { return HostClock::nowNanoseconds(); };
    // Local time, because this clock goes into the take file names.
    if (!m_env.now)
        m_env.now = [] { return appClock().currentDateTimeUtc().toLocalTime(); };

    // Closures posted to the main queue can run after the manager is gone. They lock this token
    // first and touch no member when it has expired.
    std::weak_ptr<bool> alive = m_alive;
    OTTakeRecorder::Reports reports;
    reports.levels = [this, alive](const OTAudioCaptureConnection& levels, double progress) {
        mainQueue().post([this, alive, levels, progress] {
            if (alive.lock())
                deliverLevels(levels, progress);
        });
    };
    reports.takeStarted = [this, alive] {
        mainQueue().post([this, alive] {
            // stopRecording clears both flags, so a start report that arrives after a stop changes
            // nothing.
            if (alive.lock() && m_recording && m_prepareRecording) {
                m_prepareRecording = false;
                emit recordingChanged();
            }
        });
    };
    reports.takeEnded = [this, alive](const OTTakeEnd& end) {
        // A stop on the main thread completes its take before it returns: a quit goes on to end
        // the process, with no turn of the loop left for a posted completion to file the take.
        if (MainQueue::isMainThread()) {
            takeEnded(end);
            return;
        }
        mainQueue().post([this, alive, end] {
            if (alive.lock())
                takeEnded(end);
        });
    };
    m_recorder = std::make_unique<OTTakeRecorder>(std::move(reports), [this] { return m_env.hostClock(); });
    // A held server delivers nothing, not even a failure: the take is ended from here while the
    // server stands still, not when it comes back.
    m_stallWatch.setInterval(250);
    // startRecordingAt starts this timer and stopRecording or takeEnded stops it, so nothing polls
    // between takes. A stall is noticed up to a quarter of a second after its limit.
    connect(&m_stallWatch, &QTimer::timeout, this, [this] { m_recorder->endIfStalled(); });
    m_watcher = std::make_unique<AudioDeviceWatcher>(m_env.watchSystemDevices);
    connect(m_watcher.get(), &AudioDeviceWatcher::devicesChanged, this, &OTDialogueRecordingManager::reloadDevices);
}

OTDialogueRecordingManager::~OTDialogueRecordingManager()
{
    // The previewers are plain pointers owned elsewhere. With the list empty, nothing that closing
    // the session sets off can reach one.
    m_previewers.clear();
    // Ends a running take while the members its completion path uses still exist.
    closeSession();
    *m_alive = false;
}

OTDialogueRecordingManager& OTDialogueRecordingManager::sharedRecordingManager()
{
    Q_ASSERT(MainQueue::isMainThread());
    if (!g_shared)
        g_shared = new OTDialogueRecordingManager();
    return *g_shared;
}

void OTDialogueRecordingManager::releaseShared()
{
    // Deleting null does nothing, so this may be called twice or without any earlier use.
    // References handed out before are invalid afterwards, and the next sharedRecordingManager
    // call builds a new manager.
    delete g_shared;
    g_shared = nullptr;
}

UserDefaults& OTDialogueRecordingManager::defaults() const
{
    return m_env.defaults ? *m_env.defaults : UserDefaults::standard();
}

// ------------------------------------------------------------------------------------ session

void OTDialogueRecordingManager::startSession()
{
    closeSession();
    // The stored options are loaded while m_running is still false, so the setters do not open an
    // input each time. reloadDevices then opens it once with everything in place.
    loadOutputFormatOptions();
    m_previewEnabled = defaults().boolForKey(kPreviewEnabledKey);
    // Read as an object so that a missing value can be told from a stored 0: the first means full
    // volume, the second stays silent.
    const QVariant capture = defaults().objectForKey(kCaptureVolumeKey);
    setAudioCaptureVolume(capture.isValid() ? capture.toFloat() : 1.0f);
    const QVariant preview = defaults().objectForKey(kPreviewVolumeKey);
    setAudioPreviewOutputVolume(preview.isValid() ? preview.toFloat() : 1.0f);
    // Has to be set before reloadDevices, which returns at once outside a session.
    m_running = true;
    reloadDevices();
    emit runningChanged();
}

void OTDialogueRecordingManager::closeSession()
{
    if (!m_running)
        return;
    // The take ends before its input goes away, so it closes as an ordinary stop and not as a lost
    // microphone.
    stopRecording();
    m_monitor.reset();
    stopInput();
    m_running = false;
    emit runningChanged();
}

void OTDialogueRecordingManager::releaseSession()
{
    // The session is shared by the views that show levels. It stays open while one is registered,
    // so a view has to remove its previewer before calling this.
    if (m_previewers.empty())
        closeSession();
}

void OTDialogueRecordingManager::connectedDeviceDidChange()
{
    m_watcher->noteChange();
}

// Rebuilds the list and settles on an index: the stored device if it is connected, else the first
// one flagged as default, else 0. The open input is replaced only when it has vanished or, with no
// take running, when another device is preferred.
void OTDialogueRecordingManager::reloadDevices()
{
    if (!m_running)
        return;
    // Looked up before the list is cleared, because m_captureIndex refers to the old list.
    const std::optional<OTCaptureDevice> inUse = m_input ? currentlySelectedCaptureDevice() : std::nullopt;
    m_captureDevices.clear();
    std::optional<std::uint64_t> defaultIndex;
    std::optional<std::uint64_t> inUseIndex;
    for (const AudioInputDevice& device : m_env.inputs()) {
        if (device.isDefault && !defaultIndex)
            defaultIndex = m_captureDevices.size();
        if (inUse && device.id == inUse->uniqueID && !inUseIndex)
            inUseIndex = m_captureDevices.size();
        m_captureDevices.push_back({device.id, device.description, device.isDefault});
    }
    std::uint64_t index = defaultIndex.value_or(0);
    // Stays false for a fallback device, so that useCaptureDevice does not store it over the
    // preferred one. When the preferred microphone is plugged in again, it is found by its stored
    // id.
    bool chosen = false;
    const QByteArray stored = defaults().stringForKey(kCaptureDeviceKey).toUtf8();
    if (!stored.isEmpty()) {
        const auto found = std::find_if(m_captureDevices.begin(), m_captureDevices.end(),
                                        [&](const OTCaptureDevice& d) { return d.uniqueID == stored; });
        if (found != m_captureDevices.end()) {
            index = std::uint64_t(found - m_captureDevices.begin());
            chosen = true;
            qCInfo(lcRecording) << "Found" << stored << "at" << index;
        }
    }
    // Example: a take runs on index 1 and a new device is listed before it. The device in use is
    // now found at 2, m_captureIndex follows, and the sound is not interrupted. Without a take, a
    // stored device that comes back makes the indices differ, and the capture moves to it.
    if (inUseIndex && (m_recording || *inUseIndex == index)) {
        // Another device came or went: the capture in use, and a take it writes, go on.
        m_captureIndex = *inUseIndex;
        emit devicesChanged();
    } else {
        // Has to come before useCaptureDevice, whose stopRecording would otherwise end the take as
        // a normal stop without this error.
        if (inUse && !inUseIndex && m_recording) {
            // The microphone of the take went away: what it wrote is kept, the take has failed.
            m_recorder->fail(ZNError(QStringLiteral("com.oltodigital.zarnel.audio"), AudioInput::kErrorCode,
                                     tr("%1 is no longer connected.").arg(inUse->localizedName)));
        }
        useCaptureDevice(index, chosen);
    }
    // Runs after the capture is settled, because a monitor needs an open input and its format.
    reloadOutputDevices();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kOTDialogueRecordingDeviceDidChangeNotification),
                                             this);
    emit devicesChanged();
    // With no microphone no further levels arrive, so the previews would stay at their last
    // reading.
    if (!currentlySelectedCaptureDevice())
        resetPreviewers();
}

void OTDialogueRecordingManager::reloadOutputDevices()
{
    m_outputDevices.clear();
    // With no default and no stored match the index stays at this value, which is past the end of
    // the list, and updateOutputDevice plays nothing. The capture side falls back to entry 0
    // instead.
    std::uint64_t defaultIndex = OTAudioOutputSelector::NSNotFound;
    for (const AudioOutputDevice& device : m_env.outputs()) {
        if (device.isDefault && defaultIndex == OTAudioOutputSelector::NSNotFound)
            defaultIndex = m_outputDevices.size();
        m_outputDevices.push_back({device.id, device.description, QString(), device.isDefault});
    }
    std::uint64_t index = defaultIndex;
    const QByteArray stored = defaults().stringForKey(kPreviewDeviceKey).toUtf8();
    for (std::uint64_t i = 0; i < m_outputDevices.size() && !stored.isEmpty(); ++i)
        if (m_outputDevices[i].deviceUID == stored) {
            index = i;
            break;
        }
    setIndexOfSelectedOutputDevice(index);
}

std::optional<OTCaptureDevice> OTDialogueRecordingManager::currentlySelectedCaptureDevice() const
{
    // Covers an empty list as well as an index that is out of range, so callers need only test the
    // result.
    if (m_captureIndex >= m_captureDevices.size())
        return std::nullopt;
    return m_captureDevices[m_captureIndex];
}

void OTDialogueRecordingManager::setIndexOfSelectedCaptureDevice(std::uint64_t index)
{
    useCaptureDevice(index, true);
}

// Switches the capture to the device at index and ends any running take. Outside a session just
// the index is kept. An index past the end closes the input and leaves it closed.
void OTDialogueRecordingManager::useCaptureDevice(std::uint64_t index, bool chosen)
{
    m_captureIndex = index;
    emit devicesChanged();
    if (!m_running)
        return;
    stopRecording();
    stopInput();
    const std::optional<OTCaptureDevice> device = currentlySelectedCaptureDevice();
    if (!device)
        return;
    qCInfo(lcRecording) << device->localizedName << "selected";
    startInput();
    // Stored only for a device that was asked for and did open, so neither a fallback nor a failed
    // attempt replaces the preference.
    if (m_input && chosen)
        defaults().setString(kCaptureDeviceKey, QString::fromUtf8(device->uniqueID));
}

// Opens the selected device in the wanted format, or in the stored one when none is given. Callers
// close the previous input first. On failure m_input stays empty and microphoneFailed may be
// emitted, so callers test m_input afterwards.
void OTDialogueRecordingManager::startInput(std::optional<AudioStreamFormat> wanted)
{
    const std::optional<OTCaptureDevice> device = currentlySelectedCaptureDevice();
    if (!device)
        return;
    std::unique_ptr<AudioInput> input = m_env.makeInput(device->uniqueID);
    const AudioStreamFormat format =
        wanted.value_or(AudioStreamFormat{currentSamplingRate(), currentNumberOfChannels()});
    ZNError error;
    if (!input) {
        error = ZNError(QStringLiteral("com.oltodigital.zarnel.audio"), 2,
                        tr("%1 is no longer connected.").arg(device->localizedName));
    } else {
        // The recorder has to know the format before start, since blocks may arrive as soon as the
        // input runs.
        m_recorder->reset(format);
        std::weak_ptr<bool> alive = m_alive;
        OTTakeRecorder* recorder = m_recorder.get();
        const int channels = format.channelCount;
        // May run on the capture's own thread, so it keeps to the atomic volume, the recorder and
        // the monitor pointer under its mutex. The buffer lives in the closure and is reused from
        // block to block.
        auto capture = [this, recorder, channels,
                        scaled = std::vector<float>()](const AudioCaptureBlock& block) mutable {
            // Relaxed order is enough: the volume is a single value and no other data is published
            // through it.
            const float volume = m_captureVolumeShared.load(std::memory_order_relaxed);
            AudioCaptureBlock heard = block;
            if (volume != 1.0f) {
                // Samples of all channels lie in one array, so 480 frames in stereo are 960
                // floats. The block's own samples are left untouched and the scaled copy is used
                // instead.
                const auto count = size_t(block.frames) * size_t(channels);
                scaled.resize(count);
                for (size_t i = 0; i < count; ++i)
                    scaled[i] = block.samples[i] * volume;
                // Points into the closure's buffer, which the next block overwrites, so it holds
                // for this call only.
                heard.samples = scaled.data();
            }
            // The take receives the scaled samples, so the capture volume changes what is recorded
            // and not just what is heard.
            recorder->process(heard);
            // Held for the whole push, so a main thread that wants to clear the pointer waits
            // until the push is over.
            std::lock_guard lock(m_monitorMutex);
            if (m_monitorShared)
                m_monitorShared->push(heard.samples, heard.frames);
        };
        auto failure = [this, alive](const ZNError& failed) {
            mainQueue().post([this, alive, failed] {
                if (alive.lock())
                    inputFailed(failed);
            });
        };
        if (input->start(format, std::move(capture), std::move(failure), &error)) {
            // Kept only after a successful start. updateOutputDevice reads both the input and its
            // format, so they are set before it is called.
            m_input = std::move(input);
            m_inputFormat = format;
            updateOutputDevice();
            return;
        }
    }
    qCWarning(lcRecording) << "Failed to add capture device input" << device->localizedName << error.message;
    tellMicrophoneFailure(error, false);
}

// lost is true for a microphone that broke off while running and false for one that could not be
// opened.
void OTDialogueRecordingManager::tellMicrophoneFailure(const ZNError& error, bool lost)
{
    if (!SoundServerOutage::shouldTell(error))
        return;
    emit microphoneFailed(error, lost);
}

void OTDialogueRecordingManager::stopInput()
{
    {
        // Once the pointer is cleared under the lock, the capture callback cannot reach the
        // monitor, which may then be destroyed even though the input is still delivering.
        std::lock_guard lock(m_monitorMutex);
        m_monitorShared = nullptr;
    }
    m_monitor.reset();
    if (m_input)
        m_input->stop();
    m_input.reset();
}

void OTDialogueRecordingManager::restartInputIfIdle()
{
    // A running take must not lose its input, so a change of rate or channels leaves the capture
    // alone until it is over.
    if (!m_running || m_recording || !m_input)
        return;
    const std::optional<AudioStreamFormat> format = captureFormat();
    if (format && format->sampleRate == currentSamplingRate() && format->channelCount == currentNumberOfChannels())
        return;
    stopInput();
    startInput();
}

std::optional<AudioStreamFormat> OTDialogueRecordingManager::captureFormat() const
{
    // m_inputFormat keeps its last value after the input is closed, so the format counts only
    // while an input exists.
    if (!m_input)
        return std::nullopt;
    return m_inputFormat;
}

void OTDialogueRecordingManager::inputFailed(const ZNError& error)
{
    qCWarning(lcRecording) << "The capture failed:" << error.message;
    // A take it ends tells the loss itself: one alert for one microphone gone.
    const bool endedATake = m_recorder->fail(error);
    stopInput();
    // The closed input sends no more levels, so the previews are cleared here.
    resetPreviewers();
    if (!endedATake)
        tellMicrophoneFailure(error, true);
    // The device list tells whether it went for good.
    m_watcher->noteChange();
}

// ------------------------------------------------------------------------------------ monitoring

void OTDialogueRecordingManager::setIndexOfSelectedOutputDevice(std::uint64_t index)
{
    m_outputIndex = index;
    updateOutputDevice();
    emit devicesChanged();
}

void OTDialogueRecordingManager::setPreviewOutputEnabled(bool on)
{
    m_previewEnabled = on;
    updateOutputDevice();
    defaults().setBool(kPreviewEnabledKey, on);
    emit optionsChanged();
}

// Brings the monitor in line with the preview switch, the selected output and the open input. It
// is called after each of these changes, and it leaves no monitor when one of them is missing.
void OTDialogueRecordingManager::updateOutputDevice()
{
    // A device list reloaded around the output in use leaves what the engineer hears alone.
    if (m_monitor && m_previewEnabled && m_outputIndex < m_outputDevices.size() && m_input &&
        m_monitor->plays(m_outputDevices[m_outputIndex].deviceUID, m_inputFormat))
        return;
    {
        std::lock_guard lock(m_monitorMutex);
        m_monitorShared = nullptr;
    }
    m_monitor.reset();
    if (!m_previewEnabled || m_outputIndex >= m_outputDevices.size() || !m_input)
        return;
    const OTAudioOutputDevice& device = m_outputDevices[m_outputIndex];
    // Has a value here, because m_input was tested just above.
    const std::optional<AudioStreamFormat> format = captureFormat();
    auto monitor =
        std::make_unique<Monitor>(m_env.makeOutput(device.deviceUID), device.deviceUID, *format, m_previewVolume);
    ZNError error;
    // Monitoring is optional: when the output cannot start, the capture and any take go on, and
    // the stored output is left as it was.
    if (!monitor->start(&error)) {
        qCWarning(lcRecording) << "Cannot monitor on" << device.name << error.message;
        return;
    }
    m_monitor = std::move(monitor);
    {
        // Published after the start succeeded, so the capture callback does not push into a
        // monitor that is not running.
        std::lock_guard lock(m_monitorMutex);
        m_monitorShared = m_monitor.get();
    }
    defaults().setString(kPreviewDeviceKey, QString::fromUtf8(device.deviceUID));
}

void OTDialogueRecordingManager::setAudioCaptureVolume(float volume)
{
    m_captureVolume = clampedVolume(volume);
    // The second copy is for the capture callback, which reads it for each block, so a new volume
    // is heard from the next block on, even within a take.
    m_captureVolumeShared = m_captureVolume;
    defaults().setDouble(kCaptureVolumeKey, double(m_captureVolume));
    emit optionsChanged();
}

void OTDialogueRecordingManager::setAudioPreviewOutputVolume(float volume)
{
    m_previewVolume = clampedVolume(volume);
    // A running monitor is told directly. One made later receives m_previewVolume when it is
    // constructed.
    if (m_monitor)
        m_monitor->setVolume(m_previewVolume);
    defaults().setDouble(kPreviewVolumeKey, double(m_previewVolume));
    emit optionsChanged();
}

// ------------------------------------------------------------------------------------ formats

const QStringList& OTDialogueRecordingManager::possibleOutputFormats()
{
    // A position in this list is the index the setters take, while the text is what gets stored
    // and compared.
    static const QStringList formats{QStringLiteral("wav"), kLosslessAiff, QStringLiteral("m4a (AAC)"),
                                     QStringLiteral("m4a (Lossless)")};
    return formats;
}

const std::vector<int>& OTDialogueRecordingManager::possibleSamplingRates()
{
    static const std::vector<int> rates{8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 96000, 192000};
    return rates;
}

const std::vector<int>& OTDialogueRecordingManager::possibleBitDepth()
{
    static const std::vector<int> depths{8, 16, 24, 32};
    return depths;
}

const std::vector<int>& OTDialogueRecordingManager::possibleNumberOfChannels()
{
    static const std::vector<int> channels{1, 2};
    return channels;
}

void OTDialogueRecordingManager::setIndexOfSelectedOutputFormat(int index)
{
    // An index out of range is kept as the selection but not stored, so the format used for takes
    // remains the last valid one.
    m_formatIndex = index;
    if (index >= 0 && index < possibleOutputFormats().size()) {
        qCInfo(lcRecording) << "Save:" << possibleOutputFormats()[index];
        defaults().setString(kOutputFormatKey, possibleOutputFormats()[index]);
    }
    emit optionsChanged();
}

namespace {

void storeListElement(UserDefaults& defaults, const QString& key, const std::vector<int>& list, int index)
{
    if (index >= 0 && size_t(index) < list.size())
        defaults.setInteger(key, list[size_t(index)]);
}

// Returns the position of value, or of fallbackValue when value is not listed: 12345 among the
// sampling rates falls back to 44100 and gives 6. The fallback has to be in the list, or the
// result is the list's size.
int indexIn(const std::vector<int>& list, qint64 value, int fallbackValue)
{
    auto found = std::find(list.begin(), list.end(), value);
    if (found == list.end())
        found = std::find(list.begin(), list.end(), fallbackValue);
    return int(found - list.begin());
}

} // namespace

void OTDialogueRecordingManager::setIndexOfSelectedSamplingRate(int index)
{
    m_rateIndex = index;
    // Stored before the restart, because restartInputIfIdle and startInput read the rate back from
    // the defaults.
    storeListElement(defaults(), kSamplingRateKey, possibleSamplingRates(), index);
    emit optionsChanged();
    restartInputIfIdle();
}

void OTDialogueRecordingManager::setIndexOfSelectedBitDepth(int index)
{
    // The capture is opened by rate and channels alone, so a new bit depth needs no restart.
    m_depthIndex = index;
    storeListElement(defaults(), kBitDepthKey, possibleBitDepth(), index);
    emit optionsChanged();
}

void OTDialogueRecordingManager::setIndexOfSelectedNumberOfChannels(int index)
{
    m_channelsIndex = index;
    storeListElement(defaults(), kChannelsKey, possibleNumberOfChannels(), index);
    emit optionsChanged();
    restartInputIfIdle();
}

// Goes through the setters, which write back what they select. After loading, a missing or
// unlisted stored value has therefore been replaced by its fallback: lossless AIFF, 44100, 16
// bits, one channel.
void OTDialogueRecordingManager::loadOutputFormatOptions()
{
    const QString stored = defaults().stringForKey(kOutputFormatKey);
    qCInfo(lcRecording) << "Loaded:" << stored;
    const qsizetype format = possibleOutputFormats().indexOf(stored.isEmpty() ? kLosslessAiff : stored);
    setIndexOfSelectedOutputFormat(int(format >= 0 ? format : possibleOutputFormats().indexOf(kLosslessAiff)));
    setIndexOfSelectedSamplingRate(indexIn(possibleSamplingRates(), defaults().integerForKey(kSamplingRateKey), 44100));
    setIndexOfSelectedBitDepth(indexIn(possibleBitDepth(), defaults().integerForKey(kBitDepthKey), 16));
    setIndexOfSelectedNumberOfChannels(indexIn(possibleNumberOfChannels(), defaults().integerForKey(kChannelsKey), 1));
}

QString OTDialogueRecordingManager::currentRecordingOutputFormat() const
{
    // Read from the defaults and not from m_formatIndex, so the answer also holds before a session
    // has loaded the options.
    const QString stored = defaults().stringForKey(kOutputFormatKey);
    return possibleOutputFormats().contains(stored) ? stored : kLosslessAiff;
}

QString OTDialogueRecordingManager::currentRecordingOutputFileExtension() const
{
    const QString format = currentRecordingOutputFormat();
    if (format == kLosslessAiff)
        return QStringLiteral("aiff");
    if (format == QLatin1String("wav"))
        return QStringLiteral("wav");
    return QStringLiteral("m4a");
}

int OTDialogueRecordingManager::currentSamplingRate() const
{
    const qint64 rate = defaults().integerForKey(kSamplingRateKey);
    // Accepts rates outside possibleSamplingRates too: 88200 is returned as it is, while 0 and
    // 500000 give 44100.
    return rate > 0 && rate <= 384000 ? int(rate) : 44100;
}

int OTDialogueRecordingManager::currentNumberOfChannels() const
{
    const qint64 channels = defaults().integerForKey(kChannelsKey);
    return channels >= 1 && channels <= 2 ? int(channels) : 1;
}

OTTakeCodecSettings OTDialogueRecordingManager::currentCodecSettings() const
{
    OTTakeCodecSettings settings{containerOf(currentRecordingOutputFormat()), currentSamplingRate(),
                                 currentNumberOfChannels()};
    qCInfo(lcRecording) << "Codec settings:" << currentRecordingOutputFormat() << settings.sampleRate
                        << settings.channels;
    return settings;
}

// ------------------------------------------------------------------------------------ takes

QString OTDialogueRecordingManager::takeFileName(const QString& baseName, const QDateTime& time, const QString& suffix)
{
    // Any folder in baseName is dropped, and only the last dot starts the extension:
    // "intro.v2.wav" with the suffix "alt" becomes "intro.v2_", the time stamp, then "_alt.wav".
    const QFileInfo base(baseName);
    const QString stem = base.completeBaseName();
    const QString stamp = time.toString(ZNDialogueRecordingFilenameResolver::takeStampFormat());
    const QString extension = base.suffix().isEmpty() ? QString() : QLatin1Char('.') + base.suffix();
    // Both values go into one arg call, so a stem that itself contains "%2" is not filled in a
    // second time. A suffix of blanks counts as none.
    if (suffix.trimmed().isEmpty())
        return QStringLiteral("%1_%2").arg(stem, stamp) + extension;
    return QStringLiteral("%1_%2_%3").arg(stem, stamp, suffix) + extension;
}

QString OTDialogueRecordingManager::nextTakeFullFilepath(const QString& baseName) const
{
    return nextTakeFullFilepath(baseName, QString());
}

QString OTDialogueRecordingManager::nextTakeFullFilepath(const QString& baseName, const QString& suffix) const
{
    const QString folder = ZNDialogueRecordingFilenameResolver::expandedTilde(m_workingDirectory);
    // Two takes within one second would share a name: the later one takes the next free second.
    return OTTakeRecorder::freePathFor(QDir(folder).filePath(takeFileName(baseName, m_env.now(), suffix)));
}

void OTDialogueRecordingManager::startRecording(const QString& path, std::optional<OTTakeCodecSettings> settings,
                                                double startDelay, double maxDuration, Completion completion)
{
    // Turns the delay into a host clock time in nanoseconds: 1.5 seconds adds 1500000000 to the
    // present reading. A negative delay means now.
    startRecordingAt(path, std::move(settings), m_env.hostClock() + std::llround(std::max(0.0, startDelay) * 1e9),
                     maxDuration, std::move(completion));
}

void OTDialogueRecordingManager::startRecordingAt(const QString& path, std::optional<OTTakeCodecSettings> settings,
                                                  std::int64_t start, double maxDuration, Completion completion)
{
    // The previous take is completed first, with its own completion, before m_completion is
    // replaced below.
    stopRecording();
    setRecording(true);
    // Calls the completion before startRecordingAt returns. It can be used only until the
    // completion is moved into m_completion further down.
    auto refuse = [&](const ZNError& error) {
        setRecording(false);
        if (completion)
            completion(false, QString(), error);
    };
    const QString folder = ZNDialogueRecordingFilenameResolver::expandedTilde(m_workingDirectory);
    const QFileInfo parent(QFileInfo(folder).absolutePath());
    // A missing parent is accepted, since mkpath makes the whole chain. A parent that exists as a
    // plain file can never hold the folder.
    if (folder.isEmpty() || (parent.exists() && !parent.isDir()))
        return refuse(ZNError(QStringLiteral("NSCocoaErrorDomain"), 4,
                              tr("The recording folder %1 cannot be made.").arg(folder)));
    if (!QDir().mkpath(folder))
        return refuse(ZNError(QStringLiteral("NSCocoaErrorDomain"), 513,
                              tr("The recording folder %1 cannot be made.").arg(folder)));
    if (defaults().boolForKey(kUseDefaultFormatKey) || !settings) {
        settings = currentCodecSettings();
        // With the default format the take follows the capture already open, so the comparison
        // below finds no difference and the input is not reopened.
        if (const std::optional<AudioStreamFormat> format = captureFormat()) {
            settings->sampleRate = format->sampleRate;
            settings->channels = format->channelCount;
        }
    }
    // The capture runs at the take's rate and channels, so that nothing is converted on the way.
    if (const std::optional<AudioStreamFormat> format = captureFormat();
        m_running && format &&
        (format->sampleRate != settings->sampleRate || format->channelCount != settings->channels)) {
        stopInput();
        // If this fails m_input stays empty, and the checks below refuse the take.
        startInput(AudioStreamFormat{settings->sampleRate, settings->channels});
    }
    // Tested before the plain missing input, so that an outage of the sound server is reported as
    // such and not as a missing microphone.
    if (!m_input && !soundServerReachable())
        return refuse(SoundServerOutage::unreachable());
    if (!m_input)
        return refuse(
            ZNError(QStringLiteral("com.oltodigital.zarnel"), 99991, tr("No microphone is available to record from.")));

    // Only the file name of path is used: the take always goes into the working directory.
    const QString finalPath = QDir(folder).filePath(QFileInfo(path).fileName());
    // A working name that no take list or folder sync reads as a take, renamed when the take ends
    // (or, after a crash, when its folder is next used).
    const QString temporaryPath = ZNPartialTakeRecovery::workingPathFor(finalPath);
    AudioTakeWriter::Settings writerSettings{temporaryPath, settings->container, settings->sampleRate,
                                             settings->channels};
    Expected<std::unique_ptr<AudioTakeWriter>> writer = AudioTakeWriter::open(writerSettings);
    if (!writer) {
        // Clears away whatever the failed open may have created under the working name.
        QFile::remove(temporaryPath);
        qCWarning(lcRecording) << "Failed!" << writer.error().message;
        if (writer.error().code == int(MediaErrorCode::UnsupportedSettings))
            return refuse(ZNError(QStringLiteral("com.oltodigital.zarnel"), 90900, tr("Invalid audio file format")));
        return refuse(writer.error());
    }
    m_progress = 0.0;
    m_recordingDuration = maxDuration > 0.0 ? maxDuration : 0.0;
    m_recordingFilePath = finalPath;
    m_completion = std::move(completion);
    m_prepareRecording = true;
    // The limit is counted in frames: 2.5 seconds at 48000 are 120000. Zero stands for no limit.
    const std::int64_t maxFrames = maxDuration > 0.0 ? std::llround(maxDuration * settings->sampleRate) : 0;
    // The serial tags this take. takeEnded ignores an end with another tag, and the timer in
    // finishRecording uses it to recognise its take.
    m_recorder->arm(std::move(*writer), finalPath, start, maxFrames, ++m_takeSerial);
    m_stallWatch.start();
    // setRecording has already signalled once, but m_prepareRecording has changed since.
    emit recordingChanged();
}

void OTDialogueRecordingManager::stopRecording()
{
    m_stallWatch.stop();
    m_recorder->stop(); // a take being written reports its end, which completes it
    // On the main thread takeEnded has usually cleared both flags by now. They are still set when
    // the recorder had no take to report.
    if (m_recording || m_prepareRecording) {
        m_prepareRecording = false;
        setRecording(false);
    }
}

void OTDialogueRecordingManager::moveTakeStart(std::int64_t startHostTime)
{
    if (m_recording && m_recorder)
        m_recorder->moveStart(startHostTime);
}

// Lets the take run to a chosen end instead of cutting it at once. With a length that end is
// counted in frames, so 3.2 seconds at 44100 are 141120. Without one, or without an input, it is
// the present host time.
void OTDialogueRecordingManager::finishRecording(std::optional<double> length)
{
    const std::optional<AudioStreamFormat> format = captureFormat();
    const bool goesOn = length && format ? m_recorder->finishAfter(std::llround(*length * format->sampleRate))
                                         : m_recorder->finishAt(m_env.hostClock());
    if (!goesOn) {
        stopRecording();
        return;
    }
    // The end is reached only if sound keeps arriving, so a timer stops the take after a while.
    // The serial moves on when a take ends, which keeps a late timer from stopping the next one.
    const std::uint64_t take = m_takeSerial;
    QTimer::singleShot(kFinishPatienceMs, this, [this, take] {
        if (m_takeSerial == take)
            stopRecording();
    });
}

void OTDialogueRecordingManager::takeEnded(const OTTakeEnd& end)
{
    if (end.tag != m_takeSerial)
        return; // a take nobody waits for any more
    // A second report for the same take no longer matches. Example: a take armed with tag 1 leaves
    // the serial at 2, and the next one is armed with 3.
    ++m_takeSerial;
    m_stallWatch.stop();
    qCInfo(lcRecording) << "Take ended" << end.success << end.path << end.error.message << end.stalled;
    m_prepareRecording = false;
    if (end.success)
        m_progress = 1.0;
    m_recordedDuration = end.seconds;
    m_recordedWithLoss = end.captureBroke;
    if (end.captureBroke)
        qCWarning(lcRecording) << "The capture lost sound during the take" << end.path;
    // Done before the completion runs, so that the completion finds the manager idle and may start
    // the next take.
    setRecording(false);
    Completion completion = std::move(m_completion);
    // Emptied before the call, because a completion that starts another take stores a new one
    // here. A moved-from function is not guaranteed to be empty.
    m_completion = nullptr;
    ZNError error = end.error;
    if (end.stalled) {
        const std::optional<OTCaptureDevice> device = currentlySelectedCaptureDevice();
        const QString from = device ? device->localizedName : tr("the microphone");
        const double limit = end.stallLimitSeconds;
        // An empty path means no file was kept, which decides between the two messages. The kept
        // length is shown with one decimal, so 12.34 reads as 12.3.
        error = ZNError(QStringLiteral("com.oltodigital.zarnel"), kSoundStoppedArrivingCode,
                        end.path.isEmpty()
                            ? tr("No sound arrived from %1 for more than %2 seconds: the sound server or the device "
                                 "stopped answering. Nothing of the take was recorded.")
                                  .arg(from)
                                  .arg(limit)
                            : tr("No sound arrived from %1 for more than %2 seconds: the sound server or the device "
                                 "stopped answering. The take keeps the %3 seconds recorded before.")
                                  .arg(from)
                                  .arg(limit)
                                  .arg(end.seconds, 0, 'f', 1));
    }
    // The completion is not called in this case, so a caller must not rely on it alone to learn
    // that recording is over. recordingChanged has already been emitted.
    if (!end.success && end.path.isEmpty() && error.isNull())
        return; // recorded nothing: as if stopped before it began
    if (completion)
        completion(end.success, end.path, error);
}

bool OTDialogueRecordingManager::isSoundStoppedArriving(const ZNError& error)
{
    // Both parts are compared, because another domain may use the same number.
    return error.domain == QLatin1String("com.oltodigital.zarnel") && error.code == kSoundStoppedArrivingCode;
}

void OTDialogueRecordingManager::setRecording(bool recording)
{
    if (m_recording == recording)
        return;
    m_recording = recording;
    emit recordingChanged();
}

// ------------------------------------------------------------------------------------ levels

void OTDialogueRecordingManager::addAudioLevelPreviewer(OTDialogueRecordingAudioLevelPreview* previewer)
{
    // Null is ignored, and so is a second registration, which would update the view twice per
    // report. The pointer is not owned: a previewer has to be removed before it is destroyed.
    if (previewer && std::find(m_previewers.begin(), m_previewers.end(), previewer) == m_previewers.end())
        m_previewers.push_back(previewer);
}

void OTDialogueRecordingManager::removeAudioLevelPreviewer(OTDialogueRecordingAudioLevelPreview* previewer)
{
    std::erase(m_previewers, previewer);
}

void OTDialogueRecordingManager::deliverLevels(const OTAudioCaptureConnection& levels, double progress)
{
    // Levels posted before the input closed can still arrive afterwards and would redraw previews
    // that have been reset.
    if (!m_input)
        return;
    // Progress is a share of the maximum length, so a take without a limit stays at 0 until it
    // ends.
    if (m_recording && m_recordingDuration > 0.0)
        m_progress = progress;
    // Walks a copy, because a previewer that adds or removes one during its update would
    // invalidate an iteration over the member.
    const std::vector<OTDialogueRecordingAudioLevelPreview*> previewers = m_previewers;
    for (OTDialogueRecordingAudioLevelPreview* previewer : previewers)
        previewer->updatePreviewWithConnection(&levels, m_progress);
}

void OTDialogueRecordingManager::resetPreviewers()
{
    const std::vector<OTDialogueRecordingAudioLevelPreview*> previewers = m_previewers;
    // A null connection tells the previewer that there are no levels to show.
    for (OTDialogueRecordingAudioLevelPreview* previewer : previewers)
        previewer->updatePreviewWithConnection(nullptr, 0.0);
}

} // namespace zn
