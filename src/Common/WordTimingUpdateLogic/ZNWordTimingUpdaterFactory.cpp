/*
 * Translates between the stored preference string, its index and one of two updaters the factory
 * owns. The list of stored values sets the order that the indexes and the display names share. An
 * absent or unknown value reads as index 0, which selects the content-aware updater.
 */
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdaterFactory.h"

#include "Common/CommonLog.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdaterUsingNumberOfWords.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdaterWithContentAware.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>

namespace zn {

namespace {

// The place of the number-of-words value in possibleWordTimingUpdaterPrefNames; the two must
// change together.
constexpr qint64 kIndexNumberOfWords = 1;

} // namespace

// The content-aware updater is given a reference to the other one, so m_byNumberOfWords must stay
// declared first: members are built in that order and destroyed in reverse.
ZNWordTimingUpdaterFactory::ZNWordTimingUpdaterFactory(UserDefaults& defaults)
    : m_defaults(defaults), m_byNumberOfWords(std::make_unique<ZNWordTimingUpdaterUsingNumberOfWords>()),
      m_contentAware(std::make_unique<ZNWordTimingUpdaterWithContentAware>(*m_byNumberOfWords))
{
}

ZNWordTimingUpdaterFactory::~ZNWordTimingUpdaterFactory() = default;

ZNWordTimingUpdaterFactory& ZNWordTimingUpdaterFactory::sharedFactory()
{
    static ZNWordTimingUpdaterFactory shared(UserDefaults::standard());
    return shared;
}

ZNWordTimingUpdater& ZNWordTimingUpdaterFactory::currentUpdater() const
{
    if (indexOfCurrentlySelectedWordTimingUpdater() == kIndexNumberOfWords)
        return *m_byNumberOfWords;
    return *m_contentAware;
}

ZNWordTimingUpdater& ZNWordTimingUpdaterFactory::defaultUpdater() const
{
    return *m_byNumberOfWords;
}

QStringList ZNWordTimingUpdaterFactory::possibleWordTimingUpdaterNames() const
{
    // Translated on the first call and kept until the process ends, so a translator has to be
    // installed before then to take effect.
    static const QStringList names = [] {
        QStringList out;
        for (const QString& pref : possibleWordTimingUpdaterPrefNames())
            out << nameOfPossibleWordTimingPrefName(pref);
        return out;
    }();
    return names;
}

qint64 ZNWordTimingUpdaterFactory::indexOfCurrentlySelectedWordTimingUpdater() const
{
    const QVariant stored = m_defaults.objectForKey(kZNWordTimingUpdateLogicKey);
    // Nothing stored is an ordinary case and is only noted, while an unknown value below is a
    // warning. Neither writes the default back.
    if (!stored.isValid()) {
        qCInfo(lcCommon, "No pref");
        return 0;
    }
    const QString value = stored.toString();
    const QStringList& names = possibleWordTimingUpdaterPrefNames();
    const qsizetype index = names.indexOf(value);
    if (index < 0) {
        qCWarning(lcCommon, "Index not found! %s, %s", qPrintable(value), qPrintable(names.join(u',')));
        return 0;
    }
    return index;
}

void ZNWordTimingUpdaterFactory::setIndexOfCurrentlySelectedWordTimingUpdater(qint64 index)
{
    qCInfo(lcCommon, "%lld", static_cast<long long>(index));
    const QStringList& names = possibleWordTimingUpdaterPrefNames();
    // Read as unsigned, so a negative index is out of the list too.
    const QString value = static_cast<quint64>(index) < static_cast<quint64>(names.size())
                              ? names.at(static_cast<qsizetype>(index))
                              : QString::fromLatin1(kZNWordTimingLogicContentAware);
    // The string is stored rather than the index, so saved choices do not depend on the list's
    // order.
    m_defaults.setString(kZNWordTimingUpdateLogicKey, value);
    m_defaults.sync();
}

const QStringList& ZNWordTimingUpdaterFactory::possibleWordTimingUpdaterPrefNames()
{
    // The order defines the public indexes: 0 is content-aware, 1 is by number of words.
    static const QStringList names{QString::fromLatin1(kZNWordTimingLogicContentAware),
                                   QString::fromLatin1(kZNWordTimingLogicNumberOfWords)};
    return names;
}

QString ZNWordTimingUpdaterFactory::nameOfPossibleWordTimingPrefName(const QString& prefName)
{
    // Any other name, known or not, gets the content-aware label.
    if (prefName == QLatin1String(kZNWordTimingLogicNumberOfWords))
        return QCoreApplication::translate("ZNWordTimingUpdaterFactory", "Timing changes based on text entry");
    return QCoreApplication::translate("ZNWordTimingUpdaterFactory", "Minimal timing changes (Default)");
}

} // namespace zn
