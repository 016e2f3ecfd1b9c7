#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "Reports/BackgroundTask/ZNHTMLReportHelper.h"
#include "Reports/BackgroundTask/ZNReportGeneratingTask.h"

#include <QStringList>

#include <map>
#include <vector>

namespace zn {

class ZNCharacter;
class ZNFilmedLine;
class ZNLanguage;
class ZNReportFileStream;
class ZNScene;
class ZNSpokenLine;
class ZNTimeCodeOption;

// The fixed HTML reports' common base: reads the project in its child context, builds the whole
// document in memory and writes it as one file, or as one file per character. Subclasses give
// reportTitle() and htmlReportContentForProject(). Made with std::make_shared; the content
// builders run on the task's worker.
class ZNBaseHTMLReportGenerateTask : public ZNBaseReadOnlyTask, public ZNReportGeneratingTask {
public:
    ZNBaseHTMLReportGenerateTask();
    explicit ZNBaseHTMLReportGenerateTask(ZNTaskDocument* document);

    // Main thread: takes the project's print name from the document unless one was set.
    void start() override;
    bool taskMain() override;

    // --- ZNReportGeneratingTask
    std::optional<QString> innerHeadStringForProject(ZNProject* project) override;
    std::optional<QString> innerBodyStringForProject(ZNProject* project) override;
    void updateBodyNodeGenerationProgressWithIndex(quint64 index, quint64 count) override;
    QString fileURL() const override { return m_fileURL; }
    void setFileURL(const QString& path) override { m_fileURL = path; }
    QString reportTitle() const override { return QStringLiteral("Base Report"); }
    QString embeddedStyleString() const override { return ZNHTMLReportHelper::embeddedStyleString(); }
    ZNTaskCommon& reportTask() override { return *this; }

    const QString& reportFileNamePrefix() const { return m_reportFileNamePrefix; }
    void setReportFileNamePrefix(const QString& prefix) { m_reportFileNamePrefix = prefix; }
    bool individualCharacterReports() const { return m_individualCharacterReports; }
    void setIndividualCharacterReports(bool on) { m_individualCharacterReports = on; }
    // The name the report is for; "Untitled ZN2 Project" when neither set nor given by the document.
    const QString& projectNameForPrint() const { return m_projectNameForPrint; }
    void setProjectNameForPrint(const QString& name) { m_projectNameForPrint = name; }
    const std::vector<ZNCharacter*>& sortedCharacters() const { return m_sortedCharacters; }
    std::size_t currentCharacterIndexForIndividualReports() const { return m_currentCharacterIndex; }
    const std::vector<ZNLanguage*>& sortedLanguages() const { return m_sortedLanguages; }

    // Whether the report reads the lines' words; one that does not copies the project without
    // them (most of a project's objects are words). The default: it does.
    virtual bool readsWords() const { return true; }
    // Copies the words even for a report that reads none (outputs compared both ways).
    void setWordsCopiedAnyway(bool on) { m_wordsCopiedAnyway = on; }
    // The length from which a single report's body goes to the file as it is made (0: made whole
    // first); for the tests.
    void setBodyPieceLength(qsizetype length) { m_bodyPieceLength = length; }

    // (index + 1) / count of the body's share of the progress, between 0.1 and 0.9.
    static double bodyProgress(quint64 index, quint64 count);
    // The line table's columns of the per-character reports.
    static const QStringList& characterColumnKeys();
    static const QStringList& characterColumnWidths();

protected:
    std::unique_ptr<ObjectContext> makeChildContext(ObjectContext& main) override;
    virtual QString htmlReportContentForProject(ZNProject* project);
    // The content written at the end of out; by default htmlReportContentForProject's.
    virtual void appendReportContentForProject(ZNProject* project, QString& out);

    bool outputIndividualReportsForProject(ZNProject* project);
    bool outputStandardReportForProject(ZNProject* project);
    // While a single report is written: the body made so far goes to the file once it is long
    // enough, and out starts again (content writers call it between pieces, a scene say).
    void writeBodyMadeSoFar(QString& out);
    // Room for a body of about length: all of it, or a piece's while the body goes to the file.
    void reserveBody(QString& out, qsizetype length) const;
    void incrementProgressForLine();

