/*
 * Turns the letters of a PDF's pages into typed lines, and those into scenes holding groups of
 * speeches. Analysis collects the raw lines page by page and hands them to the type detector;
 * pdfScenes then walks the same line objects once, in order, and reads the type of each. So the
 * lines must be typed, here or elsewhere, before pdfScenes is called. Scenes own their speeches
 * through shared pointers, while a speech points back to its scene with a plain one.
 */
#include "ScriptFormats/Pdf/ZNPDFScriptImportSession.h"

#include "ScriptFormats/ScriptFormatsLog.h"

#include <cmath>

namespace zn {

void ZNPDFScriptLine::appendLineComponent(const QString& text)
{
    QString piece = text.trimmed();
    piece.replace(u'\n', u' ');
    if (!piece.isEmpty())
        components.push_back(piece);
}

void ZNPDFScriptScene::addLines(const ZNPDFScriptLineGroup& group)
{
    if (group.empty())
        return;
    // The back pointer is not owning: it is good only while the scene lives.
    for (const auto& line : group)
        line->scene = this;
    lines.push_back(group);
}

void ZNPDFScriptImportSession::startAnalysis()
{
    analyseRawLines(rawLinesOfPDFDocument());
}

void ZNPDFScriptImportSession::analyseRawLines(std::vector<ZNPDFScriptRawLinePtr> lines)
{
    m_rawScriptLines = std::move(lines);
    std::vector<ZNPDFScriptRawLine*> raw;
    raw.reserve(m_rawScriptLines.size());
    // The detector is given plain pointers, so the lines are first stored in m_rawScriptLines,
    // which keeps them alive.
    for (const ZNPDFScriptRawLinePtr& line : m_rawScriptLines)
        raw.push_back(line.get());
    // A fresh detector, so that nothing from an earlier analysis carries over into this one.
    m_lineTypeDetector = ZNPDFScriptLineDataTypeDetector();
    m_lineTypeDetector.setRawLines(std::move(raw));
    m_lineTypeDetector.analyseIndentations();
    m_lineTypeDetector.processRawLines();
}

std::vector<ZNPDFScriptRawLinePtr> ZNPDFScriptImportSession::rawLinesOfPage(int index) const
{
    if (!m_document || index < 0 || index >= m_document->pageCount())
        return {};
    QRectF pageBounds;
    const ZNPDFPageLetters letters = m_document->lettersOfPage(index, pageBounds);
    return znPDFRawLinesOfPage(letters, pageBounds, dropLeadingLineOrSceneNumbers);
}

void ZNPDFScriptImportSession::reportProgress(int done, int count) const
{
    // Maps the pages done onto the session's share of the bar: with a range of 0 to 0.2, page 3 of
    // 12 reports 0.05. The test on count keeps the division away from zero.
    if (progressReporter && count > 0)
        progressReporter(minProgress + (maxProgress - minProgress) * double(done) / double(count));
}

std::vector<ZNPDFScriptRawLinePtr> ZNPDFScriptImportSession::rawLinesOfPDFDocument() const
{
    std::vector<ZNPDFScriptRawLinePtr> result;
    if (!m_document)
        return result;
    const int last = lastImportPageIndex >= 0 ? lastImportPageIndex : m_document->pageCount() - 1;
    const int first = firstImportPageIndex;
    // Both ends are included; a first page beyond the last gives no lines. Indexes outside the
    // document add nothing, since rawLinesOfPage returns an empty list for them.
    for (int i = first; i <= last; ++i) {
        qCDebug(lcScriptFormats) << "Loading page" << i + 1;
        std::vector<ZNPDFScriptRawLinePtr> page = rawLinesOfPage(i);
        for (std::size_t k = 0; k < page.size(); ++k) {
            page[k]->pageNumber = unsigned(i);
            page[k]->lineNumberInPage = unsigned(k);
        }
        result.insert(result.end(), page.begin(), page.end());
        reportProgress(i + 1 - first, last + 1 - first);
    }
    // Numbered after the pages are joined, so lineNumber runs on across pages while
    // lineNumberInPage starts again at 0 on each.
    for (std::size_t k = 0; k < result.size(); ++k)
        result[k]->lineNumber = unsigned(k);
    return result;
}

std::optional<QString> ZNPDFScriptImportSession::sceneNameInRawLine(const ZNPDFScriptRawLine& line)
{
    for (const QString& chunk : line.lineStringChunks())
        if (ZNPDFScriptLineDataTypeDetector::textLikeScenes(chunk))
            return chunk;
    return std::nullopt;
}

namespace {

// The chunk of a continuation line that belongs to the speech whose column starts at columns[j]:
// the first chunk no other column lies strictly closer to.
std::optional<qsizetype> chunkForColumn(const std::vector<double>& chunkPositions, qsizetype chunkCount,
                                        const std::vector<double>& columns, std::size_t j)
{
    if (chunkCount == 0)
        return std::nullopt;
    if (columns.empty())
        return 0;
    if (j >= columns.size())
        return std::nullopt;
    // With columns at 100 and 300 and one chunk at 310, speech 0 gets nothing, as column 300 is
    // closer, and speech 1 gets the chunk. A chunk exactly halfway belongs to both columns,
    // because only a strictly closer one rules it out.
    for (qsizetype m = 0; m < chunkCount && std::size_t(m) < chunkPositions.size(); ++m) {
        const double x = chunkPositions[std::size_t(m)];
        const double own = std::fabs(columns[j] - x);
        const bool closerColumn =
            std::any_of(columns.begin(), columns.end(), [&](double c) { return std::fabs(c - x) < own; });
        if (!closerColumn)
            return m;
    }
    return std::nullopt;
}

} // namespace

// Walks the lines with four pieces of state: the current scene, the open group of speeches, the x
// positions of that group's cue, and the type of the line before. Dialogue ahead of the first cue
// finds an empty group and is dropped.
std::vector<std::shared_ptr<ZNPDFScriptScene>> ZNPDFScriptImportSession::pdfScenes() const
{
    using Type = ZNPDFScriptLineDataType;
    std::vector<std::shared_ptr<ZNPDFScriptScene>> scenes;
    ZNPDFScriptScene* scene = nullptr;
    ZNPDFScriptLineGroup group;
    std::vector<double> columns;
    Type previousType = Type::None;
    for (const ZNPDFScriptRawLinePtr& line : m_rawScriptLines) {
        const Type type = line->dataType;
        if (type == Type::Comment || type == Type::Script) {
            const QStringList chunks = line->lineStringChunks();
            for (std::size_t j = 0; j < group.size(); ++j) {
                // Chunks pair with speeches by position when the line type has just changed or the
                // counts agree. Otherwise a lone chunk under two speakers could be the right-hand
                // one going on, so position on the page decides.
                if (type != previousType || std::size_t(chunks.size()) == group.size()) {
                    if (qsizetype(j) < chunks.size())
                        group[j]->appendLineComponent(chunks[qsizetype(j)]);
                    else
                        qCDebug(lcScriptFormats) << "Number of characters" << group.size() << "and dialogues"
                                                 << chunks.size() << "mismatch:" << line->description();
                    continue;
                }
                // One column of a side-by-side dialogue going on: the chunk nearest the speech's cue.
                if (const auto m = chunkForColumn(line->xPosOfChanks(), chunks.size(), columns, j))
                    group[j]->appendLineComponent(chunks[*m]);
                else
                    qCDebug(lcScriptFormats) << "Nothing of" << line->description() << "goes to speech" << j;
            }
        } else if (type == Type::Character) {
            const QStringList names = line->characterNameStringChunks();
            if (previousType == Type::Character && !group.empty() && std::size_t(names.size()) == group.size()) {
                // A cue spread over two lines.
                for (std::size_t i = 0; i < group.size(); ++i)
                    group[i]->characterName += u' ' + names[qsizetype(i)];
            } else {
                ZNPDFScriptLineGroup next;
                for (const QString& name : names) {
                    next.push_back(std::make_shared<ZNPDFScriptLine>());
                    next.back()->characterName = name;
                }
                // A cue before any heading still needs a scene to hold it, so one named "No name"
                // is made.
                if (!scene && !next.empty()) {
                    scenes.push_back(std::make_shared<ZNPDFScriptScene>(QStringLiteral("No name")));
                    scene = scenes.back().get();
                }
                if (scene) {
                    scene->addLines(next);
                    // The scene has its own copy of the group, but both share the speech objects,
                    // so text appended through group later shows up in the scene.
                    group = std::move(next);
                    columns = line->xPosOfChanks();
                }
            }
        } else if (type == Type::Scene) {
            // The open group stays open: dialogue after a heading without a cue goes on the last speech.
            if (const std::optional<QString> name = sceneNameInRawLine(*line)) {
                scenes.push_back(std::make_shared<ZNPDFScriptScene>(*name));
                scene = scenes.back().get();
            }
        }
        // Set for every line, whatever its type, so a heading between two cue lines keeps them
        // from being joined into one name.
        previousType = type;
    }
    return scenes;
}

} // namespace zn
