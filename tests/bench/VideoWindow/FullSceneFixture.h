/*
 * Builds the input for a scene renderer that has every overlay switched on: appearance settings, a
 * countdown renderer that needs no sound device, and a timing snapshot with its text. The snapshot
 * leans on the caller's text manager: the words' items are gathered first, the manager takes the
 * whole list, and only then does each word get its item for drawing. Lines are filed into time
 * blocks, and the waveform is added last. All content is computed from constants and the font
 * size, so runs stay comparable.
 */
#pragma once

// What the OpenGL scene benchmarks draw at 1920 x 1080: three bands of about 40 words in view,
// every cue and both strips, over settings that show them all.

#include "Common/Tone/ToneTimers.h"
#include "Common/Tone/ZNToneGenerator.h"
#include "Platform/Audio/AudioOutput.h"
#include "Platform/UserDefaults.h"
#include "VideoWindow/GLRenderers/ZNAudioCountdownRenderer.h"
#include "VideoWindow/OpenGL/NNGLTextTextureBin.h"
#include "VideoWindow/OpenGL/NNTextBinManager.h"
#include "VideoWindow/OpenGL/ZNOverlayOptimisedLine.h"
#include "VideoWindow/OpenGL/ZNSyncTimingSnapshot.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zn::bench {

inline std::shared_ptr<ZNVideoOverlayAppearance> fullSceneSettings(UserDefaults& defaults)
{
    // This goes into the standard store, not the one passed in, and before the settings object is
    // built.
    UserDefaults::standard().registerDefaults({{QStringLiteral("zn_waveform_scale"), 1.0}});
    auto settings = std::make_shared<ZNVideoOverlayAppearance>(defaults);
    auto& s = *settings;
    s.videoScaleMult = 1;
    s.rythmobandShown = true;
    s.rythmobandAlpha = 0.8;
    s.rythmobandBaseTextColor = QColor(255, 255, 255);
    s.rythmobandCurrentTextColor = QColor(255, 220, 0);
    s.rythmobandHeight = 0.08;
    s.rythmobandAltitudeAutoAdjustmentEnabled = true;
    s.triggerPosition = 0.25;
    s.triggerWidth = 4;
    s.triggerColor = QColor(255, 0, 0);
    s.timecodeShown = true;
    s.timecodeFontRelativeSize = 1;
    s.timecodeAlpha = 1;
    s.linePreviewShown = true;
    s.linePreviewWidth = 0.6;
    s.linePreviewPrerollTime = 5;
    s.linePreviewMinFontSize = 10;
    s.linePreviewMaxFontSize = 40;
    s.linePreviewAlpha = 0.9;
    s.linePreviewIncludingCharacterName = true;
    s.linePreviewIncludingScriptText = true;
    s.streamerShown = true;
    s.stramerMode = 2;
    s.streamerWidth = 16;
    s.streamerHeight = 0.1;
    s.streamerDuration = 3;
    s.countdownBeepEnabled = true;
    s.countdownVisuallyShown = true;
    s.countdownPreroll = 3;
    s.countdownDuration = 0.25;
    s.dynamicComponenetsShown = true;
    s.rulerShown = true;
    s.rulerHeight = 0.05;
    s.rulerAltitude = 0.05;
    s.rulerAlpha = 1;
    s.waveformShown = true;
    s.waveformHeight = 0.1;
    s.waveformAltitude = 0.12;
    s.waveformAlpha = 1;
    s.waveformColor = QColor(120, 220, 255);
    s.watermarkShown = true;
    s.watermarkText = QStringLiteral("DRAFT");
    s.watermarkSize = 0.1;
    s.watermarkLatitude = 0.5;
    s.watermarkAltitude = 0.5;
    s.watermarkAlpha = 0.5;
    s.shouldUpdateWatermark = true;
    return settings;
}

// Beeps into the null output: there is no sound card here.
inline std::unique_ptr<ZNAudioCountdownRenderer> silentAudioCountdownRenderer()
{
    return std::make_unique<ZNAudioCountdownRenderer>([] {
        // Each call of the outer factory gives a new generator with its own timers object; the
        // output is left to the inner factory.
        return std::make_unique<ZNToneGenerator>([] { return std::make_unique<NullAudioOutput>(); },
                                                 std::make_shared<MainLoopToneTimers>());
    });
}

