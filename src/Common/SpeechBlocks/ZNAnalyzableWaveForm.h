#pragma once

#include "Common/SpeechBlocks/ZNWaveFormAudioBlockDescription.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace zn {

// Posted, with the waveform entity as sender, after its stored speech blocks were replaced.
inline constexpr const char* kZNWaveFormAudioBlockDidChangeNotification = "kZNWaveFormAudioBlockDidChangeNotification";

// What an analyser needs of the waveform entity it analyses and writes its blocks back to. The
// waveform data entity implements it; analyses over an entity run on its context's thread.
class ZNAnalyzableWaveForm {
public:
    virtual ~ZNAnalyzableWaveForm() = default;

    // The stored samples: signed 8-bit, mono.
    virtual QByteArray waveFormData() const = 0;
    // Replaces the stored speech blocks with these (start, end and peak of each) without leaving
    // an undo step, then posts kZNWaveFormAudioBlockDidChangeNotification with the entity.
    virtual void storeAudioBlocks(const std::vector<ZNWaveFormAudioBlockDescription>& blocks) = 0;
    // How the entity names itself in log lines.
    virtual QString debugDescription() const { return QStringLiteral("waveform"); }
};

} // namespace zn
