#pragma once

#include "ScriptFormats/Pdf/ZNPDFScriptLineDataTypeDetector.h"
#include "ScriptFormats/Pdf/ZNPDFScriptRawLine.h"

#include <functional>

namespace zn {

class ZNPDFScriptScene;

// One speech: the name of its cue and the dialogue and parenthetical pieces in reading order.
class ZNPDFScriptLine {
public:
    QString characterName;
    ZNPDFScriptScene* scene = nullptr;
    QString delimiter = QStringLiteral(" ");
    QStringList components;

    // Trimmed, its line breaks made spaces; nothing when that leaves nothing.
    void appendLineComponent(const QString& text);
    QString scriptLine() const { return components.join(delimiter); }
    QString description() const { return characterName + QStringLiteral(": ") + scriptLine(); }
};

// The speeches of one cue line: one per name, several when characters speak side by side.
using ZNPDFScriptLineGroup = std::vector<std::shared_ptr<ZNPDFScriptLine>>;

class ZNPDFScriptScene {
public:
    explicit ZNPDFScriptScene(QString sceneName) : name(std::move(sceneName)) { }

    QString name;
    std::vector<ZNPDFScriptLineGroup> lines;

    // An empty group adds nothing.
    void addLines(const ZNPDFScriptLineGroup& group);
    const std::vector<ZNPDFScriptLineGroup>& sortedLines() const { return lines; }
    QString description() const { return QStringLiteral("%1: %2 lines").arg(name).arg(lines.size()); }
};

// The pages of a PDF as letters with rectangles in page space.
class ZNPDFPageSource {
public:
    virtual ~ZNPDFPageSource() = default;
    virtual int pageCount() const = 0;
    // The letters of the page in text order and its page box; none for a page out of range.
    virtual ZNPDFPageLetters lettersOfPage(int index, QRectF& pageBounds) const = 0;
};

// Reads a page range of a screenplay into typed lines and builds its scenes of speeches.
class ZNPDFScriptImportSession {
public:
    explicit ZNPDFScriptImportSession(const ZNPDFPageSource* document = nullptr) : m_document(document) { }

    // Zero-based; a negative last page means the document's last page.
    int firstImportPageIndex = 1;
    int lastImportPageIndex = -1;
    std::function<void(double)> progressReporter;
    double minProgress = 0;
    double maxProgress = 0;
    bool dropLeadingLineOrSceneNumbers = true;

    // Reads and types the page range.
    void startAnalysis();
    // Types lines read elsewhere.
    void analyseRawLines(std::vector<ZNPDFScriptRawLinePtr> lines);
    std::vector<ZNPDFScriptRawLinePtr> rawLinesOfPDFDocument() const;
    std::vector<ZNPDFScriptRawLinePtr> rawLinesOfPage(int index) const;
    // Builds new scenes from the typed lines on every call.
    std::vector<std::shared_ptr<ZNPDFScriptScene>> pdfScenes() const;
    static std::optional<QString> sceneNameInRawLine(const ZNPDFScriptRawLine& line);

    const std::vector<ZNPDFScriptRawLinePtr>& rawScriptLines() const { return m_rawScriptLines; }
    // Lines typed elsewhere, for pdfScenes.
    void setRawScriptLines(std::vector<ZNPDFScriptRawLinePtr> lines) { m_rawScriptLines = std::move(lines); }
    const ZNPDFScriptLineDataTypeDetector& lineTypeDetector() const { return m_lineTypeDetector; }

private:
    void reportProgress(int done, int count) const;

    const ZNPDFPageSource* m_document = nullptr;
    std::vector<ZNPDFScriptRawLinePtr> m_rawScriptLines;
    ZNPDFScriptLineDataTypeDetector m_lineTypeDetector;
};

} // namespace zn
