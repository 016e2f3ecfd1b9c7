#pragma once

#include <QString>

#include <memory>

namespace zn {

// Tells the language of a text: a code with "_" before a region ("en", "zh_Hant"), "und" when
// it cannot tell. Safe on any thread.
class ZNLanguageIdentifier {
public:
    virtual ~ZNLanguageIdentifier();
    virtual QString languageOf(const QString& text) const = 0;

    // Compact Language Detector 2.
    static std::shared_ptr<const ZNLanguageIdentifier> standard();
    // "un" → "und", withdrawn codes ("iw", "in", "ji", "jw") → their current ones, "-" → "_".
    static QString normalisedCode(const QString& code);
};

// Tells whether a short text is a person's name. Made per language.
class ZNPersonNameTagger {
public:
    virtual ~ZNPersonNameTagger();
    virtual bool isPersonName(const QString& text) const = 0;

    // Our heuristic: at most four words, each capitalised or all capitals, none a common word of
    // the language (English when it has no list of its own).
    static std::shared_ptr<const ZNPersonNameTagger> heuristic(const QString& languageCode);
};

} // namespace zn
