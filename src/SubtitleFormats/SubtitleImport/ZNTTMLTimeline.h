#pragma once

#include "SubtitleFormats/SubtitleImport/ZNTTMLDocument.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace zn {

// Where each scene and line of a timed-text document falls in project time. A file by TTML's
// rules: an element's begin and end count from its parent's begin (from the end of the sibling
// before in a timeContainer="seq"), a dur ends it no later than its begin plus the dur, and it
// ends with its parent; an element without end or dur lasts as long as its timed children, or
// as its parent when it holds text of its own. In SMPTE time with discontinuous marks a begin or
// an end is a label of its own time instead. A file of Zarnel's older layout: a p's times are
// absolute and a div's begin is only its scene's start.
class ZNTTMLTimeline {
public:
    using Reader = std::function<std::optional<double>(const QString&)>;

    struct Line {
        std::optional<double> start;
        std::optional<double> end;
        // Its ancestors' times that could not be read, as element name="value": for the user.
        QStringList unreadable;
    };
    struct Scene {
        std::optional<double> start;
        std::vector<Line> lines;
    };

    static std::vector<Scene> scenes(const ZNTTMLDocument& document, const Reader& seconds);
};

} // namespace zn
