/*
 * Searches text with one regular expression and reports each match with its range and running
 * number. A detector matches nothing until a pattern has been compiled successfully. The timecode
 * detectors supply fixed patterns and offer a shared instance, prepared on first use.
 */
#include "GenericImport/Detector/ZNScriptDataDetector.h"

#include "GenericImport/Detector/GenericImportLog.h"

namespace zn {

QString ZNDetectResult::description() const
{
    return QStringLiteral("%1: %2 {%3, %4}").arg(index).arg(matchingString).arg(location).arg(length);
}

ZNScriptDataDetector::~ZNScriptDataDetector() = default;

bool ZNBaseRegExStringDetector::prepareRegExWithString(const QString& pattern, QString* error)
{
    // The Unicode option extends classes such as \s and \d beyond ASCII, which is why patterns
    // that mean plain digits spell out [0-9].
    QRegularExpression regex(pattern, QRegularExpression::UseUnicodePropertiesOption);
    if (!regex.isValid()) {
        if (error)
            *error = regex.errorString();
        // Dropping the old expression keeps a failed change from going on matching with the
        // previous pattern.
        m_regex.reset();
        return false;
    }
    regex.optimize();
    m_regex = std::move(regex);
    return true;
}

std::vector<ZNDetectResult> ZNBaseRegExStringDetector::matchesFromString(const QString& text) const
{
    std::vector<ZNDetectResult> results;
    if (!m_regex)
        return results;
    auto it = m_regex->globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        results.push_back({match.capturedStart(), match.capturedLength(), match.captured(),
                           static_cast<std::uint64_t>(results.size())});
    }
    return results;
}

bool ZNBaseRegExStringDetector::matchesExistInString(const QString& text) const
{
    return m_regex && m_regex->match(text).hasMatch();
}

namespace {
void prepareOrLog(ZNBaseRegExStringDetector& detector, const QString& pattern)
{
    QString error;
    if (!detector.prepareRegExWithString(pattern, &error))
        qCWarning(lcGenericImport, "%s", qUtf8Printable(error));
}

// Each detector type gets its own static instance; C++ initialises it once, even when several
// threads arrive together.
template <typename Detector> const Detector& preparedOnce()
{
    static const Detector shared = [] {
        Detector detector;
        detector.prepare();
        return detector;
    }();
    return shared;
}

} // namespace

const ZNTimecodeStringDetector& ZNTimecodeStringDetector::sharedDetector()
{
    return preparedOnce<ZNTimecodeStringDetector>();
}

void ZNTimecodeStringDetector::prepare()
{
    // Any two-digit frame: 30 to 59 are frames at 50, 59.94 and 60, and beyond a rate's last frame
    // a cell is a timecode out of range, never seconds and hundredths. Three digits are milliseconds.
    prepareOrLog(*this, QStringLiteral("-?[0-9][0-9][:;][0-5][0-9][:;][0-5][0-9][:;][0-9][0-9](?![0-9])"));
}

const ZNFeetAndFramesTimecodeStringDetector& ZNFeetAndFramesTimecodeStringDetector::sharedDetector()
{
    return preparedOnce<ZNFeetAndFramesTimecodeStringDetector>();
}

void ZNFeetAndFramesTimecodeStringDetector::prepare()
{
    // The two-digit alternatives come first, since the first one that fits wins: "100+12" matches
    // whole instead of stopping at "100+1".
    prepareOrLog(*this, QStringLiteral("[0-9]+\\+(0[1-9]|1[0-6]|[0-9])"));
}

} // namespace zn