    std::vector<ZNSpokenLine*> defaultLanugageFirstSortedSpokenLinesFor(ZNFilmedLine* line) const;
    // The same after the line's default-language spoken line first, found already.
    std::vector<ZNSpokenLine*> spokenLinesAfterDefault(ZNFilmedLine* line, ZNSpokenLine* first) const;
    // The line's spoken line in the project's default language; none when it has none (no
    // stand-in from another language).
    ZNSpokenLine* defaultSpokenLineOf(const ZNFilmedLine* line) const;
    QString htmlStringForCharacter(const ZNCharacter* character) const;
    std::vector<ZNFilmedLine*> linesOfCharacter(const ZNCharacter* character) const;
    QString htmlStringForScene(ZNScene* scene, bool showDuration) const;
    QString htmlStringForLineTablesInArray(const std::vector<ZNFilmedLine*>& lines, const QStringList& columnKeys,
                                           const QStringList& widthList);
    QString htmlStringForFilmedLine(ZNFilmedLine* line, const QStringList& columnKeys,
                                    const QStringList& widthList) const;
    // The same written at the end of out: a report's tables go into one text without copies.
    void appendLineTablesInArray(const std::vector<ZNFilmedLine*>& lines, const QStringList& columnKeys,
                                 const QStringList& widthList, QString& out);
    void appendFilmedLine(ZNFilmedLine* line, const QStringList& columnKeys, const QStringList& widthList,
                          QString& out) const;
    static std::vector<qint64> lineNumberList(const std::vector<ZNFilmedLine*>& lines);
    static QString htmlStringForLineNumberBoxWithLines(const std::vector<ZNFilmedLine*>& lines, quint64 itemsPerLine,
                                                       const ZNHTMLAttributes& tableAttributes,
                                                       const ZNHTMLAttributes& cellAttributes);
    static QString htmlStringForLineStatsBoxWithRowTitle(const QStringList& titles, const QStringList& values,
                                                         const ZNHTMLAttributes& tableAttributes,
                                                         const ZNHTMLAttributes& titleCellAttributes,
                                                         const ZNHTMLAttributes& valueCellAttributes);
    // The character reports' boxes: line numbers ten a row, and a character's statistics.
    static QString characterLineNumberBox(const std::vector<ZNFilmedLine*>& lines);
    static QString characterStatsBox(const QStringList& titles, const QStringList& values);
    static double durationOfLines(const std::vector<ZNFilmedLine*>& lines);
    static QStringList lineStatValuesWithlines(const std::vector<ZNFilmedLine*>& lines,
                                               const ZNTimeCodeOption& timeCodeOption);
    QString htmlStringForTotalLineStatsWithStatData(const std::map<QString, QStringList>& statData,
                                                    quint64 totalLineCount, quint64 letterCount, double duration,
                                                    const ZNTimeCodeOption& timeCodeOption) const;

private:
    struct LineCells;
    // Each row between rowOpening and rowClosing.
    static LineCells lineCellsOf(const QStringList& columnKeys, const QStringList& widthList, QStringView rowOpening,
                                 QStringView rowClosing);
    void appendFilmedLine(ZNFilmedLine* line, LineCells& cells, QString& out) const;

    QString m_fileURL;
    QString m_reportFileNamePrefix;
    bool m_individualCharacterReports = false;
    bool m_wordsCopiedAnyway = false;
    qsizetype m_bodyPieceLength = 128 * 1024;
    ZNReportFileStream* m_bodyFile = nullptr; // while a single report's body is made
    QString m_projectNameForPrint;
    std::vector<ZNCharacter*> m_sortedCharacters;
    std::size_t m_currentCharacterIndex = 0;
    std::vector<ZNLanguage*> m_sortedLanguages;
    ZNLanguage* m_defaultLanguage = nullptr;
    quint64 m_lineCount = 1;
    quint64 m_currentLineIndex = 0;
};

} // namespace zn
