#pragma once

#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>

namespace zn {

// A similarity of two texts, 1 for the same text and falling towards 0 (it may go below) as they
// differ. The caption-sync diff takes one injected, so the core does not depend on the
// automatic-detection code that implements it. Implementations are used from several threads.
class OTStringSimilarity {
public:
    virtual ~OTStringSimilarity();

    virtual float similarityToString(const QString& a, const QString& b) const = 0;

    // Many comparisons of the same texts: what can be worked out per text is done once.
    class Batch {
    public:
        virtual ~Batch();
        // The similarity of left[leftIndex] to right[rightIndex] when it is at least threshold;
        // nothing otherwise (an implementation may stop early once it knows the answer is no).
        virtual std::optional<float> similarityAtLeast(std::size_t leftIndex, std::size_t rightIndex,
                                                       float threshold) const = 0;
    };
    // The default batch asks similarityToString for every pair. The batch must not outlive this.
    virtual std::unique_ptr<Batch> prepareBatch(const QStringList& left, const QStringList& right) const;
};

} // namespace zn
