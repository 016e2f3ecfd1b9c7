#include "Common/Tone/CountdownBeeps.h"

#include <algorithm>

namespace zn {

std::vector<ToneWindow> CountdownBeeps::windows(std::vector<double> lineStarts,
                                                const std::function<std::int64_t(double)>& hostTimeOf, double playsFrom,
                                                std::int64_t notBefore) const
{
    std::vector<ToneWindow> result;
    // A pre-roll of no length has no thirds to beep in.
    if (!(preroll > 0) || !(duration > 0))
        return result;
    std::sort(lineStarts.begin(), lineStarts.end());
    lineStarts.erase(std::unique(lineStarts.begin(), lineStarts.end()), lineStarts.end());
    const double step = preroll / 3.0;
    for (size_t i = 0; i < lineStarts.size(); ++i) {
        const double start = lineStarts[i];
        const double cut = latestLineWins && i + 1 < lineStarts.size() ? lineStarts[i + 1] - preroll : start;
        for (int third = 0; third < 3; ++third) {
            const double due = start - preroll + third * step;
            const double to = std::min({due + duration, due + step, cut});
            // A transport started after a beep's time never plays it: it must not sound before
            // the picture moves, and one it starts inside sounds for the rest of its time.
            const double from = std::max(due, playsFrom);
            if (!(to > from))
                continue;
            const ToneWindow window{hostTimeOf(from), hostTimeOf(to)};
            if (window.to > notBefore)
                result.push_back(window);
        }
    }
    std::sort(result.begin(), result.end(), [](const ToneWindow& a, const ToneWindow& b) { return a.from < b.from; });
    if (result.size() > size_t(ToneRenderer::kMaxWindows))
        result.resize(size_t(ToneRenderer::kMaxWindows));
    return result;
}

} // namespace zn
