/*
 * Finds a Hunspell dictionary for a language code and checks words against it. forLanguage turns
 * the code into a .dic path and keeps one checker for each path; fromDictionary loads the .dic
 * with its .aff. Hunspell works on bytes in the dictionary's own encoding, so words are encoded on
 * the way in and suggestions decoded on the way out. misspelledRanges cuts a text into words and
 * gives the positions of those that isCorrect refuses.
 */
#include "Platform/Spelling/SpellChecker.h"

#include "Platform/PlatformLog.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextBoundaryFinder>

#include <algorithm>

#include <hunspell.hxx>

namespace zn {

QStringList SpellChecker::dictionaryDirectories()
{
    return {QStringLiteral("/usr/share/hunspell")};
}

QString SpellChecker::dictionaryFor(const QString& languageCode, const QStringList& directories)
{
    QString code = languageCode.trimmed();
    code.replace(u'-', u'_');
    // The code becomes part of a file name, so one with a slash or dot, as in ../x, gives no
    // dictionary.
    if (code.isEmpty() || code.contains(u'/') || code.contains(u'.'))
        return {};
    const QString language = code.section(u'_', 0, 0).toLower();
    const QString region = code.section(u'_', 1, 1).toUpper();
    QStringList wanted;
    if (!region.isEmpty())
        wanted << language + u'_' + region;
    // de-AT gives de_AT, de, de_DE in that order; en-GB gives en_GB, en, en_EN, en_US.
    wanted << language << language + u'_' + language.toUpper();
    if (language == QStringLiteral("en"))
        wanted << QStringLiteral("en_US");
    // Directories come first: any wanted name in an earlier one beats a closer match in a later
    // one.
    for (const QString& dirPath : directories) {
        const QDir dir(dirPath);
        for (const QString& name : wanted) {
            const QString dic = dir.filePath(name + QStringLiteral(".dic"));
            if (QFileInfo::exists(dic) && QFileInfo::exists(dir.filePath(name + QStringLiteral(".aff"))))
                return dic;
        }
    }
    for (const QString& dirPath : directories) {
        const QDir dir(dirPath);
        // Last resort, another region of the language: pt finds pt_BR when neither pt nor pt_PT is
        // there. Sorting by name keeps the choice stable.
        QStringList any = dir.entryList({language + QStringLiteral("_*.dic")}, QDir::Files, QDir::Name);
        for (const QString& dic : any)
            if (QFileInfo::exists(dir.filePath(QFileInfo(dic).completeBaseName() + QStringLiteral(".aff"))))
                return dir.filePath(dic);
    }
    return {};
}

std::shared_ptr<SpellChecker> SpellChecker::forLanguage(const QString& languageCode)
{
    // Dictionaries take a while to load: each is read once for the process.
    static QHash<QString, std::shared_ptr<SpellChecker>> loaded;
    // The cache is keyed by file, not by code, so en and en-US share one checker when both lead to
    // en_US.dic.
    const QString dic = dictionaryFor(languageCode, dictionaryDirectories());
    if (dic.isEmpty())
        return nullptr;
    auto found = loaded.constFind(dic);
    if (found != loaded.constEnd())
        return *found;
    std::shared_ptr<SpellChecker> checker = fromDictionary(dic);
    // A null checker is stored too, so a dictionary that failed is not tried again.
    loaded.insert(dic, checker);
    return checker;
}

std::shared_ptr<SpellChecker> SpellChecker::fromDictionary(const QString& dicPath)
{
    const QFileInfo dic(dicPath);
    const QString aff = dic.absolutePath() + u'/' + dic.completeBaseName() + QStringLiteral(".aff");
    if (!dic.isReadable() || !QFileInfo(aff).isReadable()) {
        qCWarning(lcPlatform) << "no readable dictionary at" << dicPath;
        return nullptr;
    }
    auto hunspell =
        std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dicPath).constData());
    const QString encoding = QString::fromStdString(hunspell->get_dict_encoding());
    return std::shared_ptr<SpellChecker>(new SpellChecker(std::move(hunspell), encoding));
}

SpellChecker::SpellChecker(std::unique_ptr<Hunspell> hunspell, const QString& encoding)
    : m_hunspell(std::move(hunspell))
{
    // Older dictionaries are in a legacy 8-bit encoding; an unknown one is read as Latin-1.
    const auto known = QStringConverter::encodingForName(encoding.toLatin1().constData());
    const QStringConverter::Encoding use = known.value_or(QStringConverter::Latin1);
    m_encoder = std::make_unique<QStringEncoder>(use);
    m_decoder = std::make_unique<QStringDecoder>(use);
}

SpellChecker::~SpellChecker() = default;

std::string SpellChecker::encoded(const QString& word) const
{
    const QByteArray bytes = m_encoder->encode(word);
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

bool SpellChecker::isCorrect(const QString& word) const
{
    if (word.isEmpty())
        return true;
    return m_hunspell->spell(encoded(word));
}

QStringList SpellChecker::suggestions(const QString& word) const
{
    QStringList out;
    if (word.isEmpty())
        return out;
    for (const std::string& s : m_hunspell->suggest(encoded(word)))
        out << m_decoder->decode(QByteArray::fromStdString(s));
    return out;
}

std::vector<std::pair<qsizetype, qsizetype>> SpellChecker::misspelledRanges(const QString& text) const
{
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    // -1 while outside a word.
    qsizetype start = -1;
    const auto boundary = [&](qsizetype at, QTextBoundaryFinder::BoundaryReasons reasons) {
        // The end is handled before the start, since one boundary can be both. In "Teh cat" 0
        // opens a word and 3 closes it, which gives start 0 and length 3 if Teh is refused; 4 and
        // 7 do the same for cat.
        if (start >= 0 && (reasons & QTextBoundaryFinder::EndOfItem)) {
            const QString word = text.mid(start, at - start);
            // Numbers and punctuation have no letter and are not looked up.
            const bool hasLetter = std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLetter(); });
            if (hasLetter && !isCorrect(word))
                ranges.emplace_back(start, at - start);
            start = -1;
        }
        if (reasons & QTextBoundaryFinder::StartOfItem)
            start = at;
    };
    // toNextBoundary moves on from 0, so a word at the very start has to be opened here.
    boundary(0, words.boundaryReasons());
    for (qsizetype at = words.toNextBoundary(); at >= 0; at = words.toNextBoundary())
        boundary(at, words.boundaryReasons());
    return ranges;
}

} // namespace zn
