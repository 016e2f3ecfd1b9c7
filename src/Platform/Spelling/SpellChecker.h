#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class Hunspell;
class QStringDecoder;
class QStringEncoder;

namespace zn {

// Words checked against the hunspell dictionary of one language, where the desktop's own spell
// checker would be. Main thread only.
class SpellChecker {
public:
    // Where the system keeps its dictionaries.
    static QStringList dictionaryDirectories();
    // The dictionary (.dic path) of a language code such as "en", "fr-CA" or "en_GB" in the
    // directories: the exact name first, then the code's own country ("de" → de_DE), then the
    // first of that language; empty when none is installed.
    static QString dictionaryFor(const QString& languageCode, const QStringList& directories);
    // The shared checker of a language; none when it has no dictionary.
    static std::shared_ptr<SpellChecker> forLanguage(const QString& languageCode);
    // A checker over one .dic file and the .aff beside it; none when they cannot be read.
    static std::shared_ptr<SpellChecker> fromDictionary(const QString& dicPath);

    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    bool isCorrect(const QString& word) const;
    QStringList suggestions(const QString& word) const;
    // Start and length of each misspelt word; words are found at Unicode word boundaries, and
    // words without a letter (numbers, time codes) are never misspelt.
    std::vector<std::pair<qsizetype, qsizetype>> misspelledRanges(const QString& text) const;

private:
    SpellChecker(std::unique_ptr<Hunspell> hunspell, const QString& encoding);
    std::string encoded(const QString& word) const;

    std::unique_ptr<Hunspell> m_hunspell;
    std::unique_ptr<QStringEncoder> m_encoder;
    std::unique_ptr<QStringDecoder> m_decoder;
};

} // namespace zn
