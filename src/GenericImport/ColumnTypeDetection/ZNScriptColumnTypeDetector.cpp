/*
 * Proposes a type for each column of a script table, then validates the included rows against the
 * proposal. detectWithFramerate drives it all: with header cells it matches their folded words
 * against a table of hints and lets the cells decide the headers it cannot name, and without them
 * it goes by the cells alone. The steps share state in the rows: detectTypes leaves a guess per
 * cell in recommendedTypes, later passes fill in or overwrite those guesses, and tallies over them
 * settle the columns. The order therefore matters: guesses, column types, time formats,
 * validation.
 */
#include "GenericImport/ColumnTypeDetection/ZNScriptColumnTypeDetector.h"

#include "Common/Language/ZNLanguageTemplate.h"
#include "GenericImport/ColumnTypeDetection/ZNLanguageIdentifier.h"
#include "GenericImport/Detector/GenericImportLog.h"

#include <limits>

namespace zn {

namespace {

using K = ZNImportColumnType;

// Tallies are walked in ascending key order; a later entry wins only with a greater count.
template <typename Key> std::optional<Key> mostFrequent(const std::map<Key, int>& tally)
{
    std::optional<Key> best;
    // Starting from zero, an empty tally leaves best unset, so the caller gets nullopt.
    int bestCount = 0;
    for (const auto& [key, count] : tally) {
        if (count > bestCount) {
            best = key;
            bestCount = count;
        }
    }
    return best;
}

// Rows may differ in width, so a position beyond this row's guesses gives null. The pointer leads
// into the row and lasts only as long as its vector is left alone.
const ZNScriptImportDataColumnType* guessAt(const ZNScriptImportDataRow& row, qsizetype cellIndex)
{
    return cellIndex >= 0 && cellIndex < qsizetype(row.recommendedTypes.size())
               ? &row.recommendedTypes[size_t(cellIndex)]
               : nullptr;
}

// Null means the row is too short to have the cell, which callers keep apart from a cell that is
// there but empty.
const QString* cellAt(const ZNScriptImportDataRow& row, qsizetype cellIndex)
{
    return cellIndex >= 0 && cellIndex < row.rowDataValues.size() ? &row.rowDataValues[cellIndex] : nullptr;
}

} // namespace

ZNScriptColumnTypeDetector::ZNScriptColumnTypeDetector()
    : ZNScriptColumnTypeDetector(ZNLanguageIdentifier::standard(), &ZNPersonNameTagger::heuristic)
{
}

// The identifier is called without a null check and the maker must hold a callable. The maker is
// not run here but in tagger(), once a name has to be judged.
ZNScriptColumnTypeDetector::ZNScriptColumnTypeDetector(std::shared_ptr<const ZNLanguageIdentifier> identifier,
                                                       TaggerMaker taggerMaker)
    : m_identifier(std::move(identifier)), m_taggerMaker(std::move(taggerMaker))
{
}

void ZNScriptColumnTypeDetector::setLanguageCode(const QString& code)
{
    // "pt_BR" gives "pt". A code without "_" is kept whole, so a hyphenated one should be
    // normalised first.
    const QString language = code.section(u'_', 0, 0);
    // An unset code differs from any string, so the first call stores its language. Setting the
    // same language again keeps the tagger already made.
    if (m_languageCode != language) {
        m_languageCode = language;
        m_tagger.reset();
    }
}

// Makes the tagger on first use and keeps it until setLanguageCode changes the language. This is
// why the methods that judge names are not const.
const ZNPersonNameTagger& ZNScriptColumnTypeDetector::tagger()
{
    if (!m_tagger) {
        // The default is stored, not just used, so languageCode() reports "en" after the first
        // name has been judged.
        if (!m_languageCode)
            m_languageCode = QStringLiteral("en");
        m_tagger = m_taggerMaker(*m_languageCode);
        // The maker has nothing for this language, so English takes over, and languageCode()
        // changes with it.
        if (!m_tagger) {
            m_languageCode = QStringLiteral("en");
            m_tagger = m_taggerMaker(*m_languageCode);
        }
        // Last resort for a maker that has nothing for English either.
        if (!m_tagger)
            m_tagger = ZNPersonNameTagger::heuristic(*m_languageCode);
    }
    return *m_tagger;
}

const std::vector<ZNScriptColumnTypeDetector::Hint>& ZNScriptColumnTypeDetector::fieldTypeHintArray()
{
    // After the English words, those of the languages scripts are dubbed into: French, German,
    // Spanish, Italian, Portuguese, Dutch and Polish, written without their accents.
    static const std::vector<Hint> hints = [] {
        // The order of the entries decides, because the first match wins. "Line Number" must meet
        // Ignore, and "Line ID" must meet LineID, before "line" under Script can claim them.
        // Likewise "Scene ID" comes before "scene", and the ends before the starts, since "tc"
        // would take "TC Out".
        const std::vector<std::pair<K, QStringList>> table = {
            {K::Ignore, {"linenumber", "line number", "line no", "line nr", "line num"}},
            {K::SceneID, {"sceneid", "reelid", "reel id", "scene id", "file", "proxy"}},
            {K::LineID, {"lineid", "line id"}},
            {K::Character,
             {"character", "char", "chr", "ch", "name", "f2", "person", "role", "personagem", "source",
              // fr, de, es, it, pt, nl, pl
              "personnage", "rolle", "charakter", "figur", "personaje", "rol", "papel", "personaggio", "ruolo",
              "personage", "postac", "nom", "nome"}},
            {K::TimecodeOut, {"timecodeout",
                              "outtimecode",
                              "outtime",
                              "out",
                              "end",
                              "endtime",
                              "endtimecode",
                              "tc_out",
                              "tco",
                              "final",
                              "time code final",
                              "fin",
                              "sortie",
                              "ende",
                              "salida",
                              "fine",
                              "uscita",
                              "saida",
                              "eind",
                              "koniec"}},
            {K::TimecodeIn,
             {"timecodein", "intimecode", "intime",  "in",       "start", "starttime", "starttimecode", "tc",
              "tc_in",      "tci",        "inicial", "timecode", "debut", "entree",    "anfang",        "beginn",
              "entrada",    "inicio",     "inizio",  "ingresso", "begin", "poczatek"}},
            {K::Script, {"script",     "line",        "text",
                         "txt",        "lines",       "dialogue",
                         "dialog",     "f3",          QStringLiteral("TRADUÇÃO"),
                         "texte",      "replique",    "traduction",
                         "adaptation", "ubersetzung", "texto",
                         "dialogo",    "traduccion",  "testo",
                         "battuta",    "traduzione",  "fala",
                         "tekst",      "vertaling"}},
            {K::Done,
             {"done", "completed", "recorded", "fait", "enregistre", "erledigt", "aufgenommen", "hecho", "grabado",
              "fatto", "registrato", "feito", "gravado"}},
            {K::Comments,
             {"note", "comment", "comments", "cmts", "cmt", "remarque", "commentaire", "bemerkung", "anmerkung",
              "kommentar", "notiz", "comentario", "nota", "commento", "opmerking", "uwagi", "uwaga"}},
            {K::OnScreenNote, {"onscreen"}},
            {K::Scene, {"scene", "sc", "reel", "sequence", "szene", "escena", "scena", "cena", "bobine"}},
            {K::CueNumber, {"cue", "boucle"}},
            {K::Duration,
             {"duration", "dur", "length", "duree", "dauer", "duracion", "durata", "duracao", "duur", "czas"}},
            {K::Actor, {"actor", "acteur", "comedien", "schauspieler", "sprecher", "attore", "ator", "aktor"}},
            {K::Talent, {"talent"}},
        };
        // The words go through the same folding as the headers, or they could not meet: "tc_out"
        // becomes "tcout" and "line number" becomes "linenumber". foldedHeader must not consult
        // this table, as that would re-enter the initialisation of the static.
        std::vector<Hint> folded;
        for (const auto& [type, words] : table) {
            QStringList list;
            for (const auto& word : words)
                list << foldedHeader(word);
            folded.push_back({type, list});
        }
        return folded;
    }();
    return hints;
}

namespace {

// Letters and digits only, lower case, without accents, so that "TC Début" and "tc-debut" meet.
// wordEnds marks where each word of the header ended.
struct FoldedWords {
    // wordEnds holds ascending offsets into text, without repeats: "TC Début" gives "tcdebut" with
    // the ends 2 and 7.
    QString text;
    std::vector<qsizetype> wordEnds;
};

FoldedWords foldWords(const QString& header)
{
    FoldedWords folded;
    // Decomposition splits "é" into "e" and a combining mark, which the loop then drops. Letters
    // that have no decomposition, such as "ł" or "ß", stay as they are, so a hint word containing
    // one matches only headers that spell it the same way.
    const QString decomposed = header.normalized(QString::NormalizationForm_KD).toLower();
    const auto endWord = [&folded] {
        // Leading separators and runs of them add no end, which keeps the offsets free of zeros
        // and repeats.
        if (!folded.text.isEmpty() && (folded.wordEnds.empty() || folded.wordEnds.back() != folded.text.size()))
            folded.wordEnds.push_back(folded.text.size());
    };
    for (const QChar c : decomposed) {
        if (c == u'#') { // "Line #" numbers the lines: it is no script
            // Closing the word on both sides makes "Line #" the words "line" and "number" with the
            // ends 4 and 10, which the Ignore hint "linenumber" matches.
            endWord();
            folded.text += u"number";
            endWord();
        } else if (c.isLetterOrNumber()) {
            folded.text += c;
        } else if (c.category() != QChar::Mark_NonSpacing) {
            // Any other character separates words. A combining mark is left out of this branch, or
            // "Début" would break in two after the "e".
            endWord();
        }
    }
    // Closes the last word, so the final end of a header that is not empty equals the length of
    // its text. hintMatches relies on that.
    endWord();
    return folded;
}

// The text must be folded already, and the type the word belongs to does not matter here.
bool isHintWord(QStringView text)
{
    for (const auto& hint : ZNScriptColumnTypeDetector::fieldTypeHintArray()) {
        if (hint.words.contains(text))
            return true;
    }
    return false;
}

// "name" in "charactername", "fin" in "tcfin": the rest of a word made of hint words only.
bool madeOfHintWords(QStringView text)
{
    // Longer than a compound of a few hint words: no header's word is one, and a cell of a file
    // may be long.
    constexpr qsizetype kLongestCompound = 48;
    if (text.size() > kLongestCompound)
        return false;
    // reached[i] says that the first i characters can be split into hint words. For "scriptline",
    // "script" marks 6, and from there "line" marks 10, the full length, so the text qualifies.
    // Keeping each reachable split avoids being misled by a shorter word such as "sc". An empty
    // text would qualify too, but hintMatches settles that case before calling.
    std::vector<bool> reached(size_t(text.size()) + 1, false);
    reached[0] = true;
    for (qsizetype from = 0; from < text.size(); ++from) {
        if (!reached[size_t(from)])
            continue;
        // With the limit above, this tries at most 48 + 47 + … + 1 = 1176 pieces, each looked up
        // in the whole hint table.
        for (qsizetype to = from + 1; to <= text.size(); ++to) {
            if (!reached[size_t(to)] && isHintWord(text.sliced(from, to - from)))
                reached[size_t(to)] = true;
        }
    }
    return reached[size_t(text.size())];
}

// A hint word is a whole word or words of the header, a plural of one, or the start of a word
// whose rest is hint words too: "tc" does not name the column "TCFin" by being its first letters.
bool hintMatches(const FoldedWords& header, const QString& word)
{
    // A candidate made of punctuation folds to nothing and would otherwise begin any header. The
    // word has to open the header: "actor" does not match "Voice Actor".
    if (word.isEmpty() || !header.text.startsWith(word))
        return false;
    const auto end = word.size();
    // Finds the word of the header in which the hint stops: the first end at or after the hint's
    // length.
    const auto wordEnd = std::lower_bound(header.wordEnds.begin(), header.wordEnds.end(), end);
    if (wordEnd == header.wordEnds.end())
        return false;
    // The hint may cover several words, as "linenumber" does in "Line Number". What follows is not
    // looked at, so "Name of speaker" matches "name".
    if (*wordEnd == end)
        return true;
    // The rest runs to the end of the current word only. "Notes" leaves "s" after "note",
    // "CharacterName" leaves "name" after "character", and both match. "Channel" leaves "annel"
    // after "ch", which is no compound, so it does not.
    const QStringView rest = QStringView(header.text).sliced(end, *wordEnd - end);
    return rest == u"s" || rest == u"es" || madeOfHintWords(rest);
}

// Returns the first hit in table order, not the longest one, so a new hint word must be placed
// with the entries above it in mind.
std::optional<ZNImportColumnType> hintedTypeOfWords(const FoldedWords& header)
{
    for (const auto& hint : ZNScriptColumnTypeDetector::fieldTypeHintArray()) {
        for (const auto& word : hint.words) {
            if (hintMatches(header, word))
                return hint.type;
        }
    }
    return std::nullopt;
}

} // namespace

QString ZNScriptColumnTypeDetector::foldedHeader(const QString& header)
{
    return foldWords(header).text;
}

bool ZNScriptColumnTypeDetector::containsHeaderString(const QString& header, const QStringList& candidates)
{
    // The candidates are folded here, so callers may pass them as written. The rest of a compound
    // is still judged by the shared hint table, not by the candidates.
    const FoldedWords folded = foldWords(header);
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](const QString& word) { return hintMatches(folded, foldedHeader(word)); });
}