// Three characters, a line each every 4 s, 40 words in the 4-second window at any time, and a
// waveform for the strips.
inline std::shared_ptr<ZNSyncTimingSnapshot> fullSceneBand(NNTextBinManager& manager, double fontSize = 40)
{
    // Set before any item is requested or packed, so that the manager's bins are OpenGL texture
    // bins.
    manager.setTextBinMaker([](QSizeF size, double scale, std::uint64_t bpp) {
        return std::make_shared<NNGLTextTextureBin>(size, scale, bpp);
    });
    ZNTextAttributes a;
    a.font = ZNTextFont{QString(), fontSize, true, false};
    a.foregroundColour = QColor(Qt::white);
    auto snapshot = std::make_shared<ZNSyncTimingSnapshot>();
    std::vector<NNTextBinManager::ItemPtr> items;
    std::vector<std::shared_ptr<ZNOverlayOptimisedLine>> lines;
    for (int c = 0; c < 3; ++c) {
        // 150 lines per character, 450 in all; the last starts at 596 + 2 = 598 s and ends at
        // 601.6 s.
        for (double start = 0; start < 600; start += 4) {
            auto line = std::make_shared<ZNOverlayOptimisedLine>();
            line->startTime = start + c;
            line->endTime = start + c + 3.6;
            line->bandColour = QColor::fromHsv(c * 120, 200, 200);
            line->characterUUID = QStringLiteral("c%1").arg(c);
            line->characterIndex = c;
            line->altitude = 0.3;
            line->height = 0.08;
            line->lineText = QStringLiteral("Words of the line");
            // The character number keeps this unique, since all three share the same starts: c = 1
            // at 8 s gives l1-8.
            line->lineUUID = QStringLiteral("l%1-%2").arg(c).arg(start);
            std::vector<ZNOverlayOptimisedWord> words;
            for (int w = 0; w < 13; ++w) {
                ZNOverlayOptimisedWord word;
                // The thirteenth word starts 12 * 0.27 = 3.24 s into the line and ends at 3.49 s,
                // inside its 3.6 s.
                word.startTime = line->startTime + w * 0.27;
                word.endTime = word.startTime + 0.25;
                // The text depends on w alone, so all lines share 13 strings, w0 to w12; a new
                // font size changes every one of them.
                word.attributedString = ZNStyledText(QStringLiteral("w%1").arg(w), a);
                items.push_back(manager.textItemWithAttributedString(*word.attributedString, QSizeF(2048, 2048)));
                words.push_back(word);
            }
            line->setWords(std::move(words));
            lines.push_back(line);
        }
    }
    manager.setTextItem(items);
    for (const auto& line : lines) {
        // Asks with the same string and size limit as in the first pass, now that the manager has
        // the full list. The cast is needed because the loop sees the words as const.
        for (const auto& w : line->words())
            const_cast<ZNOverlayOptimisedWord&>(w).textItemForDrawing =
                manager.textItemWithAttributedString(*w.attributedString, QSizeF(2048, 2048));
        snapshot->blocks[ZNSyncTimingSnapshot::blockKeyForTime(line->startTime)].push_back(line);
    }
    // Lines were filed one character after another, not by time: a block covering 0 to 6 s would
    // get starts 0, 4, 1, 5, 2, 6 and leave as 0, 1, 2, 4, 5, 6.
    for (auto& [key, blockLines] : snapshot->blocks)
        std::stable_sort(blockLines.begin(), blockLines.end(),
                         [](const auto& x, const auto& y) { return x->startTime < y->startTime; });
    QByteArray samples(700 * 8000, 0);
    // The product stays within -100 to 100, so it fits a signed byte. The slow sine swells about
    // every 10,500 samples, or 1.3 s, so a 4-second window shows loud and quiet parts.
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = char(qint8(100 * std::sin(i * 0.2) * std::sin(i * 0.0003)));
    snapshot->selectedWaveformData.waveformData = samples;
    // Must match the buffer: 700 s at 8000 one-byte samples a second, which outlasts the last
    // line.
    snapshot->selectedWaveformData.duration = 700;
    return snapshot;
}

} // namespace zn::bench
