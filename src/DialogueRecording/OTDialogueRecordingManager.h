#pragma once

#include "DialogueRecording/OTTakeRecorder.h"
#include "Platform/Audio/AudioInput.h"
#include "Platform/Media/AudioTakeWriter.h"
#include "Playback/OTAudioOutputSelector.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace zn {

class AudioDeviceWatcher;
class UserDefaults;

inline constexpr const char* kOTDialogueRecordingDeviceDidChangeNotification = "dialogue_recording_device_changed";

// A level previewer: the window and the preferences pane. Main thread.
class OTDialogueRecordingAudioLevelPreview {
public:
    virtual ~OTDialogueRecordingAudioLevelPreview() = default;
    // connection: the channels' levels, or none to reset the display; progress: 0 to 1.
    virtual void updatePreviewWithConnection(const OTAudioCaptureConnection* connection, double progress) = 0;
};

// An audio capture device of the machine.
struct OTCaptureDevice {
    QByteArray uniqueID;
    QString localizedName;
    bool isDefault = false;
};

// The settings a take is written with.
struct OTTakeCodecSettings {
    AudioTakeWriter::Container container = AudioTakeWriter::Container::Aiff;
    int sampleRate = 44100;
    int channels = 1;
};

// The one capture engine of the process: the microphone, the device and format choices kept in
// the user defaults, and one take at a time written after a start delay. The capture and the
// take's writing run on the capture's own thread; levels arrive here at most 60 times a second
// and take completions on the main thread. Main thread.
class OTDialogueRecordingManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recording READ isRecording NOTIFY recordingChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
public:
    using Completion = std::function<void(bool success, const QString& path, const ZNError& error)>;
    struct Environment {
        std::function<std::vector<AudioInputDevice>()> inputs; // the system's when empty
        std::function<std::unique_ptr<AudioInput>(const QByteArray&)> makeInput; // the system's when empty
        std::function<std::vector<AudioOutputDevice>()> outputs; // the system's when empty
        std::function<std::unique_ptr<AudioOutput>(const QByteArray&)> makeOutput; // the system's when empty
        std::function<std::int64_t()> hostClock; // HostClock when empty
        std::function<QDateTime()> now; // appClock()'s local time when empty
        // Whether a sound server answers; when empty, the system's is asked when the inputs are
        // the system's, and fake inputs have one.
        std::function<bool()> soundServerReachable;
        bool watchSystemDevices = true;
        UserDefaults* defaults = nullptr; // the standard defaults when none
    };

    OTDialogueRecordingManager();
    explicit OTDialogueRecordingManager(Environment environment, QObject* parent = nullptr);
    ~OTDialogueRecordingManager() override;

    static OTDialogueRecordingManager& sharedRecordingManager();
    // Lets go of the shared engine and its devices (the application, at its end).
    static void releaseShared();

    // --- the session
    void startSession();
    void closeSession();
    // A user of the session is done with it: it closes unless a level previewer still watches it
    // (the preferences' Test Input, another project's Record window).
    void releaseSession();
    bool isRunning() const { return m_running; }
    bool isRecording() const { return m_recording; }
    bool prepareRecording() const { return m_prepareRecording; }
    void connectedDeviceDidChange();
    void reloadDevices();
    void reloadOutputDevices();

    // --- devices
    const std::vector<OTCaptureDevice>& audioCaptureDevices() const { return m_captureDevices; }
    std::uint64_t indexOfSelectedCaptureDevice() const { return m_captureIndex; }
    // The user's choice, kept for the next sessions.
    void setIndexOfSelectedCaptureDevice(std::uint64_t index);
    std::optional<OTCaptureDevice> currentlySelectedCaptureDevice() const;
    const std::vector<OTAudioOutputDevice>& audioOutputDevices() const { return m_outputDevices; }
    std::uint64_t indexOfSelectedOutputDevice() const { return m_outputIndex; }
    void setIndexOfSelectedOutputDevice(std::uint64_t index);
    bool previewOutputEnabled() const { return m_previewEnabled; }
    void setPreviewOutputEnabled(bool on);
    float audioCaptureVolume() const { return m_captureVolume; }
    void setAudioCaptureVolume(float volume);
    float audioPreviewOutputVolume() const { return m_previewVolume; }
    void setAudioPreviewOutputVolume(float volume);
    bool isMonitoring() const { return m_monitor != nullptr; }
    // Without a sound server nothing is captured: the window says so rather than "no input".
    bool soundServerReachable() const { return m_env.soundServerReachable(); }

    // --- formats
    static const QStringList& possibleOutputFormats();
    static const std::vector<int>& possibleSamplingRates();
    static const std::vector<int>& possibleBitDepth();
    static const std::vector<int>& possibleNumberOfChannels();
    int indexOfSelectedOutputFormat() const { return m_formatIndex; }
    int indexOfSelectedSamplingRate() const { return m_rateIndex; }
    int indexOfSelectedBitDepth() const { return m_depthIndex; }
    int indexOfSelectedNumberOfChannels() const { return m_channelsIndex; }
    void setIndexOfSelectedOutputFormat(int index);
    void setIndexOfSelectedSamplingRate(int index);
    void setIndexOfSelectedBitDepth(int index);
    void setIndexOfSelectedNumberOfChannels(int index);
    void loadOutputFormatOptions();
    QString currentRecordingOutputFormat() const;
    QString currentRecordingOutputFileExtension() const;
    int currentSamplingRate() const;
    int currentNumberOfChannels() const;
    OTTakeCodecSettings currentCodecSettings() const;
    // Our takes are written as 16-bit whatever the input gives: always safe.
    bool canSafelyRecord() const { return true; }

    // --- takes
    QString workingDirectoryPath() const { return m_workingDirectory; }
    void setWorkingDirectoryPath(const QString& path) { m_workingDirectory = path; }
    // The path of a new take in the working folder (see takeFileName); "~" expanded.
    QString nextTakeFullFilepath(const QString& baseName) const;
    QString nextTakeFullFilepath(const QString& baseName, const QString& suffix) const;
    // "L_fr.aiff" at 2021-03-04 15:05:06 → "L_fr_2021-03-04_15-05-06.aiff", with a non-blank
    // suffix "…_15-05-06_Veritone.aiff".
    static QString takeFileName(const QString& baseName, const QDateTime& time, const QString& suffix = {});
    // Writes the take heard from now + startDelay on, for at most maxDuration seconds (0: until
    // stopped). settings none: the capture's own rate and channels. The completion runs on the main
    // thread, once, unless the take recorded nothing: stopped before it started, or before it held
    // OTTakeRecorder::kShortestTakeSeconds. A take whose sound stopped arriving for a
    // while (kSoundStoppedArrivingCode) ends there, keeping what arrived before.
    void startRecording(const QString& path, std::optional<OTTakeCodecSettings> settings, double startDelay,
                        double maxDuration, Completion completion);
    // The same from a host time on (HostClock ns): one already past is taken from what the
    // capture keeps of the last seconds.
    void startRecordingAt(const QString& path, std::optional<OTTakeCodecSettings> settings, std::int64_t startHostTime,
                          double maxDuration, Completion completion);
    // The take being recorded starts from the frame heard at that host time instead (the film it
    // was recorded against started later than planned).
    void moveTakeStart(std::int64_t startHostTime);
    // Now on the clock takes are started by (HostClock ns).
    std::int64_t hostTime() const { return m_env.hostClock(); }
    void stopRecording();
    // Ends the take with what was heard up to now, or, given its length in seconds, with the
    // frame that far from its start: the capture hands the last of it over a moment later, and
    // the take completes once that is written (or, should the capture fall silent, after
    // kFinishPatienceMs with what it has).
    void finishRecording(std::optional<double> length = std::nullopt);
    static constexpr int kFinishPatienceMs = 1000;
    QString recordingFilePath() const { return m_recordingFilePath; }
    double recordingDuration() const { return m_recordingDuration; }
    double progress() const { return m_progress; }
    // Seconds of sound the last completed take holds.
    double recordedDuration() const { return m_recordedDuration; }
    // Whether the capture lost sound while the last completed take was written: the take's sound
    // after the loss is not where it was heard.
    bool recordedWithLoss() const { return m_recordedWithLoss; }
    // A take's sound stopped arriving (a held server or device): see startRecording.
    static constexpr int kSoundStoppedArrivingCode = 99997;
    static bool isSoundStoppedArriving(const ZNError& error);

    // --- level previewers (not owned; they remove themselves before they go)
    void addAudioLevelPreviewer(OTDialogueRecordingAudioLevelPreview* previewer);
    void removeAudioLevelPreviewer(OTDialogueRecordingAudioLevelPreview* previewer);
    // The capture format in use; none while no input runs.
    std::optional<AudioStreamFormat> captureFormat() const;