std::optional<ZNImportColumnType> ZNScriptColumnTypeDetector::hintedType(const QString& header) const
{
    const FoldedWords folded = foldWords(header);
    // "TC Fin", "Timecode Out", "Time In": a word that says which end follows a word for time.
    for (const QLatin1String qualifier : {QLatin1String("timecode"), QLatin1String("time"), QLatin1String("tc")}) {
        // A header that is nothing but the qualifier, such as "TC", has no second part and goes to
        // the plain lookup.
        if (folded.text.size() <= qualifier.size() || !folded.text.startsWith(qualifier))
            continue;
        // The word ends move with the text: "TC Fin" has the ends 2 and 5, and its rest "fin" has
        // the end 3. Ends within the qualifier are dropped. The rest then names TimecodeOut,
        // whereas the whole header would match "tc" and pass for a start.
        FoldedWords rest{folded.text.mid(qualifier.size()), {}};
        for (const qsizetype end : folded.wordEnds) {
            if (end > qualifier.size())
                rest.wordEnds.push_back(end - qualifier.size());
        }
        const auto type = hintedTypeOfWords(rest);
        // A rest that names something other than a time is not accepted here, and the header is
        // looked up whole.
        if (type && isTimeColumnType(*type))
            return type;
    }
    return hintedTypeOfWords(folded);
}

