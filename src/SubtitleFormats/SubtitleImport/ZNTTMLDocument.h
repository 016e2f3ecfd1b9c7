#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace zn {

// What the TTML import reads of a timed-text document, by local names (any prefix, any
// namespace), direct children only. Texts are the text nodes inside an element, mark-up dropped,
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
    std::optional<QString> begin;
    std::optional<QString> end;
    std::optional<QString> dur;
    QString agent;
    QString text;
};

struct ZNTTMLDiv {
    std::optional<QString> begin;
    std::optional<QString> end;
    // metadata/title of the div.
    QString title;
    std::vector<ZNTTMLParagraph> paragraphs;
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
    // The begin of the first p of the last div that has one: the sample of the times' kind.
    QString timeSample;
};

struct ZNTTMLDocument {
    // False when the bytes gave no root element at all.
    bool hasRoot = false;
    ZNTTMLRoot root;
    std::vector<ZNTTMLAgent> agents;
    std::vector<ZNTTMLDiv> divs;

    bool isTTML() const { return hasRoot && root.localName.toLower() == QLatin1String("tt"); }

    // Read in recovery mode: a damaged document gives what was read up to the damage. Nothing is
    // fetched, no DTD is loaded and no entity is expanded.
    static ZNTTMLDocument fromBytes(QByteArrayView bytes);
};

} // namespace zn