signals:
    void recordingChanged();
    void runningChanged();
    void devicesChanged();
    void optionsChanged();
    // A failure of the microphone the user should hear of: opening it, or (lost) its loss; the
    // loss of the sound server only when no one told it yet.
    void microphoneFailed(const ZNError& error, bool lost);

private:
    // Only a device the user chose is kept: one taken for want of a choice (the system's default)
    // would have become a choice, and a later default been passed over for it.
    void useCaptureDevice(std::uint64_t index, bool chosen);
    class Monitor;
    void setRecording(bool recording);
    // At the format given, else at the chosen rate and channels.
    void startInput(std::optional<AudioStreamFormat> format = std::nullopt);
    void stopInput();
    void restartInputIfIdle();
    void inputFailed(const ZNError& error);
    void tellMicrophoneFailure(const ZNError& error, bool lost);
    void deliverLevels(const OTAudioCaptureConnection& levels, double progress);
    void takeEnded(const OTTakeEnd& end);
    void updateOutputDevice();
    void resetPreviewers();
    UserDefaults& defaults() const;

    Environment m_env;
    std::unique_ptr<AudioDeviceWatcher> m_watcher;
    std::unique_ptr<OTTakeRecorder> m_recorder;
    std::unique_ptr<AudioInput> m_input;
    std::unique_ptr<Monitor> m_monitor;
    std::mutex m_monitorMutex; // guards m_monitorShared, which the capture thread reads
    Monitor* m_monitorShared = nullptr; // m_monitor while it runs
    std::atomic<float> m_captureVolumeShared{1.0f}; // m_captureVolume, for the capture thread
    AudioStreamFormat m_inputFormat; // the running input's
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<OTCaptureDevice> m_captureDevices;
    std::vector<OTAudioOutputDevice> m_outputDevices;
    std::uint64_t m_captureIndex = 0;
    std::uint64_t m_outputIndex = OTAudioOutputSelector::NSNotFound;
    bool m_running = false;
    bool m_recording = false;
    bool m_prepareRecording = false;
    bool m_previewEnabled = false;
    float m_captureVolume = 1.0f;
    float m_previewVolume = 1.0f;
    int m_formatIndex = 1;
    int m_rateIndex = 6;
    int m_depthIndex = 1;
    int m_channelsIndex = 0;
    QString m_workingDirectory;
    QString m_recordingFilePath;
    double m_recordingDuration = 0.0;
    double m_progress = 0.0;
    double m_recordedDuration = 0.0;
    bool m_recordedWithLoss = false;
    Completion m_completion;
    QTimer m_stallWatch; // while a take is armed or written: whether its sound still arrives
    std::uint64_t m_takeSerial = 0; // tells a late report of an earlier take from the current one's
    std::vector<OTDialogueRecordingAudioLevelPreview*> m_previewers;
};

} // namespace zn
