/*
 * Finds loud stretches in an entity's samples by stepping through fixed windows and counting loud
 * and quiet ones in a row. A factory sets the input and parameters, then analyze() collects blocks
 * in a local list and publishes them at the end. A window that raises one counter clears the
 * other.
 */
#include "Common/SpeechBlocks/ZNWaveFormSimpleAnalyzer.h"

#include "Common/CommonLog.h"
#include "Common/Waveform/NNWaveFormHelper.h"

#include <algorithm>

namespace zn {

namespace {
}

std::unique_ptr<ZNWaveFormSimpleAnalyzer> ZNWaveFormSimpleAnalyzer::analyzerWithWaveForm(ZNAnalyzableWaveForm* waveForm)
{
    auto analyzer = std::make_unique<ZNWaveFormSimpleAnalyzer>();
    analyzer->setWaveForm(waveForm);
    analyzer->applyFactoryParameters();
    return analyzer;
}

std::unique_ptr<ZNWaveFormSimpleAnalyzer> ZNWaveFormSimpleAnalyzer::analyzerWithData(QByteArray data)
{
    auto analyzer = std::make_unique<ZNWaveFormSimpleAnalyzer>();
    analyzer->setWaveFormData(std::move(data));
    analyzer->applyFactoryParameters();
    return analyzer;
}

Expected<ZNWaveFormAnalyzer::Blocks> ZNWaveFormSimpleAnalyzer::analyze()
{
    if (!waveForm())
        return unexpected(error(ZNSpeechBlocksError::NoInput, QStringLiteral("There is no waveform to analyse.")));
    const QByteArray data = waveForm()->waveFormData();
    if (data.isEmpty())
        return unexpected(error(ZNSpeechBlocksError::EmptyInput, QStringLiteral("The waveform holds no samples.")));

    qCInfo(lcCommon).noquote() << QStringLiteral("== Begin Wave Form with WF: %1").arg(waveForm()->debugDescription());
    qCInfo(lcCommon).noquote() << QString::asprintf("== Duration %f", double(data.size()) / 8000.0);

    const int level = static_cast<int>(threshold());
    // A run length of 0 would equal the cleared loud counter and open a block on a quiet window.
    const int runLength = std::max(1, static_cast<int>(tolerance()));
    const qint64 n = data.size();
    Blocks blocks;
    std::optional<ZNWaveFormAudioBlockDescription> open;
    int loudRun = 0;
    int quietRun = 0;
    for (qint64 offset = 0; offset <= n; offset += kWindowLength) {
        qint8 min = 0;
        const bool loud = NNWaveformDataGetMaxInRangeWithMin8Bit(data, quint64(offset), kWindowLength, &min) > level;
        loudRun = loud ? loudRun + 1 : 0;
        quietRun = loud ? 0 : quietRun + 1;
        // The run's first window is where the block starts or ends.
        const qint64 runStart = offset - qint64(runLength - 1) * kWindowLength;
        // With a tolerance of 3, loud windows at 1600, 2000 and 2400 open the block at sample
        // 1600, which is 0.2 s at 8000 per second.
        if (!open && loudRun == runLength) {
            open.emplace();
            open->start = timeWithInterval(quint64(runStart));
            open->samplingRate = samplingRate();
        } else if (open && quietRun == runLength) {
            // Shorter pauses stay inside the block: with a tolerance of 3, two quiet windows do
            // not split it.
            open->end = timeWithInterval(quint64(runStart));
            blocks.push_back(std::move(*open));
            open.reset();
        }
    }
    // Sound that lasts to the end of the data never meets a full quiet run, so its block ends at
    // the last sample.
    if (open) {
        open->end = timeWithInterval(quint64(n));
        blocks.push_back(std::move(*open));
    }
    // The list must be replaced first, because storeAudioBlocks() sends m_audioBlocks.
    m_audioBlocks = std::move(blocks);
    storeAudioBlocks();
    return m_audioBlocks;
}

} // namespace zn