bool ZNScriptColumnTypeDetector::hasPossibleHeaderWithRawRowData(const QStringList& cells) const
{
    int matched = 0;
    bool character = false, script = false, timeIn = false;
    for (const auto& cell : cells) {
        const auto type = hintedType(cell);
        if (!type)
            continue;
        ++matched;
        character = character || *type == K::Character;
        script = script || *type == K::Script;
        timeIn = timeIn || *type == K::TimecodeIn;
    }
    // Three recognised cells of any types are enough, even repeated ones. Two are enough only if
    // they are different ones of character, script and start time: "Name" and "Text" make a
    // header, "Name" and "Notes" do not.
    return matched > 2 || int(character) + int(script) + int(timeIn) >= 2;
}

bool ZNScriptColumnTypeDetector::detectWithFramerate(double framerate)
{
    // The first entry stands for the row's import flag, so cell i belongs to column i + 1.
    // updateTimeStringFormatOfColumns counts on this shift.
    ZNScriptImportDataColumns columns{ZNScriptImportDataColumn::ofType(K::Include)};
    bool recognised = true;
    if (headerForHint && !headerForHint->isEmpty()) {
        int count = 0;
        auto detected = detectUsingHeadersAsHint(&count);
        // Only this branch can report failure. Detection from the cells returns true even when it
        // finds no columns.
        recognised = count > 0;
        columns.insert(columns.end(), detected.begin(), detected.end());
    } else {
        auto detected = detectUsingData();
        columns.insert(columns.end(), detected.begin(), detected.end());
    }
    // Must be stored before the next two calls, which read the member. The formats come before
    // validation, because the rows are validated against columns that carry them.
    m_recommendedColumns = std::move(columns);
    updateTimeStringFormatOfColumns();
    validateRowDataWithFramerate(framerate);
    return recognised;
}

