/*
 * Builds HTML reports from the task's copy of a project. taskMain first loads the sorted
 * characters, the sorted languages and the default language, which the helpers below rely on, and
 * then writes either one page for the project or one page per character. Both ways ask the same
 * head and body methods for their parts. The single page can go to its file in pieces while the
 * body is still being made, whereas a character's page is put together in memory. Tables of lines
 * prepare their cell layout once and fill it in line by line.
 */
#include "Reports/BackgroundTask/ZNBaseHTMLReportGenerateTask.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Reports/BackgroundTask/ZNReportFileWriting.h"
#include "Reports/ReportsLog.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace zn {

using namespace ZNHTMLReportHelper;

namespace {

QString textOf(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

} // namespace

ZNBaseHTMLReportGenerateTask::ZNBaseHTMLReportGenerateTask() = default;

ZNBaseHTMLReportGenerateTask::ZNBaseHTMLReportGenerateTask(ZNTaskDocument* document) : ZNBaseReadOnlyTask(document)
{
}

void ZNBaseHTMLReportGenerateTask::start()
{
    // A name that is already set is kept; the document is asked only when there is none.
    if (m_projectNameForPrint.isEmpty())
        m_projectNameForPrint = znProjectNameForPrintOf(znDocument());
    ZNBaseReadOnlyTask::start();
}

bool ZNBaseHTMLReportGenerateTask::taskMain()
{
    ObjectContext* context = childManagedObjectContext();
    ZNProject* project = context ? ZNProject::projectInManagedObjectContext(context) : nullptr;
    // Covers both a missing context and a context without a project, so the code below can use
    // context and project unchecked.
    if (!project) {
        qCWarning(lcReports, "No Project?");
        setLastError(ZNError(kZNReportNoProjectErrorCode, QStringLiteral("No Project found.")));
        return false;
    }
    // Only the copy is renumbered; it is never saved.
    project->updateLineNumbers();
    // A character without an order counts as 0.0, and characters with equal orders keep the order
    // in which they were fetched.
    m_sortedCharacters = context->fetch<ZNCharacter>();
    std::stable_sort(
        m_sortedCharacters.begin(), m_sortedCharacters.end(),
        [](const ZNCharacter* a, const ZNCharacter* b) { return a->order().value_or(0.0) < b->order().value_or(0.0); });
    m_sortedLanguages = ZNLanguage::allProjectLanguagesInContext(context);
    // Languages of the same name are ordered by their code, so their place does not depend on the
    // order in which they come from the context.
    std::stable_sort(m_sortedLanguages.begin(), m_sortedLanguages.end(), [](const ZNLanguage* a, const ZNLanguage* b) {
        const QString an = textOf(a->name()), bn = textOf(b->name());
        return an != bn ? an < bn : textOf(a->code()) < textOf(b->code());
    });
    m_defaultLanguage = ZNLanguage::currentDefaultLanguageInContext(context);
    updateMessage(QStringLiteral("Generating report..."));
    // The flag also decides what m_fileURL means: the file to write for a standard report, the
    // folder to fill for individual ones.
    return m_individualCharacterReports ? outputIndividualReportsForProject(project)
                                        : outputStandardReportForProject(project);
}

bool ZNBaseHTMLReportGenerateTask::outputStandardReportForProject(ZNProject* project)
{
    // The head is made before the file stream is opened, so a failure here ends the task without
    // touching the file.
    const std::optional<QString> head = innerHeadStringForProject(project);
    if (!head) {
        qCWarning(lcReports, "No head?");
        setLastError(ZNError(kZNReportContentErrorCode, QStringLiteral("Failed to create report head.")));
        return false;
    }
    updateProgress(0.1);
    // At least 1, because bodyProgress divides by it. The running index starts again here, so the
    // progress counts the lines of this report only.
    m_lineCount = std::max<quint64>(1, childManagedObjectContext()->count<ZNFilmedLine>());
    m_currentLineIndex = 0;
    // The page goes to the file as it is made; the file stays as it was unless all of it is.
    ZNReportFileStream file(m_fileURL);
    // The head must be in the stream before the body is asked for, since pieces of the body may
    // follow it while innerBodyStringForProject is still running.
    for (const QStringView part : {QStringView(documentTypeLine()), QStringView(u"<html>\n<head>\n"),
                                   QStringView(*head), QStringView(u"</head>\n<body>\n")})
        file.write(part);
    // A set m_bodyFile is what turns streaming on in writeBodyMadeSoFar. With a piece length of 0
    // it stays null and the whole body is built in memory.
    m_bodyFile = m_bodyPieceLength > 0 ? &file : nullptr;
    const std::optional<QString> body = innerBodyStringForProject(project);
    // The stream is a local variable, so the member must not keep pointing at it once the body is
    // made.
    m_bodyFile = nullptr;
    if (!body) {
        qCWarning(lcReports, "No body?");
        setLastError(ZNError(kZNReportContentErrorCode, QStringLiteral("Failed to create report body.")));
        return false;
    }
    updateProgress(0.9);
    // When the body was streamed, this is just the rest that had not been written yet; otherwise
    // it is all of it.
    file.write(*body);
    file.write(u"</body>\n</html>");
    if (cancelled())
        return false; // the file stays as it was
    ZNError error;
    // Nothing replaces the report until this succeeds, which is why each earlier return simply
    // leaves without committing.
    if (!file.commit(&error)) {
        qCWarning(lcReports) << error.message;
        setLastError(error);
        return false;
    }
    updateProgress(1.0);
    return true;
}

void ZNBaseHTMLReportGenerateTask::writeBodyMadeSoFar(QString& out)
{
    // Does nothing when streaming is off or the piece is still too short. Since m_bodyFile is set
    // only with a piece length above 0, out cannot be empty below and out.back() is valid.
    if (!m_bodyFile || out.size() < m_bodyPieceLength)
        return;
    // A pair's first half waits for its second (the encoder would keep it anyway).
    const qsizetype whole = out.back().isHighSurrogate() ? out.size() - 1 : out.size();
    // If out holds 1000 code units and the last is a first half, 999 are written and that one
    // stays at the front of out for the next piece.
    m_bodyFile->write(QStringView(out).first(whole));
    out.remove(0, whole); // keeps the room for the next piece
}

// With a piece length of 1000 and an expected length of 50000, a streamed body gets room for 2000
// more code units and an unstreamed one for 50000.
void ZNBaseHTMLReportGenerateTask::reserveBody(QString& out, qsizetype length) const
{
    // A piece overshoots by what was appended since the last call.
    out.reserve(out.size() + (m_bodyFile ? std::min(length, 2 * m_bodyPieceLength) : length));
}

// Writes one page per character into the folder m_fileURL. The head is made once and shared by all
// pages, and the first failure ends the run.
bool ZNBaseHTMLReportGenerateTask::outputIndividualReportsForProject(ZNProject* project)
{
    const std::optional<QString> head = innerHeadStringForProject(project);
    if (!head) {
        qCWarning(lcReports, "No head for characters");
        setLastError(ZNError(kZNReportContentErrorCode, QStringLiteral("Failed to create report head.")));
        return false;
    }
    // Set once for the whole run and not per character, so the progress goes on rising from one
    // page to the next.
    m_lineCount = std::max<quint64>(1, childManagedObjectContext()->count<ZNFilmedLine>());
    m_currentLineIndex = 0;
    const QString beginning =
        documentTypeLine() + QStringLiteral("<html>\n<head>\n") + *head + QStringLiteral("</head>\n");
    // The underscore belongs to the prefix, so without a prefix the file name starts directly with
    // the character's name.
    const QString prefix = m_reportFileNamePrefix.isEmpty() ? QString() : m_reportFileNamePrefix + u'_';
    const QDir folder(m_fileURL);
    // Holds the file names of this run and starts empty each time; it is handed to each call that
    // picks a name.
    QStringList taken;
    for (std::size_t i = 0; i < m_sortedCharacters.size(); ++i) {
        // Must be set before the body is asked for. The project passed in is the same for every
        // character, so this index is what tells the content whose page is being made.
        m_currentCharacterIndex = i;
        const QString name = textOf(m_sortedCharacters[i]->name());
        if (cancelled())
            return false; // the characters' files written so far stay
        // No m_bodyFile is set on this path, so writeBodyMadeSoFar does nothing and the body comes
        // back whole.
        const std::optional<QString> body = innerBodyStringForProject(project);
        if (!body) {
            qCWarning(lcReports) << "No body for character" << name;
            setLastError(ZNError(kZNReportContentErrorCode, QStringLiteral("Failed to create report body.")));
            return false;
        }
        // Either slash could be read as a folder separator when the path is put together, so "A/B"
        // becomes "A_B". The unchanged name is still used for the log.
        QString safeName = name;
        safeName.replace(u'/', u'_').replace(u'\\', u'_');
        // "A/B" and "A_B" would otherwise share a file, the second replacing the first.
        const QString fileName = znUniqueReportFileName(prefix + safeName, QStringLiteral(".html"), taken);
        // The parts are joined and encoded in one go, and the shared beginning is not rebuilt for
        // each character.
        const QByteArray html = znUtf8Joined({beginning, u"<body>\n", *body, u"</body>\n</html>"});
        ZNError error;
        if (!znWriteReportFile(folder.filePath(fileName), html, &error)) {
            qCWarning(lcReports) << error.message;
            setLastError(error);
            return false;
        }
    }
    return true;
}

// The default head does not depend on the project, hence the unnamed parameter.
std::optional<QString> ZNBaseHTMLReportGenerateTask::innerHeadStringForProject(ZNProject*)
{
    return metaAndStyleHead();
}

std::optional<QString> ZNBaseHTMLReportGenerateTask::innerBodyStringForProject(ZNProject* project)
{
    // Appended in turn: the content is most of the report and is copied once.
    QString out = QStringLiteral("<h1>");
    // The title and the project name are plain text and are encoded, so that an ampersand or angle
    // bracket in them is shown instead of being read as markup.
    appendEncodedInnerText(reportTitle(), out);
    out += u"</h1>\n<h2>For ";
    appendEncodedInnerText(m_projectNameForPrint, out);
    out += u"</h2>\n";
    appendOpenTag(u"div", {{QStringLiteral("class"), QStringLiteral("content")}}, out);
    out += u'\n';
    // Content that calls writeBodyMadeSoFar removes from out what it has written, including the
    // headings above. What is returned may then be only the tail, so positions in out must not be
    // kept across this call.
    appendReportContentForProject(project, out);
    appendCloseTag(u"div", out);
    out += u'\n';
    return out;
}

// The way for reports that build their content as one string. A report with much content can
// append to out directly, which saves this copy and allows streaming.
void ZNBaseHTMLReportGenerateTask::appendReportContentForProject(ZNProject* project, QString& out)
{
    out += htmlReportContentForProject(project);
}

// This text ends up in the page of a report that provides neither this method nor its own
// appendReportContentForProject.
QString ZNBaseHTMLReportGenerateTask::htmlReportContentForProject(ZNProject*)
{
    return QStringLiteral("Should override htmlReportContentForProject");
}

std::unique_ptr<ObjectContext> ZNBaseHTMLReportGenerateTask::makeChildContext(ObjectContext& main)
{
    // A report that reads words, or has m_wordsCopiedAnyway set, gets the base class's context;
    // any other gets one made with "ZNWord" named apart. A report that starts to use words must
    // therefore make readsWords answer true.
    if (readsWords() || m_wordsCopiedAnyway)
        return ZNBaseReadOnlyTask::makeChildContext(main);
    return main.createChildContext({QStringLiteral("ZNWord")});
}

double ZNBaseHTMLReportGenerateTask::bodyProgress(quint64 index, quint64 count)
{
    // Maps the lines onto the stretch from 0.1 to 0.9, between the head and the closing steps.
    // Index 49 of 100 gives 50 / 100 * 0.8 + 0.1 = 0.5. The cap holds when lines are counted more
    // than once: index 199 of 100 would give 1.7 and becomes 1.0. The count must not be 0.
    return std::min(1.0, double(index + 1) / double(count) * 0.8 + 0.1);
}

const QStringList& ZNBaseHTMLReportGenerateTask::characterColumnKeys()
{
    // Goes together with characterColumnWidths by position. A key added here needs a width there,
    // or appendLineTablesInArray writes an error message instead of the table.
    static const QStringList keys{QStringLiteral("lineNumber"), QStringLiteral("scriptText"),
                                  QStringLiteral("startTimeCode"), QStringLiteral("endTimeCode")};
    return keys;
}

const QStringList& ZNBaseHTMLReportGenerateTask::characterColumnWidths()
{
    // One width for each of characterColumnKeys, in the same order, adding up to 100%.
    static const QStringList widths{QStringLiteral("10%"), QStringLiteral("70%"), QStringLiteral("10%"),
                                    QStringLiteral("10%")};
    return widths;
}

void ZNBaseHTMLReportGenerateTask::updateBodyNodeGenerationProgressWithIndex(quint64 index, quint64 count)
{
    // Guards the division in bodyProgress; with a count of 0 the progress stays where it was.
    if (count > 0)
        updateProgress(bodyProgress(index, count));
}

void ZNBaseHTMLReportGenerateTask::incrementProgressForLine()
{
    ++m_currentLineIndex;
    if (m_currentLineIndex % 5 == 0)
        updateBodyNodeGenerationProgressWithIndex(m_currentLineIndex, m_lineCount);
}

std::vector<ZNSpokenLine*>
ZNBaseHTMLReportGenerateTask::defaultLanugageFirstSortedSpokenLinesFor(ZNFilmedLine* line) const
{
    // For callers that do not have the default-language line yet; appendFilmedLine, which has
    // already found it, calls spokenLinesAfterDefault itself.
    return spokenLinesAfterDefault(line, defaultSpokenLineOf(line));
}

std::vector<ZNSpokenLine*> ZNBaseHTMLReportGenerateTask::spokenLinesAfterDefault(ZNFilmedLine* line,
                                                                                 ZNSpokenLine* first) const
{
    // Without a first line the result is empty, even if the line is spoken in other languages.
    if (!first)
        return {};
    std::vector<ZNSpokenLine*> out{first};
    for (ZNLanguage* language : m_sortedLanguages) {
        // The language of the first line is passed over so that it does not appear twice. With
        // English, French and German in the project and German as default, the order is German,
        // English, French.
        if (language == first->language())
            continue;
        // A language in which the line is not spoken is left out, so the result can be shorter
        // than the list of languages.
        if (ZNSpokenLine* other = line->spokenLineInLanguage(language))
            out.push_back(other);
    }
    return out;
}

ZNSpokenLine* ZNBaseHTMLReportGenerateTask::defaultSpokenLineOf(const ZNFilmedLine* line) const
{
    // Null in three cases: no line, a project without a default language, or a line not spoken in
    // it. Callers have to check.
    return line && m_defaultLanguage ? line->spokenLineInLanguage(m_defaultLanguage) : nullptr;
}

QString ZNBaseHTMLReportGenerateTask::htmlStringForCharacter(const ZNCharacter* character) const
{
    QString out;
    // The name is encoded before it goes between the tags. A character without a name gives an
    // empty paragraph.
    appendHTMLStringWithTag(QStringLiteral("p"), {{QStringLiteral("class"), QStringLiteral("character_name")}},
                            encodedInnerTextString(textOf(character->name())), out);
    return out;
}

std::vector<ZNFilmedLine*> ZNBaseHTMLReportGenerateTask::linesOfCharacter(const ZNCharacter* character) const
{
    // A local list is sorted, so the character's own order of lines is not changed. Lines that
    // start at the same time keep their order from that list.
    std::vector<ZNFilmedLine*> lines = character->filmedLine();
    std::stable_sort(lines.begin(), lines.end(),
                     [](const ZNFilmedLine* a, const ZNFilmedLine* b) { return a->startTime() < b->startTime(); });
    return lines;
}

QString ZNBaseHTMLReportGenerateTask::htmlStringForScene(ZNScene* scene, bool showDuration) const
{
    // The widths always add up to 100%: 70, 10, 10 and 10 with the duration, 80, 10 and 10 without
    // it.
    const auto width = [](const char* w) {
        return ZNHTMLAttributes{{QStringLiteral("width"), QString::fromLatin1(w)}};
    };
    QString out = openTag(QStringLiteral("table"), {{QStringLiteral("class"), QStringLiteral("scene")},
                                                    {QStringLiteral("width"), QStringLiteral("100%")}}) +
                  u'\n' + openTag(QStringLiteral("tr")) + u'\n';
    // The scene's text carries styles and is converted to HTML, while the timecodes after it are
    // plain text and only need encoding.
    out += tableCellWithText(htmlFromStyledText(ZNScriptNode::visibleTextFrom(scene->scriptText())),
                             width(showDuration ? "70%" : "80%"));
    out += tableCellWithText(encodedInnerTextString(scene->startTimeCode()), width("10%"));
    out += tableCellWithText(encodedInnerTextString(scene->endTimeCode()), width("10%"));
    if (showDuration)
        out += tableCellWithText(encodedInnerTextString(scene->durationTimeCode()), width("10%"));
    out += u'\n' + closeTag(QStringLiteral("tr")) + u'\n' + closeTag(QStringLiteral("table")) + u'\n';
    return out;
}

QString ZNBaseHTMLReportGenerateTask::htmlStringForLineTablesInArray(const std::vector<ZNFilmedLine*>& lines,
                                                                     const QStringList& columnKeys,
                                                                     const QStringList& widthList)
{
    QString out;
    // Same tables as appendLineTablesInArray, but as a string of their own; appending saves the
    // copy when the report is already being built in one string.
    appendLineTablesInArray(lines, columnKeys, widthList, out);
    return out;
}

// A line's cells as the reports write them: what comes before each value (the end of the cell
// before, the cell's opening tag with its width) is the same for every line, made once a table.
struct ZNBaseHTMLReportGenerateTask::LineCells {
    // The key paths are turned into these values once per layout, so that writing a cell is a
    // switch and not a string comparison for every line. A new key path needs a value here, an
    // entry in lineCellsOf and a case in appendFilmedLine.
    enum class Value { LineNumber, CharacterName, ScriptText, StartTimeCode, EndTimeCode, DurationTimeCode, None };
    std::vector<std::pair<QString, Value>> cells; // what comes before the value, the value
    QString closing; // after the last value
    // The project of the last line written and its time code option.
    const ZNProject* project = nullptr;
    // Kept between lines so that the option is asked for again only when a line belongs to another
    // project than the one before.
    std::shared_ptr<ZNTimeCodeOption> option;
};

// Prepares the fixed text around the values. The first cell's piece begins with the row's opening,
// each later one with the end of the previous cell, and closing ends the last cell and then the
// row. widthList is read by position, so it needs at least as many entries as columnKeys.
ZNBaseHTMLReportGenerateTask::LineCells ZNBaseHTMLReportGenerateTask::lineCellsOf(const QStringList& columnKeys,
                                                                                  const QStringList& widthList,
                                                                                  QStringView rowOpening,
                                                                                  QStringView rowClosing)
{
    using Value = LineCells::Value;
    // The closed set of key paths the reports ask for; any other reads as empty.
    static const std::pair<QStringView, Value> known[] = {
        {u"lineNumber", Value::LineNumber},   {u"character.name", Value::CharacterName},
        {u"scriptText", Value::ScriptText},   {u"startTimeCode", Value::StartTimeCode},
        {u"endTimeCode", Value::EndTimeCode}, {u"durationTimeCode", Value::DurationTimeCode},
    };
    LineCells line;
    line.cells.reserve(std::size_t(columnKeys.size()));
    for (qsizetype i = 0; i < columnKeys.size(); ++i) {
        QString before = i == 0 ? rowOpening.toString() : QStringLiteral("</td>");
        before += u"<td";
        appendAttribute(u"width", widthList[i], before);
        before += u'>';
        // A key path that is not in the table keeps None, which leaves its cell empty but in
        // place, so the columns after it do not shift.
        Value value = Value::None;
        for (const auto& [key, named] : known)
            if (columnKeys[i] == key)
                value = named;
        line.cells.emplace_back(std::move(before), value);
    }
    // With no columns there is no cell piece to carry the row's opening, so closing takes it over
    // and the row is still opened before it is closed.
    line.closing = columnKeys.isEmpty() ? rowOpening.toString() : QStringLiteral("</td>");
    line.closing += rowClosing;
    return line;
}

void ZNBaseHTMLReportGenerateTask::appendLineTablesInArray(const std::vector<ZNFilmedLine*>& lines,
                                                           const QStringList& columnKeys, const QStringList& widthList,
                                                           QString& out)
{
    // No lines or no columns gives no output at all, not an empty table.
    if (lines.empty() || columnKeys.isEmpty())
        return;
    // lineCellsOf reads a width for every key, so the sizes must agree before it is called. The
    // message goes into the page as well as the log, where the table would have been.
    if (columnKeys.size() != widthList.size()) {
        const QString message =
            QStringLiteral("Invalid Set Up: %1 columns, %2 width list").arg(columnKeys.size()).arg(widthList.size());
        qCWarning(lcReports) << message;
        out += message;
        return;
    }
    // Made once and handed to each line by reference, so the time code option stored in it carries
    // over from one line to the next.
    LineCells row = lineCellsOf(columnKeys, widthList, u"<tr>", u"</tr>\n");
    appendOpenTag(u"table", {{QStringLiteral("width"), QStringLiteral("100%")}}, out);
    out += u'\n';
    for (ZNFilmedLine* line : lines) {
        appendFilmedLine(line, row, out);
        // Every line written counts, so a line that appears in two tables moves the progress
        // twice.
        incrementProgressForLine();
    }
    appendCloseTag(u"table", out);
    out += u'\n';
}

// Writes the cells without a row around them, since both row texts are empty; the caller adds the
// row. The layout is made anew on each call, so many lines are better written through
// appendLineTablesInArray.
void ZNBaseHTMLReportGenerateTask::appendFilmedLine(ZNFilmedLine* line, const QStringList& columnKeys,
                                                    const QStringList& widthList, QString& out) const
{
    LineCells cells = lineCellsOf(columnKeys, widthList, {}, {});
    appendFilmedLine(line, cells, out);
}

namespace {

void appendNumber(qint64 number, QString& out)
{
    // The digits are filled in from the end of the buffer. The longest qint64 takes 19 digits and
    // a sign, 20 places in all, so 24 are enough.
    char16_t digits[24];
    char16_t* end = digits + std::size(digits);
    char16_t* at = end;
    // Negating as unsigned also works for the smallest qint64, whose positive value does not fit
    // into a qint64.
    quint64 magnitude = number < 0 ? 0 - quint64(number) : quint64(number);
    // The test comes last so that 0 still writes one digit. For 305 the digits go in as 5, 0, 3
    // from right to left and read correctly afterwards.
    do {
        *--at = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (number < 0)
        *--at = u'-';
    out.append(reinterpret_cast<const QChar*>(at), end - at);
}

} // namespace

// Writes one line through a prepared layout: the fixed text before each value, the value, and at
// the end the closing text. cells is not const because the time code option is kept in it.
void ZNBaseHTMLReportGenerateTask::appendFilmedLine(ZNFilmedLine* line, LineCells& cells, QString& out) const
{
    using Value = LineCells::Value;
    // The timecodes are those of the default-language line, found once for all its cells.
    ZNSpokenLine* const spoken = defaultSpokenLineOf(line);
    // Uses spoken without a check, so it may be called only when there is a default-language line;
    // the cases below see to that.
    const auto appendTimeCode = [&](bool end) {
        // A line's texts are its project's option's texts of its start and end: written here
        // straight from its times, as the text exports do, instead of formatted into the
        // copy's texts, which nothing reads again.
        const ZNProject* project = spoken->project();
        // Without a project there is no option to write with, so the spoken line's own texts are
        // used.
        if (!project) {
            const auto [startText, endText] = spoken->startAndEndTimeCodes();
            appendEncodedInnerText(end ? endText : startText, out);
            return;
        }
        // The lines of a table normally share a project, so the option is fetched for the first
        // line and then reused.
        if (project != cells.project) {
            cells.project = project;
            cells.option = project->timeCodeOption();
        }
        const double start = spoken->startTime();
        char16_t text[ZNTimeCodeOption::kTimeCodeTextCapacity];
        // The end is the start plus the duration: a start of 10.0 and a duration of 2.5 write the
        // text for 12.5. The call returns the position after the last character, which gives the
        // text its length.
        const char16_t* textEnd =
            cells.option->writeTimeCodeFromTimeInterval(text, end ? start + spoken->durationTime() : start);
        appendEncodedInnerText(QStringView(text, textEnd), out);
    };
    for (const auto& [before, value] : cells.cells) {
        out += before;
        switch (value) {
        case Value::ScriptText: {
            bool first = true;
            // The default language comes first and the others follow, each after a line break.
            // With no default-language line the list is empty and so is the cell.
            for (ZNSpokenLine* inLanguage : spokenLinesAfterDefault(line, spoken)) {
                if (!first)
                    out += u"<br>";
                first = false;
                appendHTMLFromStyledText(ZNScriptNode::visibleTextFrom(inLanguage->scriptText()), out);
            }
            break;
        }
        case Value::LineNumber:
            // Shows the number the line has now, so updateLineNumbers must have run before, as
            // taskMain makes sure.
            appendNumber(line->lineNumber(), out);
            break;
        case Value::CharacterName:
            if (const ZNCharacter* character = line->character()) {
                // A stored name is appended straight from where it lies, without a copy; if none
                // is stored, name() is asked. A line without a character leaves the cell empty.
                if (const QString* name = character->storedValue(ZNCharacter::Name))
                    appendEncodedInnerText(*name, out);
                else
                    appendEncodedInnerText(textOf(character->name()), out);
            }
            break;
        case Value::StartTimeCode:
        case Value::EndTimeCode:
            // Without a default-language line the value is skipped, but the cell around it is
            // still written, so the row keeps its columns.
            if (spoken)
                appendTimeCode(value == Value::EndTimeCode);
            break;
        case Value::DurationTimeCode:
            if (spoken)
                appendEncodedInnerText(spoken->durationTimeCode(), out);
            break;
        case Value::None:
            break;
        }
    }
    out += cells.closing;
}

std::vector<qint64> ZNBaseHTMLReportGenerateTask::lineNumberList(const std::vector<ZNFilmedLine*>& lines)
{
    // The numbers keep the order of the lines given; they are neither sorted nor rid of
    // duplicates.
    std::vector<qint64> numbers;
    numbers.reserve(lines.size());
    for (const ZNFilmedLine* line : lines)
        numbers.push_back(line->lineNumber());
    return numbers;
}

QString ZNBaseHTMLReportGenerateTask::htmlStringForLineNumberBoxWithLines(const std::vector<ZNFilmedLine*>& lines,
                                                                          quint64 itemsPerLine,
                                                                          const ZNHTMLAttributes& tableAttributes,
                                                                          const ZNHTMLAttributes& cellAttributes)
{
    // A request for 0 items per row is treated as 1, since the row count below divides by it.
    const quint64 perRow = std::max<quint64>(1, itemsPerLine);
    const std::vector<qint64> numbers = lineNumberList(lines);
    const quint64 n = numbers.size();
    // Rounds up: 23 lines at 10 per row give (23 + 9) / 10 = 3 rows, the last with 7 blank cells.
    // An empty list still gets one row of blanks.
    const quint64 rows = std::max<quint64>(1, (n + perRow - 1) / perRow);
    QString out = openTag(QStringLiteral("table"), tableAttributes);
    for (quint64 r = 0; r < rows; ++r) {
        out += openTag(QStringLiteral("tr"));
        for (quint64 j = 0; j < perRow; ++j) {
            const quint64 index = r * perRow + j;
            // Places past the last number get a non-breaking space, so that each row has the same
            // number of cells and none is quite empty.
            out += tableCellWithText(index < n ? QString::number(numbers[index]) : QStringLiteral("&nbsp;"),
                                     cellAttributes);
        }
        out += closeTag(QStringLiteral("tr")) + u'\n';
    }
    return out + closeTag(QStringLiteral("table"));
}

QString ZNBaseHTMLReportGenerateTask::htmlStringForLineStatsBoxWithRowTitle(const QStringList& titles,
                                                                            const QStringList& values,
                                                                            const ZNHTMLAttributes& tableAttributes,
                                                                            const ZNHTMLAttributes& titleCellAttributes,
                                                                            const ZNHTMLAttributes& valueCellAttributes)
{
    // No titles gives no box at all, even if there are values.
    if (titles.isEmpty())
        return QString();
    // The loop below reads both lists by the same index, so unequal lists end here, and the
    // message takes the place of the box in the page.
    if (titles.size() != values.size()) {
        const QString message = QStringLiteral("Invalid line stats (the number of title/value items mismatches)");
        qCWarning(lcReports) << message;
        return message;
    }
    QString out = openTag(QStringLiteral("table"), tableAttributes);
    // Titles and values go into the cells as they are, so a caller with text that may hold special
    // characters must encode it first.
    for (qsizetype i = 0; i < titles.size(); ++i)
        out += openTag(QStringLiteral("tr")) + tableCellWithText(titles[i], titleCellAttributes) +
               tableCellWithText(values[i], valueCellAttributes) + closeTag(QStringLiteral("tr")) + u'\n';
    return out + closeTag(QStringLiteral("table"));
}

QString ZNBaseHTMLReportGenerateTask::characterLineNumberBox(const std::vector<ZNFilmedLine*>& lines)
{
    // Ten numbers per row, in the same "character_lines" class as the stats box, so that one style
    // rule covers both.
    return htmlStringForLineNumberBoxWithLines(lines, 10,
                                               {{QStringLiteral("class"), QStringLiteral("character_lines")}},
                                               {{QStringLiteral("width"), QStringLiteral("35")}});
}

QString ZNBaseHTMLReportGenerateTask::characterStatsBox(const QStringList& titles, const QStringList& values)
{
    // Titles and values are paired by position and must be equal in number; otherwise the page
    // shows the mismatch message.
    return htmlStringForLineStatsBoxWithRowTitle(titles, values,
                                                 {{QStringLiteral("class"), QStringLiteral("character_lines")}},
                                                 {{QStringLiteral("width"), QStringLiteral("300")},
                                                  {QStringLiteral("class"), QStringLiteral("bold")},
                                                  {QStringLiteral("style"), QStringLiteral("text-align:left;")}},
                                                 {{QStringLiteral("width"), QStringLiteral("50")}});
}

double ZNBaseHTMLReportGenerateTask::durationOfLines(const std::vector<ZNFilmedLine*>& lines)
{
    // Adds up the lines' own durations, so lines that overlap count in full: 2.0 and 3.5 give 5.5
    // even if they run at the same time. No lines gives 0.
    double sum = 0.0;
    for (const ZNFilmedLine* line : lines)
        sum += line->durationTime();
    return sum;
}

QStringList ZNBaseHTMLReportGenerateTask::lineStatValuesWithlines(const std::vector<ZNFilmedLine*>& lines,
                                                                  const ZNTimeCodeOption& timeCodeOption)
{
    quint64 letters = 0;
    for (const ZNFilmedLine* line : lines)
        letters += line->numberOfLetters();
    // The order is lines, letters, time. htmlStringForTotalLineStatsWithStatData places such lists
    // under its headings by position, so the two must change together.
    return {QString::number(lines.size()), QString::number(letters),
            timeCodeOption.timeCodeStringFromTimeInterval(durationOfLines(lines))};
}

QString ZNBaseHTMLReportGenerateTask::htmlStringForTotalLineStatsWithStatData(
    const std::map<QString, QStringList>& statData, quint64 totalLineCount, quint64 letterCount, double duration,
    const ZNTimeCodeOption& timeCodeOption) const
{
    const QString cls = QStringLiteral("class"), bold = QStringLiteral("bold"), width = QStringLiteral("width"),
                  style = QStringLiteral("style"), left = QStringLiteral("text-align:left;");
    QString out = openTag(QStringLiteral("table"), {{cls, QStringLiteral("character_lines")}}) + u'\n';
    out += openTag(QStringLiteral("tr")) +
           tableCellWithText(QStringLiteral("Character Name"),
                             {{width, QStringLiteral("200")}, {cls, bold}, {style, left}}) +
           tableCellWithText(QStringLiteral("Total Lines"), {{width, QStringLiteral("100")}, {cls, bold}}) +
           tableCellWithText(QStringLiteral("Total Letters"), {{width, QStringLiteral("100")}, {cls, bold}}) +
           tableCellWithText(QStringLiteral("Total Time"), {{width, QStringLiteral("50")}, {cls, bold}}) +
           closeTag(QStringLiteral("tr")) + u'\n';
    // The rows follow m_sortedCharacters, so taskMain must have filled it. An entry of statData
    // whose name belongs to none of these characters gets no row.
    for (const ZNCharacter* character : m_sortedCharacters) {
        const QString name = textOf(character->name());
        // The lookup uses the plain name; only the text that goes into the cell is encoded. The
        // keys of statData must therefore be unencoded names.
        const auto found = statData.find(name);
        const QStringList values = found != statData.end() ? found->second : QStringList();
        out += openTag(QStringLiteral("tr")) + tableCellWithText(encodedInnerTextString(name), {{style, left}});
        // There are always three value cells. A character without an entry, or with a shorter
        // list, gets blanks, and values after the third are not shown.
        for (qsizetype i = 0; i < 3; ++i)
            out += tableCellWithText(i < values.size() ? values[i] : QString());
        out += closeTag(QStringLiteral("tr")) + u'\n';
    }
    // The totals are the caller's figures and are not added up from the rows above, so the caller
    // has to keep both in step.
    out += openTag(QStringLiteral("tr")) +
           tableCellWithText(QStringLiteral("Total line counts"), {{style, left}, {cls, bold}}) +
           tableCellWithText(QString::number(totalLineCount), {{cls, bold}}) +
           tableCellWithText(QString::number(letterCount), {{cls, bold}}) +
           tableCellWithText(timeCodeOption.timeCodeStringFromTimeInterval(duration), {{cls, bold}}) +
           closeTag(QStringLiteral("tr")) + u'\n';
    return out + closeTag(QStringLiteral("table"));
}

} // namespace zn
