#pragma once

#include "Common/WordSeparator/OTWordSlicer.h"
#include "Common/WordSeparator/ZNWordSeparatorBase.h"

namespace zn {

// For languages written without spaces between words (Chinese, Japanese, Thai, ...): words come
// from the linguistic word enumeration and keep the punctuation and other non-word characters
// that follow them.
class ZNNonWhitespaceWordSeparator final : public ZNWordSeparatorBase {
public:
    ZNNonWhitespaceWordSeparator();

    std::vector<ZNSeparatedWord> wordListWithSentenceString(const QString& sentence) const override;

    const OTWordSlicer& wordSlicer() const { return m_wordSlicer; }

private:
    OTWordSlicer m_wordSlicer;
};

} // namespace zn