ZNScriptImportDataColumns ZNScriptColumnTypeDetector::detectUsingHeadersAsHint(int* detectedCount)
{
    // Rows left out of the import get no fresh guesses here.
    for (const auto& row : dataRows) {
        if (row->shouldImport)
            row->detectTypes();
    }
    ZNScriptImportDataColumns columns;
    std::vector<qsizetype> unknown;
    int count = 0;
    for (const auto& header : *headerForHint) {
        const auto type = hintedType(header);
        // Ignore is provisional for a header without a hint, until the cells have been consulted.
        auto column = ZNScriptImportDataColumn::ofType(type.value_or(K::Ignore));
        if (type) {
            // Counts headers named by their words. Columns typed later from their cells are left
            // out, so a count of zero tells detectWithFramerate that no header was recognised.
            ++count;
            if (isLanguageColumnType(*type))
                column.type->setLanguageCode(possibleLanguageCodeIfExistsInHeaderString(header.trimmed().toLower()));
        } else {
            // One column is added per header, so this position is also the cell index in the rows.
            unknown.push_back(qsizetype(columns.size()));
        }
        columns.push_back(std::move(column));
    }
    // Runs before the check for two starts, so that a start or an end found in the cells is taken
    // into account there.
    decideUnknownHeadersFromData(columns, unknown);
    // Two columns named as starts ("TC", "TC"): the second is where the lines end.
    const auto firstIn =
        std::find_if(columns.begin(), columns.end(), [](const auto& c) { return c.kind() == K::TimecodeIn; });
    const bool hasOut =
        std::any_of(columns.begin(), columns.end(), [](const auto& c) { return c.kind() == K::TimecodeOut; });
    // "TC", "TC", "Text" becomes start, end, script. A column already typed as an end blocks the
    // change, and a third start stays a start.
    if (firstIn != columns.end() && !hasOut) {
        const auto secondIn =
            std::find_if(std::next(firstIn), columns.end(), [](const auto& c) { return c.kind() == K::TimecodeIn; });
        if (secondIn != columns.end())
            secondIn->type->setType(K::TimecodeOut);
    }
    for (const auto& row : dataRows)
        row->updateMaxFrame();
    for (size_t i = 0; i < columns.size(); ++i) {
        // A language named in the header stands. Otherwise the cells decide, and the guesses must
        // be written first, since the majority is counted from them.
        if (isLanguageColumnType(columns[i].kind()) && !columns[i].type->languageCode()) {
            detectLanguageToRowDataAtColumnIndex(qsizetype(i));
            columns[i].type->setLanguageCode(majorLanguageOfColumnAtIndex(qsizetype(i)));
        }
    }
    if (detectedCount)
        *detectedCount = count;
    return columns;
}

