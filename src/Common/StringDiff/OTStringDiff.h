#pragma once

#include "Common/StringDiff/OTLCSTable.h"
#include "Common/StringDiff/OTStringDiffCommonPair.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zn {

class OTComparingString;
class OTStringDiffProgressReporter;

// Longest-common-subsequence diff of two sequences of comparable elements. Ties in the table go
// to the previous column, so within a run of differences removed elements come before added
// ones, and an element equal to several on the other side pairs with the last of them.
//
// Every call owns its table: one diff object serves any number of threads at once, provided its
// configuration and reporter are not changed meanwhile.
class OTStringDiff {
public:
    using Sequence = std::span<const OTComparingString* const>;

    OTStringDiff() = default;
    virtual ~OTStringDiff();
    OTStringDiff(const OTStringDiff&) = delete;
    OTStringDiff& operator=(const OTStringDiff&) = delete;

    // Not owned; called on the thread that runs the diff. Null turns reports off.
    OTStringDiffProgressReporter* progressReporter() const { return m_progressReporter; }
    void setProgressReporter(OTStringDiffProgressReporter* reporter) { m_progressReporter = reporter; }

    // The pairs in sequence order, each element of both sides exactly once. Nothing when the
    // table for the two sequences cannot be held in memory.
    std::optional<OTStringDiffCommonPair::List> diffBetween(Sequence left, Sequence right) const;

    // The two halves of diffBetween, for callers that want to look at the table.
    std::optional<OTLCSTable> populateLCSTable(Sequence left, Sequence right) const;
    OTStringDiffCommonPair::List buildLCSPairs(const OTLCSTable& table, Sequence left, Sequence right) const;

    // The element equality of this member of the family.
    bool matchBetween(const OTComparingString& a, const OTComparingString& b) const;

    // Equality prepared once per call for all elements, so a cell costs an integer compare.
    class ElementMatcher {
    public:
        virtual ~ElementMatcher() = default;
        // Consulted only for elements whose keys differ, and only when hasSimilarity is set.
        virtual bool similar(std::size_t leftIndex, std::size_t rightIndex) const;

        std::vector<int> leftKeys;
        std::vector<int> rightKeys;
        bool hasSimilarity = false;
    };

    // from + (index + 1) / totalCount × (to − from)
    static double progressFor(quint64 index, quint64 totalCount, double from, double to);

protected:
    // Elements match when their keys are equal; the base compares the comparing strings as they
    // are, code unit by code unit.
    virtual QString comparisonKey(const QString& comparingString) const;
    virtual std::unique_ptr<ElementMatcher> makeElementMatcher(const QStringList& left, const QStringList& right) const;

    // Numbers equal keys alike across both sides.
    static void assignKeys(ElementMatcher& matcher, const QStringList& leftKeys, const QStringList& rightKeys);

private:
    std::optional<OTLCSTable> fill(const ElementMatcher& matcher, std::size_t leftCount, std::size_t rightCount,
                                   double* lastReport) const;
    void report(double progress) const;

    OTStringDiffProgressReporter* m_progressReporter = nullptr;
};

} // namespace zn
