/*
 * Makes the errors that stand for an unusable sound server, recognizes them again by domain and
 * code, and keeps one process-wide flag that limits the telling of an outage to once. firstReport
 * sets the flag, and the watch clears it through serverAnswered when its state changes to
 * Answering.
 */
#include "Platform/Audio/SoundServerDefaults.h"

#include <QCoreApplication>

#include <atomic>

namespace zn {

namespace {

std::atomic<bool> g_outageTold{false};

ZNError serverError(int code, const char* message)
{
    return ZNError(QStringLiteral("com.oltodigital.zarnel.audio"), code,
                   QCoreApplication::translate("SoundServer", message));
}

} // namespace

ZNError SoundServerOutage::lost()
{
    return serverError(kLostCode, "The sound server went away. Play and Record work again once it is back.");
}

ZNError SoundServerOutage::unreachable()
{
    return serverError(kUnreachableCode, "The sound server cannot be reached: nothing can be played or recorded.");
}

ZNError SoundServerOutage::notAnswering()
{
    return serverError(kNotAnsweringCode,
                       "The sound server is not answering. Play and Record work again once it answers.");
}

bool SoundServerOutage::isServerError(const ZNError& error)
{
    // The codes count only together with the domain, since another domain may use the same small
    // numbers.
    return error.domain == QLatin1String("com.oltodigital.zarnel.audio") &&
           (error.code == kLostCode || error.code == kUnreachableCode || error.code == kNotAnsweringCode);
}

QString SoundServerOutage::alertTitle(const ZNError& error)
{
    if (!isServerError(error))
        return {};
    switch (error.code) {
    case kLostCode:
        return QCoreApplication::translate("SoundServer", "The sound server went away");
    case kNotAnsweringCode:
        return QCoreApplication::translate("SoundServer", "The sound server is not answering");
    default:
        return QCoreApplication::translate("SoundServer", "The sound server cannot be reached");
    }
}

bool SoundServerOutage::firstReport()
{
    // Exchange reads and sets in one step: of two threads that report at once, one gets false back
    // and tells the user, the other gets true and stays silent.
    return !g_outageTold.exchange(true);
}

void SoundServerOutage::serverAnswered()
{
    g_outageTold = false;
}

} // namespace zn
