#pragma once

#include "Common/StringDiff/OTComparingString.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace zn {

// A row's blank-separated tokens, viewing the row's text.
using ZNOutFileTokens = QList<QStringView>;

class ZNCaptionSyncTiming;

// One word row of a caption-sync out file (or a record made from such rows): seconds.
class ZNWordSyncTiming : public OTComparingString {
public:
    double start = 0.0;
    double duration = 0.0;
    QString word;
    quint64 originalLineNumber = 0;
    QString issue;
    // The caption that owns the word; none for records made up by the apply task.
    const ZNCaptionSyncTiming* caption = nullptr;

    double end() const { return start + duration; }
    void setEnd(double end) { duration = end - start; }
    bool valid() const;
    QString comparingString() const override;
    QString description() const;
    void shiftTimeBy(double seconds) { start += seconds; }

    // A "Word:" row of at least four tokens; none for other or invalid rows.
    static std::shared_ptr<ZNWordSyncTiming> wordSyncTimingFromPSyncOutComponemts(const ZNOutFileTokens& tokens);
    // Two or more records as one: words joined, first start, last end; one record as it is.
    static std::shared_ptr<ZNWordSyncTiming>
    combinedSyncTimings(const std::vector<std::shared_ptr<ZNWordSyncTiming>>& records, const QString& delimiter);
};

using ZNWordSyncTimings = std::vector<std::shared_ptr<ZNWordSyncTiming>>;

// One caption row with its words.
class ZNCaptionSyncTiming : public OTComparingString {
public:
    double start = 0.0;
    double duration = 0.0;
    QString captionText;
    quint64 originalLineNumber = 0;
    QString issue;

    double end() const { return start + duration; }
    void setEnd(double end) { duration = end - start; }
    bool valid() const;
    QString comparingString() const override;
    QString description() const;

    const ZNWordSyncTimings& wordSyncTimings() const { return m_words; }
    void addWordSyncTiming(std::shared_ptr<ZNWordSyncTiming> word);
    // The caption and its words.
    void shiftTimeBy(double seconds);

    // A "Caption:" row of at least four tokens; none for other or invalid rows.
    static std::shared_ptr<ZNCaptionSyncTiming> captionSyncTimingFromPSyncOutComponemts(const ZNOutFileTokens& tokens);

private:
    ZNWordSyncTimings m_words;
};

using ZNCaptionSyncTimings = std::vector<std::shared_ptr<ZNCaptionSyncTiming>>;

// The quotes and dash a caption tool writes, straightened for comparing.
QString znCaptionSyncComparingText(QString text);
// A time token in milliseconds as seconds: the number it starts with (C locale), else 0.
double znCaptionSyncSeconds(QStringView token);
// The tokens joined by one character, for the log.
QString znJoinedTokens(const ZNOutFileTokens& tokens, QChar separator);

} // namespace zn