void ZNScriptColumnTypeDetector::decideUnknownHeadersFromData(ZNScriptImportDataColumns& columns,
                                                              const std::vector<qsizetype>& unknown)
{
    if (unknown.empty())
        return;
    // Reads the list as it is at each call, so a column settled earlier in the second loop below
    // counts as named.
    const auto named = [&](K kind) {
        return std::any_of(columns.begin(), columns.end(), [&](const auto& c) { return c.kind() == kind; });
    };
    // Fills the guesses still Unknown before the second loop tallies them. The character test
    // comes first, so a column that passes both tests is offered as Character.
    for (const qsizetype i : unknown) {
        if (canBeCharacterColumnAtIndex(i))
            setColumnTypeIfNotDetected(K::Character, i);
        else if (canBeScriptColumnAtIndex(i))
            setColumnTypeIfNotDetected(K::Script, i);
    }
    for (const qsizetype i : unknown) {
        ZNScriptImportDataColumnType type = maxPossibleColumnTypeAtColumnIndex(i);
        // The cells add what the named columns lack; a second character or dialogue column would
        // be joined into the first.
        K kind = type.type();
        // With a start already named, another one becomes the end if there is none yet, and is
        // ignored if there is.
        if (kind == K::TimecodeIn && named(K::TimecodeIn))
            kind = named(K::TimecodeOut) ? K::Ignore : K::TimecodeOut;
        else if ((kind == K::TimecodeOut && named(K::TimecodeOut)) ||
                 ((kind == K::Character || kind == K::Script || kind == K::Scene) && named(kind)))
            kind = K::Ignore;
        auto& column = columns[size_t(i)];
        column.type->setType(kind);
        if (kind == K::Script) {
            detectLanguageToRowDataAtColumnIndex(i);
            column.type->setLanguageCode(majorLanguageOfColumnAtIndex(i));
        }
    }
}

std::optional<QString> ZNScriptColumnTypeDetector::possibleLanguageCodeIfExistsInHeaderString(const QString& header)
{
    ZNNotesDict notes;
    const QString processed = m_languageCodeDetector.processedStringFrom(header, &notes);
    // An unchanged text means no note was taken out of the header, so there is no candidate for a
    // language.
    if (processed == header || notes.empty())
        return std::nullopt;
    QString candidate = ZNNoteStringDetector::noteFromNotesDict(&notes);
    // Drops the first and last character of the note, so that "(fr)" would leave "fr".
    candidate.remove(0, 1);
    candidate.chop(1);
    const auto found = ZNLanguageTemplate::findWithCaseInsensitiveCode(candidate, candidate);
    if (!found)
        return std::nullopt;
    // Returns the code as the language table spells it, not as the header does.
    return found->code();
}

