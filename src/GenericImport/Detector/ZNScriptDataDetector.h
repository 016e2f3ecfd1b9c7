#pragma once

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zn {

// One match: a UTF-16 range of the searched text, its text, and its position among the
// matches its detector answered for that text.
struct ZNDetectResult {
    qsizetype location = 0;
    qsizetype length = 0;
    QString matchingString;
    std::uint64_t index = 0;

    qsizetype end() const { return location + length; }
    // Orders by location only.
    int compare(const ZNDetectResult& other) const
    {
        return location < other.location ? -1 : (location == other.location ? 0 : 1);
    }
    QString description() const;
    friend bool operator==(const ZNDetectResult&, const ZNDetectResult&) = default;
};

class ZNScriptDataDetector {
public:
    virtual ~ZNScriptDataDetector();
    virtual void prepare() = 0;
    virtual std::vector<ZNDetectResult> matchesFromString(const QString& text) const = 0;
    virtual bool matchesExistInString(const QString& text) const = 0;
};

// A detector of one regular expression. Patterns use ICU's syntax; `\s` is Unicode white space.
class ZNBaseRegExStringDetector : public ZNScriptDataDetector {
public:
    void prepare() override { }
    // Replaces the pattern; false (and the compiler's message in error) when it does not compile,
    // which leaves the detector matching nothing.
    bool prepareRegExWithString(const QString& pattern, QString* error = nullptr);
    bool hasRegex() const { return m_regex.has_value(); }

    std::vector<ZNDetectResult> matchesFromString(const QString& text) const override;
    bool matchesExistInString(const QString& text) const override;

private:
    std::optional<QRegularExpression> m_regex;
};

// hh:mm:ss:ff with ":" or ";" between any fields, two digits of frames and an optional minus sign.
class ZNTimecodeStringDetector final : public ZNBaseRegExStringDetector {
public:
    static const ZNTimecodeStringDetector& sharedDetector();
    void prepare() override;
};

// feet+frames, frames 0-16.
class ZNFeetAndFramesTimecodeStringDetector final : public ZNBaseRegExStringDetector {
public:
    static const ZNFeetAndFramesTimecodeStringDetector& sharedDetector();
    void prepare() override;
};

} // namespace zn
