#pragma once

// An engine on a fake microphone and takes read back, for the recording tests.

#include "DialogueRecording/OTDialogueRecordingManager.h"
#include "Platform/UserDefaults.h"
#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <optional>

namespace zn::test {

// The engine's factory defaults, as the application registers them.
inline void registerRecordingDefaults(UserDefaults& defaults)
{
    defaults.registerDefaults(
        {{QStringLiteral("ot_rec_pref_output_format"), QStringLiteral("m4a")},
         {QStringLiteral("ot_rec_pref_sampling_rate"), 44100},
         {QStringLiteral("ot_rec_pref_bit_depth"), 0},
         {QStringLiteral("ot_rec_pref_num_channels"), 1},
         {QStringLiteral("ot_rec_pref_last_selected_capture_volume"), 1.0},
         {QStringLiteral("ot_rec_pref_last_selected_preview_volume"), 1.0},
         {QStringLiteral("zn_local_rec_working_dir_type"), 1001},
         {QStringLiteral("zn_local_rec_working_dir_root"), QStringLiteral("~/Document/Zarnel/Recordings")},
         {QStringLiteral("zn_local_rec_preroll"), 3000.0},
         {QStringLiteral("zn_local_rec_postroll"), 3000.0}});
}

// An engine whose microphone is a FakeAudioInput and whose clocks stand still until moved.
struct FakeMicrophoneEngine {
    explicit FakeMicrophoneEngine(FakeAudioInput::Signal signal = {})
        : defaults(dir.filePath(QStringLiteral("defaults.ini"))), m_signal(std::move(signal))
    {
        registerRecordingDefaults(defaults);
        OTDialogueRecordingManager::Environment env;
        env.inputs = [this] { return microphones; };
        env.makeInput = [this](const QByteArray& id) -> std::unique_ptr<AudioInput> {
            auto input = std::make_unique<FakeAudioInput>(m_signal, id);
            input->setStartHostTime(hostTime);
            microphone = input.get();
            return input;
        };
        env.outputs = [] { return std::vector<AudioOutputDevice>{}; };
        env.hostClock = [this] { return hostTime; };
        env.now = [this] { return now; };
        env.watchSystemDevices = false;
        env.defaults = &defaults;
        engine = std::make_unique<OTDialogueRecordingManager>(std::move(env));
        engine->setWorkingDirectoryPath(dir.filePath(QStringLiteral("Takes")));
    }

    // Hands the microphone's next seconds to the engine in blocks, then runs what they posted.
    void hear(double seconds, qsizetype block = 256)
    {
        const auto frames = qsizetype(std::llround(seconds * microphone->format().sampleRate));
        for (qsizetype done = 0; done < frames; done += block)
            microphone->deliver(std::min(block, frames - done));
        drainEvents();
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    std::vector<AudioInputDevice> microphones{{"booth", QStringLiteral("Booth microphone"), true}};
    std::int64_t hostTime = 1'000'000'000'000;
    QDateTime now{QDate(2021, 3, 4), QTime(15, 5, 6)};
    FakeAudioInput* microphone = nullptr; // the engine's while its capture runs
    std::unique_ptr<OTDialogueRecordingManager> engine;

private:
    FakeAudioInput::Signal m_signal;
};

// How a take ended, once it has.
struct TakeResult {
    int calls = 0;
    bool success = false;
    QString path;
    ZNError error;
    OTDialogueRecordingManager::Completion completion()
    {
        return [this](bool ok, const QString& p, const ZNError& e) {
            ++calls;
            success = ok;
            path = p;
            error = e;
        };
    }
};

// The 16-bit samples of a RIFF/WAVE file's data chunk, as floats; none when it is not one.
inline std::optional<std::vector<float>> wavSamples(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (bytes.mid(at, 4) == "data") {
            std::vector<float> samples;
            const qsizetype end = std::min<qsizetype>(bytes.size(), at + 8 + qsizetype(size));
            for (qsizetype i = at + 8; i + 2 <= end; i += 2)
                samples.push_back(float(qFromLittleEndian<qint16>(bytes.constData() + i)) / 32768.0f);
            return samples;
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

// Any take's first channel decoded by ffmpeg as floats at its own rate.
inline std::optional<std::vector<float>> decodedSamples(const QString& path)
{
    const std::optional<QByteArray> pcm =
        runToolToPipe(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                                 path, QStringLiteral("-af"), QStringLiteral("pan=mono|c0=c0"),
                                                 QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-")});
    if (!pcm)
        return std::nullopt;
    std::vector<float> samples(size_t(pcm->size()) / sizeof(float));
    std::memcpy(samples.data(), pcm->constData(), samples.size() * sizeof(float));
    return samples;
}

} // namespace zn::test