std::map<ZNTimeFormatType, int> ZNScriptColumnTypeDetector::occurencesOfTimeFormatTypeAtIndex(qsizetype cellIndex) const
{
    std::map<ZNTimeFormatType, int> tally;
    for (const auto& row : dataRows) {
        const auto* guess = row->shouldImport ? guessAt(*row, cellIndex) : nullptr;
        if (!guess)
            continue;
        const QString* cell = cellAt(*row, cellIndex);
        const QString trimmed = cell ? cell->trimmed() : QString();
        // Another format counts whatever the cell holds, but Timecode counts only where there is
        // text, so blank cells cannot outvote the real times.
        if (guess->timeFormatType() != ZNTimeFormatType::Timecode) {
            qCDebug(lcGenericImport, "%d: %s", int(guess->timeFormatType()), qUtf8Printable(trimmed));
            ++tally[guess->timeFormatType()];
        } else if (!trimmed.isEmpty()) {
            ++tally[ZNTimeFormatType::Timecode];
        }
    }
    return tally;
}

ZNTimeFormatType
ZNScriptColumnTypeDetector::bestMatchingTimeFormatFromOccurenceDictionary(const std::map<ZNTimeFormatType, int>& tally)
{
    // The true top two, so that a minority of mm:ss among hh:mm:ss is seen whatever the order.
    ZNTimeFormatType best = ZNTimeFormatType::Timecode, second = ZNTimeFormatType::Timecode;
    // With an empty tally both places keep Timecode, which is then the answer. On equal counts the
    // format with the lower enum value stays ahead.
    int bestCount = 0, secondCount = 0;
    for (const auto& [type, count] : tally) {
        if (count > bestCount) {
            second = best;
            secondCount = bestCount;
            best = type;
            bestCount = count;
        } else if (count > secondCount) {
            second = type;
            secondCount = count;
        }
    }
    const bool clockKinds = (best == ZNTimeFormatType::HHMMSS && second == ZNTimeFormatType::MMSS) ||
                            (best == ZNTimeFormatType::MMSS && second == ZNTimeFormatType::HHMMSS);
    // Eight hh:mm:ss and two mm:ss give 2 / 8 = 0.25 and so Mixed, while one mm:ss gives 0.125 and
    // hh:mm:ss stays. Only the top two are compared: if three timecodes come between the eight and
    // the two, the result is hh:mm:ss.
    if (clockKinds && bestCount > 0 && double(secondCount) / double(bestCount) >= 0.25)
        return ZNTimeFormatType::Mixed;
    return best;
}

void ZNScriptColumnTypeDetector::updateTimeStringFormatOfColumns()
{
    // Starts at 1 to pass over the import flag's column, and takes 1 off again to reach the cell.
    for (size_t k = 1; k < m_recommendedColumns.size(); ++k) {
        auto& column = m_recommendedColumns[k];
        if (!isTimeColumnType(column.kind()))
            continue;
        const auto format =
            bestMatchingTimeFormatFromOccurenceDictionary(occurencesOfTimeFormatTypeAtIndex(qsizetype(k) - 1));
        column.type->setTimeFormatType(format);
        if (format != ZNTimeFormatType::Timecode)
            column.timeConverter = ZNTimeStringConverter(format);
        else
            column.timeConverter.reset();
    }
}

void ZNScriptColumnTypeDetector::validateRowDataWithFramerate(double framerate)
{
    for (const auto& row : dataRows) {
        // The whole list is passed, import flag included. dropFrame is read here, so it must be
        // set before detectWithFramerate is called.
        if (row->shouldImport)
            row->validateRowDataAndStoreValuesWithColumnTypes(m_recommendedColumns, framerate, dropFrame);
    }
}

std::optional<QString> ZNScriptColumnTypeDetector::majorLanguageCodes(std::map<QString, int>* tally)
{
    std::map<QString, int> counts;
    for (const auto& row : dataRows) {
        if (!row->shouldImport)
            continue;
        for (QString cell : row->rowDataValues) {
            // Works on a copy of the cell, so the row keeps its line breaks.
            cell = cell.replace(u'\n', u' ').trimmed();
            // Very short cells tell little about a language. The limit also passes over a time
            // such as "00:01:02", which has exactly eight characters.
            if (cell.size() <= 8)
                continue;
            const QString code = m_identifier->languageOf(cell);
            if (code.isEmpty() || code == QStringLiteral("und"))
                continue;
            ++counts[QString(code).replace(u'-', u'_')];
        }
    }
    // Must be found before the counts are moved out to the caller.
    const auto best = mostFrequent(counts);
    if (tally)
        *tally = std::move(counts);
    return best;
}

