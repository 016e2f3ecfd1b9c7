// Caption-sync out files applied to a small script: any file either is refused with nothing
// changed, or retimes the lines and their words to finite times, listing each issue with its
// reason.

#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "ScriptImportFuzzing.h"
#include "SubtitleFormats/ImportSynchData/ZNPSyncOutFileApplyTask.h"
#include "VoiceRecognition/ZNDamerauLevenshteinSimilarity.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// A snapshot of every line's start and end as text. Seventeen significant digits tell any two
// different doubles apart, so equal lists mean that no time has moved.
QStringList times(zn::Document& document)
{
    QStringList out;
    for (zn::ZNFilmedLine* line : document.project()->sortedFilmedLines())
        out << QStringLiteral("%1-%2").arg(line->startTime(), 0, 'g', 17).arg(line->end(), 0, 'g', 17);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zn;
    fuzz::ensureApplication();
    // Made once and kept for all inputs, while the document is built anew each time, so that no
    // input sees the lines an earlier one retimed.
    static UserDefaults defaults(fuzz::scratchPath(QStringLiteral("defaults.ini")));
    static const auto similarity = std::make_shared<ZNDamerauLevenshteinSimilarity>();
    Document document(&defaults);
    document.findOrCreateProject();
    ObjectContext& context = *document.managedObjectContext();
    ZNLanguage* english = ZNLanguage::languageWithCode(QStringLiteral("en"), &context);
    auto* scene = context.insert<ZNScene>();
    scene->setProject(document.project());
    const struct {
        const char* text;
        double start;
    } script[] = {{"Hello there.", 1.0}, {"Where are you going?", 3.0}, {"A well-known fact.", 6.0}, {"Goodbye.", 9.0}};
    // Gives each row a filmed line without a character and one English spoken line with the same
    // text for the file to be matched against.
    for (const auto& row : script) {
        auto* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(nullptr, scene, row.start,
                                                                            QString::fromUtf8(row.text));
        ZNSpokenLine::spokenLine(QString::fromUtf8(row.text), line, 1.5, english);
    }
    const QStringList before = times(document);

    auto task = std::make_shared<ZNPSyncOutFileApplyTask>(&document);
    task->setShouldShowProgress(false);
    task->setFileURL(fuzz::writeScratchFile(QStringLiteral("sync.out"), QByteArrayView(data, qsizetype(size))));
    // The lowest bit of the first byte chooses whether word timings are applied, so both paths get
    // fuzzed: a file starting with '1' (0x31) turns them on, '0' (0x30) off. That byte stays part
    // of the file, and the size test keeps an empty input from being read.
    task->setShouldApplyWordTimings(size && (data[0] & 1));
    task->setSimilarity(similarity);
    const bool ok = fuzz::runTaskToCompletion(task);
    if (!ok)
        ZN_FUZZ_CHECK(times(document) == before);
    // Runs after a refusal as well as after a success.
    for (ZNFilmedLine* line : document.project()->sortedFilmedLines()) {
        ZN_FUZZ_CHECK(std::isfinite(line->startTime()) && std::isfinite(line->end()));
        for (const ZNWord* word : line->currentlyDefaultSpokenLine()->sortedWordList()) {
            // A word may have no timing; it then counts as 0.0 and passes, so only times that are
            // present can fail.
            const double start = word->normalStart().value_or(0.0);
            const double duration = word->normalDuration().value_or(0.0);
            ZN_FUZZ_CHECK(std::isfinite(start) && std::isfinite(duration));
        }
    }
    for (const ZNCaptionSyncIssue& issue : task->issues())
        ZN_FUZZ_CHECK(!issue.message.isEmpty());
    fuzz::settle();
    return 0;
}
