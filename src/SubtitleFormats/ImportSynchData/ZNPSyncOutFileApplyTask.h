#pragma once

#include "BackgroundTask/ZNBaseTask.h"
#include "Common/StringDiff/OTStringDiffCommonPair.h"
#include "Common/StringDiff/OTStringDiffProgressReporter.h"
#include "SubtitleFormats/ImportSynchData/ZNCaptionSyncIssue.h"
#include "SubtitleFormats/ImportSynchData/ZNCaptionSyncTiming.h"

#include <functional>
#include <memory>
#include <set>
#include <optional>
#include <vector>

namespace zn {

class OTStringDiffForCaptionSynch;
class OTStringSimilarity;
class ZNFilmedLine;
class ZNWord;
class ZNWordSeparator;

inline constexpr const char* kZNCaptionSyncImportErrorDomain = "CaptionSyncImportErrorDomain";
inline constexpr int kZNCaptionSyncImportErrorCode = 180001;

// Brings the timings of a caption-sync out file onto the project's lines: captions are lined up
// with the script lines by a tolerant diff; matched lines take their caption's times (and, when
// asked, its word times); the others are matched word by word or keep their times. What could
// not be done cleanly becomes an issue; a file that places no line changes nothing.
class ZNPSyncOutFileApplyTask : public ZNBaseTask, public OTStringDiffProgressReporter {
public:
    explicit ZNPSyncOutFileApplyTask(ZNTaskDocument* document = nullptr);
    ~ZNPSyncOutFileApplyTask() override;

    void setFileURL(const QString& path) { m_url = path; }
    const QString& fileURL() const { return m_url; }
    void setShouldApplyWordTimings(bool on) { m_applyWordTimings = on; }
    void setSaveDebugInfo(bool on) { m_saveDebugInfo = on; }
    // The tolerant comparison of texts; without one only exact and refined texts match.
    void setSimilarity(std::shared_ptr<const OTStringSimilarity> similarity) { m_similarity = std::move(similarity); }
    // The document project's start offset, read on the main thread before the start.
    void setDocumentStartOffsetTime(double seconds) { m_documentStartOffset = seconds; }
    // Where the debug report goes and the project name it carries.
    void setDebugInfoFolder(const QString& folder) { m_debugFolder = folder; }
    void setProjectNameForPrint(const QString& name) { m_projectName = name; }

    bool taskMain() override;

    const std::vector<ZNCaptionSyncIssue>& issues() const { return m_issues; }
    std::size_t numberOfAdjustedLines() const { return m_adjusted; }
    const QString& debugInfo() const { return m_debugInfo; }
    void updateStringDiffProgress(double progress) override;

    // The out file.
    static ZNOutFileTokens rowDataFromRawRowString(QStringView row);
    // The captions of fileURL with their words, shifted by projectStartOffsetTime; none when
    // the file cannot be read.
    std::optional<ZNCaptionSyncTimings> dataRows();
    void setProjectStartOffsetTime(double seconds) { m_projectStartOffset = seconds; }
    void setWordSeparator(std::shared_ptr<const ZNWordSeparator> separator) { m_wordSeparator = std::move(separator); }

    // Word timings: the fractions of the script words from the records (as many as words).
    void adjustWordTime(const std::vector<ZNWord*>& words, const ZNWordSyncTimings& sync);
    bool adjustWordsWithHyphens(const std::vector<ZNWord*>& words, const ZNWordSyncTimings& sync);
    bool adjustWordsWithFilling(const std::vector<ZNWord*>& words, const ZNWordSyncTimings& sync);
    bool adjustWordsWithReplacement(const std::vector<ZNWord*>& words, const ZNWordSyncTimings& sync);
    // On a word diff of script words (left) against records (right, the diff's right indexes
    // pointing into records).
    static ZNWordSyncTimings hyphenCombinedSyncDataFromDiffBlocks(const OTStringDiffCommonPair::List& diff,
                                                                  const ZNWordSyncTimings& records);
    static bool canFillMissingSyncs(const OTStringDiffCommonPair::List& diff);
    static ZNWordSyncTimings filledSyncTimings(const OTStringDiffCommonPair::List& diff,
                                               const ZNWordSyncTimings& records, double captionStartTime);
    static ZNWordSyncTimings replacedSyncTimings(const OTStringDiffCommonPair::List& diff,
                                                 const ZNWordSyncTimings& records, double captionStartTime);
    // One record per word of a line found by some of its words: a matched word's own record
    // (matched[i]), an unmatched run sharing the time between the records around it, or between
    // the line's start or end and the nearest record.
    static ZNWordSyncTimings partlyMatchedSyncTimings(const std::vector<ZNWord*>& words,
                                                      const ZNWordSyncTimings& matched, double start, double end);

protected:
    QString undoName() const override { return QObject::tr("Caption Sync"); }

private:
    struct LineCandidate;
    bool matchAndApplyWithSync(const ZNCaptionSyncTimings& captions);
    void applyCommonChunk(const OTStringDiffCommonPair::List& chunk);
    void applyChangedChunk(const OTStringDiffCommonPair::List& chunk);
    void placeScenesAtTheirLines();
    // taken: the out-file words some script word of the chunk was matched to.
    void adjustPartialMatchingLinesTiming(LineCandidate& candidate, const std::set<const ZNWordSyncTiming*>& taken);
    OTStringDiffCommonPair::List wordDiff(const std::vector<ZNWord*>& words, const ZNWordSyncTimings& sync) const;
    void raiseIssue(ZNFilmedLine* line, const QString& message);
    // Only made when asked for: describing 10,000 captions and their diff costs more than
    // applying them.
    template <class MakeText> void debug(MakeText&& text)
    {
        if (m_saveDebugInfo)
            m_debugInfo += text();
    }
    void writeDebugInfo();

    QString m_url;
    bool m_applyWordTimings = false;
    bool m_saveDebugInfo = false;
    std::shared_ptr<const OTStringSimilarity> m_similarity;
    std::optional<double> m_documentStartOffset;
    QString m_debugFolder;
    QString m_projectName;
    double m_projectStartOffset = 0.0;
    std::shared_ptr<const ZNWordSeparator> m_wordSeparator;
    std::unique_ptr<OTStringDiffForCaptionSynch> m_diffEngine;
    std::vector<ZNFilmedLine*> m_lines;
    ZNCaptionSyncTimings m_captions;
    std::vector<ZNCaptionSyncIssue> m_issues;
    std::set<ZNFilmedLine*> m_placedLines; // the lines the file gave a time
    std::size_t m_adjusted = 0;
    QString m_debugInfo;
};

} // namespace zn
