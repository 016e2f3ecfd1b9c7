/*
 * Matches texts in two stages. Each text is trimmed and refined, and equal refined forms share a
 * key, so the table fill settles them with an integer compare; pairs with different keys go to the
 * similarity batch if a similarity was injected. The batch and the refined lists live in the
 * matcher, which is made anew for each diff call.
 */
#include "Common/StringDiff/OTStringDiffForCaptionSynch.h"

#include "Common/CommonLog.h"
#include "Common/StringDiff/OTStringSimilarity.h"
#include "Common/StringDiff/ZNCharacterClasses.h"

namespace zn {

namespace {

class CaptionMatcher final : public OTStringDiff::ElementMatcher {
public:
    bool similar(std::size_t leftIndex, std::size_t rightIndex) const override
    {
        // The table fill can come here for every pair of elements with unequal keys. The batch is
        // used without a null check, so hasSimilarity must stay false while there is none.
        const std::optional<float> similarity = batch->similarityAtLeast(leftIndex, rightIndex, threshold);
        if (!similarity)
            return false;
        qCDebug(lcCommon).noquote() << QString::number(*similarity, 'f', 6) << refinedLeft[leftIndex]
                                    << refinedRight[rightIndex];
        return true;
    }

    std::unique_ptr<OTStringSimilarity::Batch> batch;
    QStringList refinedLeft;
    QStringList refinedRight;
    float threshold = 0.8f;
};

QStringList refinedAll(const QStringList& texts)
{
    QStringList out;
    out.reserve(texts.size());
    for (const QString& text : texts)
        out.append(OTStringDiffForCaptionSynch::refineString(trimmedOfWhitespaceAndLineBreaks(text).toString()));
    return out;
}

} // namespace

OTStringDiffForCaptionSynch::OTStringDiffForCaptionSynch(std::shared_ptr<const OTStringSimilarity> similarity)
    : m_similarity(std::move(similarity))
{
}

OTStringDiffForCaptionSynch::~OTStringDiffForCaptionSynch() = default;

QString OTStringDiffForCaptionSynch::refineString(const QString& text)
{
    QString refined = text.toLower();
    QString out;
    out.reserve(refined.size());
    // The characters singled out are one UTF-16 unit each, so surrogate pairs pass through
    // unchanged. "It’s (Fine)" leaves the loop as "it's fine".
    for (const QChar c : std::as_const(refined)) {
        switch (c.unicode()) {
        case u'[':
        case u']':
        case u'<':
        case u'>':
        case u'(':
        case u')':
        case u'{':
        case u'}':
            break;
        case u'\u2018':
        case u'\u2019':
        case u'\u0092':
            out += QLatin1Char('\'');
            break;
        case u'\u201C':
        case u'\u201D':
            out += QLatin1Char('"');
            break;
        case u'\u2014':
            out += QLatin1Char('-');
            break;
        default:
            out += c;
        }
    }
    // Trimming comes last because removing a bracket can bring punctuation to an end of the text.
    // Texts made only of brackets, such as "[]" and "()", become empty, share a key and match
    // outright.
    return trimmedOfPunctuation(out).toString();
}

std::unique_ptr<OTStringDiff::ElementMatcher>
OTStringDiffForCaptionSynch::makeElementMatcher(const QStringList& left, const QStringList& right) const
{
    // Equal trimmed texts have equal refined texts, so one key serves both exact comparisons.
    auto matcher = std::make_unique<CaptionMatcher>();
    matcher->refinedLeft = refinedAll(left);
    matcher->refinedRight = refinedAll(right);
    assignKeys(*matcher, matcher->refinedLeft, matcher->refinedRight);
    if (m_similarity) {
        // The batch is built from the same lists as the keys, in the same order, so the indexes
        // the fill passes to similar fit both.
        matcher->batch = m_similarity->prepareBatch(matcher->refinedLeft, matcher->refinedRight);
        matcher->threshold = m_similarityThreshold;
        matcher->hasSimilarity = true;
    }
    return matcher;
}

} // namespace zn
