#pragma once

#include "Models/LineTestSupport.h"

namespace zn::test {

// The words of the text laid one second each from 10 s.
inline void layWordsOneSecondEach(ProjectFixture& f, ZNSpokenLine* line, const QString& text)
{
    std::vector<WordSpan> spans;
    const qsizetype count = text.split(u' ', Qt::SkipEmptyParts).size();
    for (qsizetype i = 0; i < count; ++i)
        spans.push_back({10.0 + double(i), 11.0 + double(i)});
    layWords(f, line, text, spans);
}

} // namespace zn::test
