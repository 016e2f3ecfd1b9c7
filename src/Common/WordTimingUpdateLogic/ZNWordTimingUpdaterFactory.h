#pragma once

#include "Common/ZNDefaultsKeys.h"

#include <QStringList>

#include <memory>

namespace zn {

class UserDefaults;
class ZNWordTimingUpdater;
class ZNWordTimingUpdaterUsingNumberOfWords;
class ZNWordTimingUpdaterWithContentAware;

// The values of the user default kZNWordTimingUpdateLogicKey.
inline constexpr const char* kZNWordTimingLogicContentAware = "wt_logic_content_aware";
inline constexpr const char* kZNWordTimingLogicNumberOfWords = "wt_logic_number_of_words";

// Hands out the word-timing updater the user chose in the preferences. The choice is read from
// the user defaults on every call, so a change takes effect with the next rebuild of words. The
// updaters keep no state between calls and serve every thread at once.
class ZNWordTimingUpdaterFactory {
public:
    explicit ZNWordTimingUpdaterFactory(UserDefaults& defaults);
    ~ZNWordTimingUpdaterFactory();
    ZNWordTimingUpdaterFactory(const ZNWordTimingUpdaterFactory&) = delete;
    ZNWordTimingUpdaterFactory& operator=(const ZNWordTimingUpdaterFactory&) = delete;

    // On the standard user defaults; made on first use, from any thread.
    static ZNWordTimingUpdaterFactory& sharedFactory();

    // Index 1 gives the updater by number of words, any other the content-aware one.
    ZNWordTimingUpdater& currentUpdater() const;
    // The updater by number of words, whatever is chosen.
    ZNWordTimingUpdater& defaultUpdater() const;
    ZNWordTimingUpdaterUsingNumberOfWords& updaterUsingNumberOfWords() const { return *m_byNumberOfWords; }
    ZNWordTimingUpdaterWithContentAware& updaterWithContentAware() const { return *m_contentAware; }

    // Display names in index order, for the preferences window.
    QStringList possibleWordTimingUpdaterNames() const;
    qint64 indexOfCurrentlySelectedWordTimingUpdater() const;
    // An index outside the list stores the content-aware logic.
    void setIndexOfCurrentlySelectedWordTimingUpdater(qint64 index);

    // The stored values in index order.
    static const QStringList& possibleWordTimingUpdaterPrefNames();
    static QString nameOfPossibleWordTimingPrefName(const QString& prefName);

private:
    UserDefaults& m_defaults;
    std::unique_ptr<ZNWordTimingUpdaterUsingNumberOfWords> m_byNumberOfWords;
    std::unique_ptr<ZNWordTimingUpdaterWithContentAware> m_contentAware;
};

} // namespace zn
