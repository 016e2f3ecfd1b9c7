#include "Common/Waveform/NNWaveFormHelper.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Drawing a window of a two-hour waveform: the cost follows the dirty width, not the buffer.
void BM_DrawTwoHourWaveform(benchmark::State& state)
{
    static const QByteArray samples = [] {
        QByteArray bytes(7200 * 8000, Qt::Uninitialized);
        std::mt19937 rng(7);
        for (char& c : bytes)
            c = static_cast<char>(static_cast<int>(rng() % 200) - 100);
        return bytes;
    }();
    const int width = static_cast<int>(state.range(0));
    QImage image(width * 2, 200, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    QPainter painter(&image);
    // The view shows the whole buffer across 100,000 points; the dirty part is `width` wide.
    const QRectF bounds(0, 0, 100000, 100);
    const QRectF dirty(40000, 0, width, 100);
    painter.translate(-dirty.left(), 0);
    for (auto _ : state)
        zn::NNWaveFormDataDrawInRect(&painter, samples, 2, 2.0, 1.0, dirty, bounds);
    state.SetItemsProcessed(state.iterations() * width * 2);
}
BENCHMARK(BM_DrawTwoHourWaveform)->Arg(200)->Arg(800)->Arg(1600)->Unit(benchmark::kMicrosecond);

} // namespace
