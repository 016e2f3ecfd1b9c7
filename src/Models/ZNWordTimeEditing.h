#pragma once

#include <vector>

namespace zn {

class ZNWord;

// Moving one edge of a word by shift seconds (negative: earlier) between its neighbours in the
// line's sorted words. With syncMove the neighbour's facing edge follows and the gap between the
// two is kept; without it the neighbour stays and bounds the move. No word is left shorter than
// 0.0016 s. Each does nothing for a word that is absent or not in the list, or that lacks the
// neighbour it needs (the word before for the start, the word after for the end, both for the
// body).
void ZNShiftWordStartTime(ZNWord* word, const std::vector<ZNWord*>& sortedWords, double shift, bool syncMove);
void ZNShiftWordEndTime(ZNWord* word, const std::vector<ZNWord*>& sortedWords, double shift, bool syncMove);
void ZNShiftWordBodyTime(ZNWord* word, const std::vector<ZNWord*>& sortedWords, double shift, bool syncMove);

} // namespace zn
