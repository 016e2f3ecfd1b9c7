#pragma once

#include "ScriptFormats/Pdf/ZNPDFScriptRawLine.h"

#include <QSet>

namespace zn {

// Raw lines that share one left edge.
struct ZNPDFScriptIndentation {
    double indentValue = 0;
    ZNPDFScriptLineDataType suggestedLineDataType = ZNPDFScriptLineDataType::None;
    unsigned frequency = 0;
    QString sampleLine;
    std::vector<ZNPDFScriptRawLine*> rawLines;
    // Mean of (page centre - left edge): positive left of the centre.
    double averageDistanceFromCentre = 0;

    void calculateValues();
    QString description() const;
};

// Types every raw line of a screenplay from its left edge, its words and the line before it.
class ZNPDFScriptLineDataTypeDetector {
public:
    static bool textLikeScenes(const QString& text);
    static bool textLikeCharacterNames(const QString& text);
    static bool textLikeComments(const QString& text);
    static bool textLikeTransition(const QString& text);

    void setRawLines(std::vector<ZNPDFScriptRawLine*> lines) { m_rawLines = std::move(lines); }
    const std::vector<ZNPDFScriptRawLine*>& rawLines() const { return m_rawLines; }

    // Clusters the lines by left edge, finds the character and dialogue clusters, lets the
    // others vote, and gathers the character names.
    void analyseIndentations();
    // Sets every line's type; after analyseIndentations.
    void processRawLines();

    // Most frequent first.
    const std::vector<std::unique_ptr<ZNPDFScriptIndentation>>& indentations() const { return m_indentations; }
    const QSet<QString>& characterNames() const { return m_characterNames; }

    ZNPDFScriptIndentation* findCharacterLikeIndent() const;
    ZNPDFScriptIndentation* findScriptLikeIndent(const ZNPDFScriptIndentation& characterIndent) const;
    ZNPDFScriptIndentation* indentationWithIndentValue(double x) const;
    bool containsSceneInRawLine(const ZNPDFScriptRawLine& line) const;
    bool containsCharacterNamesInRawLine(const ZNPDFScriptRawLine& line) const;

private:
    void findSuggestedLineDataType(ZNPDFScriptIndentation& indentation) const;

    std::vector<ZNPDFScriptRawLine*> m_rawLines;
    std::vector<std::unique_ptr<ZNPDFScriptIndentation>> m_indentations;
    QSet<QString> m_characterNames;
};

} // namespace zn
