#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace zn {

class OTComparingString;

// One entry of a diff result. The elements are the caller's: a result is valid as long as the
// sequences it was made from.
struct OTStringDiffCommonPair {
    const OTComparingString* left = nullptr;
    const OTComparingString* right = nullptr;
    quint64 leftIndex = 0; // meaningful only when left is set
    quint64 rightIndex = 0; // meaningful only when right is set

    bool isCommon() const { return left && right; }
    bool removedFromLeft() const { return left && !right; }
    bool addedToRight() const { return right && !left; }

    // "  text" for a common pair, "- text" removed, "+ text" added, "" for an empty pair.
    QString description() const;

    using List = std::vector<OTStringDiffCommonPair>;

    // The run of common pairs that starts at index (empty when that pair differs); nothing when
    // index is at or past the end.
    static std::optional<List> commonPairsOf(const List& pairs, std::size_t index);
    // The run of removed and added pairs that starts at index; nothing past the end.
    static std::optional<List> differentPairsOf(const List& pairs, std::size_t index);
    static List removedDiffPairsIn(const List& pairs);
    static List addedDiffPairsIn(const List& pairs);
    // True for an empty list.
    static bool diffPairsOnlyContainsRemoved(const List& pairs);
    static bool diffPairsOnlyContainsAdded(const List& pairs);
};

} // namespace zn