ZNScriptImportDataColumns ZNScriptColumnTypeDetector::detectUsingData()
{
    std::uint64_t widest = 0;
    for (const auto& row : dataRows)
        widest = std::max(widest, row->rowItemCountIncludingShouldImport());
    // The width includes the import flag, so 1 means there are no cells. The widest row sets the
    // number of columns, even if that row is not imported.
    if (widest < 2)
        return {};
    const auto n = qsizetype(widest - 1);
    for (const auto& row : dataRows) {
        if (row->shouldImport)
            row->detectTypes();
    }
    // Has to come before the script pass: setColumnTypeIfNotDetected changes only Unknown guesses,
    // so whichever pass comes first keeps the column.
    for (qsizetype i = 0; i < n; ++i) {
        if (canBeCharacterColumnAtIndex(i))
            setColumnTypeIfNotDetected(K::Character, i);
    }
    for (qsizetype i = 0; i < n; ++i) {
        if (canBeScriptColumnAtIndex(i)) {
            setColumnTypeIfNotDetected(K::Script, i);
            // Writes the languages into the guesses, from which majorLanguageOfColumnAtIndex
            // counts them once the column is settled as Script.
            detectLanguageToRowDataAtColumnIndex(i);
        }
    }
    ZNScriptImportDataColumns columns;
    for (qsizetype i = 0; i < n; ++i) {
        ZNScriptImportDataColumn column;
        *column.type = maxPossibleColumnTypeAtColumnIndex(i);
        if (column.kind() == K::Script)
            column.type->setLanguageCode(majorLanguageOfColumnAtIndex(i));
        columns.push_back(std::move(column));
    }
    return columns;
}

bool ZNScriptColumnTypeDetector::canBeCharacterColumnAtIndex(qsizetype cellIndex)
{
    // Counts all rows, while the names and distinct values below come from included rows only. Of
    // 20 rows, at least 18 must hold a name.
    const double rows = double(dataRows.size());
    if (double(numberOfPersonNameOnlyInColumnIndexAt(cellIndex)) > 0.85 * rows)
        return true;
    qsizetype maxLength = 0, minLength = 0;
    const auto distinct = occurencesOfColumnAtIndex(cellIndex, &maxLength, &minLength);
    // Long cells rule a column out even if they repeat, but both signs are needed: one long cell
    // among short names does not.
    if (averageLengthOfRowData(dataRows, cellIndex) > 12 && maxLength >= 64)
        return false;
    // Speakers recur. Of 20 rows, at most 11 may differ, as 12 is no longer below 0.6 × 20.
    return 0.6 * rows > double(distinct.size());
}

bool ZNScriptColumnTypeDetector::canBeScriptColumnAtIndex(qsizetype cellIndex) const
{
    if (averageLengthOfRowData(dataRows, cellIndex) < 12)
        return false;
    qsizetype maxLength = 0, minLength = 0;
    const auto distinct = occurencesOfColumnAtIndex(cellIndex, &maxLength, &minLength);
    // A single cell this long is enough, however often the others repeat.
    if (maxLength > 128)
        return true;
    // Dialogue seldom repeats: of 20 rows, at least 11 must differ.
    return double(dataRows.size()) < 2.0 * double(distinct.size());
}

int ZNScriptColumnTypeDetector::numberOfPersonNameOnlyInColumnIndexAt(qsizetype cellIndex)
{
    int count = 0;
    for (const auto& row : dataRows) {
        const QString* cell = row->shouldImport ? cellAt(*row, cellIndex) : nullptr;
        if (cell && !cell->isEmpty() && isPersonName(*cell))
            ++count;
    }
    return count;
}

bool ZNScriptColumnTypeDetector::isPersonName(const QString& text)
{
    return tagger().isPersonName(text);
}

double ZNScriptColumnTypeDetector::averageLengthOfRowData(const ZNScriptImportDataRows& rows, qsizetype cellIndex)
{
    if (rows.empty())
        return 0;
    double total = 0;
    for (const auto& row : rows) {
        // A row without the cell adds no length but still counts as a row: cells of 20 and 10
        // characters and one missing average 10.
        if (const QString* cell = cellAt(*row, cellIndex))
            total += double(cell->size());
    }
    return total / double(rows.size());
}

