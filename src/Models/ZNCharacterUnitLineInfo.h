#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace zn {

class ZNCharacterUnitLineInfo;
class ZNFilmedLine;

using ZNCharacterUnitLineInfoPtr = std::shared_ptr<ZNCharacterUnitLineInfo>;
using ZNCharacterUnitLineInfoList = std::vector<ZNCharacterUnitLineInfoPtr>;

// An owner of unit-line records that recycles them between groupings.
class ZNCharacterUnitLineInfoReuseQueue {
public:
    virtual ~ZNCharacterUnitLineInfoReuseQueue() = default;
    // Puts every record the owner holds now into its pool.
    virtual void enqueAllUnitLineInfo() = 0;
    // A record from the pool, or a new one; reset either way.
    virtual ZNCharacterUnitLineInfoPtr dequeUnitLineInfo() = 0;
};

// The pool behind a reuse queue: an unordered set of records, made on first use.
class ZNCharacterUnitLineInfoPool {
public:
    void put(const ZNCharacterUnitLineInfoList& records);
    ZNCharacterUnitLineInfoPtr take();
    std::size_t size() const { return m_records ? m_records->size() : 0; }
    void clear() { m_records.reset(); }

private:
    std::optional<std::unordered_set<ZNCharacterUnitLineInfoPtr>> m_records;
};

// One unit of consecutive lines, counted in unit lines: every 50 letters of text, begun, is one.
class ZNCharacterUnitLineInfo {
public:
    static constexpr qint64 kLettersPerUnitLine = 50;
    static qint64 unitLinesRoundedUp(qint64 letters)
    {
        return (letters + kLettersPerUnitLine - 1) / kLettersPerUnitLine;
    }
    static qint64 unitLinesRoundedDown(qint64 letters) { return letters / kLettersPerUnitLine; }

    qint64 numberOfLetters() const { return m_numberOfLetters; }
    void setNumberOfLetters(qint64 n) { m_numberOfLetters = n; }
    qint64 numberOfDoneLetters() const { return m_numberOfDoneLetters; }
    void setNumberOfDoneLetters(qint64 n) { m_numberOfDoneLetters = n; }
    // Running totals over this unit and every unit before it in the grouping.
    qint64 totalNumberOfLines() const { return m_totalNumberOfLines; }
    void setTotalNumberOfLines(qint64 n) { m_totalNumberOfLines = n; }
    qint64 totalNumberOfDoneLines() const { return m_totalNumberOfDoneLines; }
    void setTotalNumberOfDoneLines(qint64 n) { m_totalNumberOfDoneLines = n; }

    void reset();
    // For logs: its own unit lines, done letters/letters, then the running totals (all/done).
    QString description() const;

    // What grouping reads of a line.
    struct LineFigures {
        qint64 letters = 0;
        bool done = false;
    };
    // Groups runs of consecutive lines that the filter accepts and that continue one another
    // into units, with running totals; a rejected line ends the unit before it. The sequential
    // rule gets no previous line (null) for the first line.
    using FilteringRule = std::function<bool(const ZNFilmedLine* line)>;
    using SequentialRule = std::function<bool(const ZNFilmedLine* previous, const ZNFilmedLine* line)>;
    static ZNCharacterUnitLineInfoList unitLineInfoOf(const std::vector<ZNFilmedLine*>& lines,
                                                      ZNCharacterUnitLineInfoReuseQueue& reuseQueue,
                                                      const FilteringRule& filteringRule,
                                                      const SequentialRule& sequentialRule);
    // The same over any kind of line, reading its letters and done state through figures.
    template <typename Line>
    static ZNCharacterUnitLineInfoList
    unitLineInfoOf(const std::vector<Line>& lines, ZNCharacterUnitLineInfoReuseQueue& reuseQueue,
                   const std::function<bool(const Line&)>& filteringRule,
                   const std::function<bool(const Line* previous, const Line&)>& sequentialRule,
                   const std::function<LineFigures(const Line&)>& figures);

private:
    // The grouping's state between lines.
    class Grouping {
    public:
        explicit Grouping(ZNCharacterUnitLineInfoReuseQueue& queue) : m_queue(queue) { }
        void accept(bool continuesPrevious, LineFigures figures);
        void close();
        ZNCharacterUnitLineInfoList finish();

    private:
        ZNCharacterUnitLineInfoReuseQueue& m_queue;
        ZNCharacterUnitLineInfoPtr m_current;
        qint64 m_total = 0;
        qint64 m_done = 0;
        ZNCharacterUnitLineInfoList m_result;
    };

    qint64 m_numberOfLetters = 0;
    qint64 m_numberOfDoneLetters = 0;
    qint64 m_totalNumberOfLines = 0;
    qint64 m_totalNumberOfDoneLines = 0;
};

template <typename Line>
ZNCharacterUnitLineInfoList
ZNCharacterUnitLineInfo::unitLineInfoOf(const std::vector<Line>& lines, ZNCharacterUnitLineInfoReuseQueue& reuseQueue,
                                        const std::function<bool(const Line&)>& filteringRule,
                                        const std::function<bool(const Line* previous, const Line&)>& sequentialRule,
                                        const std::function<LineFigures(const Line&)>& figures)
{
    reuseQueue.enqueAllUnitLineInfo();
    Grouping grouping(reuseQueue);
    const Line* previous = nullptr;
    for (const Line& line : lines) {
        if (filteringRule(line))
            grouping.accept(sequentialRule(previous, line), figures(line));
        else
            grouping.close();
        previous = &line;
    }
    return grouping.finish();
}

} // namespace zn
