#include "SubtitleFormats/SubtitleImport/ZNTTMLTimeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zn {

namespace {

constexpr double kForever = std::numeric_limits<double>::infinity();

struct Interval {
    double begin = 0.0;
    double end = kForever;
};

class Resolver {
public:
    Resolver(const ZNTTMLDocument& document, const ZNTTMLTimeline::Reader& seconds,
             std::vector<ZNTTMLTimeline::Scene>& scenes)
        : m_document(document), m_seconds(seconds), m_scenes(scenes), m_labels(document.timesAreLabels())
    {
    }

    void resolveBody() { resolve(m_document.bodyTiming, 0.0, kForever, {}, false, true); }

private:
    // The element's active interval, its times counted from syncBase and cut at parentEnd.
    // `unreadable` holds what its ancestors' times could not be read; `lost` says a begin among
    // them is unknown, so that no time below it is known either. The body's children are the
    // document's divs, each a scene.
    Interval resolve(const ZNTTMLTimedElement& e, double syncBase, double parentEnd, QStringList unreadable, bool lost,
                     bool isBody = false)
    {
        const bool isParagraph = e.paragraph >= 0;
        const QStringList inherited = unreadable;
        const QString prefix = isParagraph ? QString() : e.name + u' ';
        auto read = [&](const std::optional<QString>& text, const char* name) -> std::optional<double> {
            if (!text)
                return std::nullopt;
            std::optional<double> value = m_seconds(*text);
            if (value && !std::isfinite(*value))
                value.reset();
            if (!value)
                unreadable << QStringLiteral("%1%2=\"%3\"").arg(prefix, QLatin1String(name), *text);
            return value;
        };
        const std::optional<double> offset = read(e.begin, "begin");
        lost = lost || (e.begin && !offset);
        // Labels name their own time; an element without a begin starts with its parent.
        const double base = m_labels ? 0.0 : syncBase;
        Interval self;
        self.begin = offset ? base + *offset : syncBase;
        double explicitEnd = kForever;
        if (const std::optional<double> end = read(e.end, "end"))
            explicitEnd = base + *end;
        if (const std::optional<double> dur = read(e.dur, "dur"))
            explicitEnd = std::min(explicitEnd, self.begin + *dur);
        const bool timed = std::isfinite(explicitEnd);
        const double bound = std::min(parentEnd, explicitEnd);

        double childBase = self.begin;
        double firstChild = kForever;
        double lastEnd = -kForever;
        const std::size_t count = isBody ? m_document.divs.size() : e.children.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (isBody)
                m_scene = &m_scenes[i];
            const ZNTTMLTimedElement& child = isBody ? m_document.divs[i].timing : e.children[i];
            const Interval c = resolve(child, childBase, bound, unreadable, lost);
            if (isBody && child.begin && !lost)
                sceneStart(i, child, c.begin);
            firstChild = std::min(firstChild, c.begin);
            lastEnd = e.sequential ? c.end : std::max(lastEnd, c.end);
            if (e.sequential)
                childBase = c.end;
        }
        self.end = (timed || count == 0 || e.untimedText) ? bound : std::min(bound, lastEnd);

        if (isParagraph) {
            ZNTTMLTimeline::Line& line = m_scene->lines[std::size_t(e.paragraph)];
            line.unreadable = inherited;
            // Its words are all in timed spans: it shows from the first of them.
            const bool bySpans = !e.untimedText && count > 0 && std::isfinite(firstChild);
            const double start = bySpans ? std::max(self.begin, firstChild) : self.begin;
            if (!lost)
                line.start = start;
            if (!lost && std::isfinite(self.end))
                line.end = std::max(start, self.end);
        }
        return self;
    }

    void sceneStart(std::size_t index, const ZNTTMLTimedElement& div, double begin)
    {
        if (m_seconds(*div.begin))
            m_scenes[index].start = begin;
    }

    const ZNTTMLDocument& m_document;
    const ZNTTMLTimeline::Reader& m_seconds;
    std::vector<ZNTTMLTimeline::Scene>& m_scenes;
    ZNTTMLTimeline::Scene* m_scene = nullptr;
    const bool m_labels;
};

// Zarnel's older layout: every p's times are the project's.
void readAbsolutely(const ZNTTMLDiv& div, const ZNTTMLTimeline::Reader& seconds, ZNTTMLTimeline::Scene& scene)
{
    if (div.begin && !div.begin->trimmed().isEmpty())
        scene.start = seconds(*div.begin);
    for (std::size_t i = 0; i < div.paragraphs.size(); ++i) {
        const ZNTTMLParagraph& p = div.paragraphs[i];
        ZNTTMLTimeline::Line& line = scene.lines[i];
        line.start = seconds(p.begin.value_or(QString()));
        line.end = seconds(p.end.value_or(QString()));
        // Timed by its duration instead, or as well: it ends at whichever end comes first.
        if (const std::optional<double> duration = seconds(p.dur.value_or(QString())); line.start && duration)
            line.end = line.end ? std::min(*line.end, *line.start + *duration) : *line.start + *duration;
    }
}

} // namespace

std::vector<ZNTTMLTimeline::Scene> ZNTTMLTimeline::scenes(const ZNTTMLDocument& document, const Reader& seconds)
{
    std::vector<Scene> scenes(document.divs.size());
    for (std::size_t i = 0; i < scenes.size(); ++i)
        scenes[i].lines.resize(document.divs[i].paragraphs.size());
    if (document.zarnelMark) {
        for (std::size_t i = 0; i < scenes.size(); ++i)
            readAbsolutely(document.divs[i], seconds, scenes[i]);
        return scenes;
    }
    Resolver(document, seconds, scenes).resolveBody();
    // A file of ours whose mark another tool dropped: the scene's start is in our own begin.
    for (std::size_t i = 0; i < scenes.size(); ++i)
        if (const std::optional<QString>& start = document.divs[i].zarnelBegin)
            scenes[i].start = seconds(*start);
    return scenes;
}

} // namespace zn