QHash<QString, int> ZNScriptColumnTypeDetector::occurencesOfColumnAtIndex(qsizetype cellIndex, qsizetype* maxLength,
                                                                          qsizetype* minLength) const
{
    QHash<QString, int> tally;
    qsizetype longest = 0;
    // If no row has the cell, minLength receives this huge value and not 0, while maxLength
    // receives 0.
    qsizetype shortest = std::numeric_limits<qsizetype>::max();
    for (const auto& row : dataRows) {
        const QString* cell = row->shouldImport ? cellAt(*row, cellIndex) : nullptr;
        if (!cell)
            continue;
        // Case is ignored, so "ANNA" and "Anna" are one value. Spaces are not trimmed, so "Anna "
        // is another.
        ++tally[cell->toLower()];
        longest = std::max(longest, cell->size());
        shortest = std::min(shortest, cell->size());
    }
    if (maxLength)
        *maxLength = longest;
    if (minLength)
        *minLength = shortest;
    return tally;
}

void ZNScriptColumnTypeDetector::setColumnTypeIfNotDetected(ZNImportColumnType type, qsizetype cellIndex)
{
    // Types that detectTypes has already recognised stand. Rows too short to have a guess at this
    // position are passed over.
    for (const auto& row : dataRows) {
        if (cellIndex >= 0 && cellIndex < qsizetype(row->recommendedTypes.size()) &&
            row->recommendedTypes[size_t(cellIndex)].type() == K::Unknown) {
            row->recommendedTypes[size_t(cellIndex)].setType(type);
        }
    }
}

ZNScriptImportDataColumnType ZNScriptColumnTypeDetector::maxPossibleColumnTypeAtColumnIndex(qsizetype cellIndex) const
{
    std::map<K, int> tally;
    for (const auto& row : dataRows) {
        const auto* guess = guessAt(*row, cellIndex);
        if (!guess || guess->type() == K::Unknown)
            continue;
        // Blank cells do not vote for Ignore, so a sparsely filled column can still get the type
        // of its filled cells.
        if (guess->type() == K::Ignore) {
            const QString* cell = cellAt(*row, cellIndex);
            if (!cell || cell->trimmed().isEmpty())
                continue;
        }
        ++tally[guess->type()];
    }
    K kept = K::Ignore;
    int keptCount = 0;
    for (const auto& [type, count] : tally) {
        // A type needs at least three votes, otherwise the column stays Ignore: three Script
        // against two Character gives Script, two against two gives Ignore. A table of fewer than
        // three rows therefore gets no other type from its cells.
        if (count > keptCount && count > 2) {
            kept = type;
            keptCount = count;
        }
    }
    return ZNScriptImportDataColumnType(kept);
}

void ZNScriptColumnTypeDetector::detectLanguageToRowDataAtColumnIndex(qsizetype cellIndex)
{
    for (const auto& row : dataRows) {
        const QString* cell = cellAt(*row, cellIndex);
        // Both the cell and its guess must exist. Rows that are not imported are covered as well.
        if (!cell || cellIndex >= qsizetype(row->recommendedTypes.size()))
            continue;
        auto& guess = row->recommendedTypes[size_t(cellIndex)];
        const QString trimmed = cell->trimmed();
        if (trimmed.isEmpty()) {
            // Clears any language left from an earlier pass, so that the majority is counted from
            // current results only.
            guess.setLanguageCode(std::nullopt);
            continue;
        }
        const QString code = m_identifier->languageOf(trimmed);
        if (code.isEmpty() || code == QStringLiteral("und"))
            guess.setLanguageCode(std::nullopt);
        else
            guess.setLanguageCode(QString(code).replace(u'-', u'_'));
    }
}

std::optional<QString> ZNScriptColumnTypeDetector::majorLanguageOfColumnAtIndex(qsizetype cellIndex) const
{
    std::map<QString, int> tally;
    for (const auto& row : dataRows) {
        if (const auto* guess = guessAt(*row, cellIndex))
            ++tally[guess->languageCode().value_or(QStringLiteral("und"))];
    }
    const auto best = mostFrequent(tally);
    if (!best || *best == QStringLiteral("und"))
        return std::nullopt;
    return QString(*best).replace(u'-', u'_');
}

} // namespace zn
