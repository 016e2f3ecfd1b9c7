#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace zn {

// What the TTML import reads of a timed-text document, by local names (any prefix, any
// namespace). Texts are the text nodes inside an element, mark-up dropped,
// white space handled as TTML does and a br read as a break between words.

struct ZNTTMLName {
    QString type;
    QString text;
};

struct ZNTTMLAgent {
    QString id;
    QString type;
    std::vector<ZNTTMLName> names;
    // The agent attribute of each actor child.
    std::vector<QString> actorAgents;
};

struct ZNTTMLParagraph {
    // The line of the file it starts on.
    int fileLine = 0;
    std::optional<QString> begin;
    std::optional<QString> end;
    std::optional<QString> dur;
    QString agent;
    QString text;
};

// The timing of a body, div, p or span and of the elements below it that carry timing. Timing
// attributes in our own namespace are not TTML's and are left out here.
struct ZNTTMLTimedElement {
    QString name;
    std::optional<QString> begin;
    std::optional<QString> end;
    std::optional<QString> dur;
    // timeContainer="seq": each child counts from the end of the one before.
    bool sequential = false;
    // Text of its own outside its timed children, which lasts as long as its parent allows.
    bool untimedText = false;
    // For a p, its index in its scene's paragraphs.
    int paragraph = -1;
    std::vector<ZNTTMLTimedElement> children;
};

struct ZNTTMLDiv {
    int fileLine = 0;
    // In any namespace: Zarnel's own files keep the scene's start in theirs.
    std::optional<QString> begin;
    // That begin only when it is in our namespace.
    std::optional<QString> zarnelBegin;
    // metadata/title of the div.
    QString title;
    // Its p and those of the divs inside it, in document order.
    std::vector<ZNTTMLParagraph> paragraphs;
    ZNTTMLTimedElement timing;
};

struct ZNTTMLRoot {
    QString qualifiedName;
    QString localName;
    QString language;
    QString frameRate;
    QString frameRateMultiplier;
    // Null when the attribute is absent.
    QString dropMode;
    QString tickRate;
    QString timeBase;
    QString markerMode;
    // The begin of the first p of the last div that has one: the sample of the times' kind.
    QString timeSample;
};

struct ZNTTMLDocument {
    // False when the bytes gave no root element at all.
    bool hasRoot = false;
    ZNTTMLRoot root;
    std::vector<ZNTTMLAgent> agents;
    // The divs directly under the body: the scenes.
    std::vector<ZNTTMLDiv> divs;
    // The body's own timing; its children are those of the divs.
    ZNTTMLTimedElement bodyTiming;
    // The file carries Zarnel's mark. Those written before the scene's start moved to our own
    // namespace time their p absolutely under a div begin, against TTML's rules.
    bool zarnelMark = false;

    // SMPTE time whose marks are labels: every begin and end names a time of its own, not an
    // offset from the parent's begin.
    bool timesAreLabels() const
    {
        return root.timeBase == QLatin1String("smpte") && root.markerMode == QLatin1String("discontinuous");
    }
    bool isTTML() const { return hasRoot && root.localName.toLower() == QLatin1String("tt"); }

    // Read in recovery mode: a damaged document gives what was read up to the damage. Nothing is
    // fetched, no DTD is loaded and no entity is expanded.
    static ZNTTMLDocument fromBytes(QByteArrayView bytes);
};

} // namespace zn
