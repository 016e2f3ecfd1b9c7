/*
 * Turns links into short position strings, so that tests can compare a whole result with a plain
 * list.
 */
#pragma once

#include "VoiceRecognition/ZNAutoDetectionConnector.h"

#include <QStringList>

#include <algorithm>

namespace zn::test {

// The matcher's links as "line:block" in result order, runs as "first-last" positions.
inline QStringList describeLinks(const ZNAutoDetectionConnector& matcher, const ZNConnectionList& links)
{
    // Compares shared pointers, so two items with equal text stay apart. An absent item gives the
    // list size.
    const auto at = [](const auto& list, const auto& item) {
        return long(std::find(list.begin(), list.end(), item) - list.begin());
    };
    const auto range = [](long first, long last) {
        return first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last);
    };
    QStringList out;
    for (const ZNConnectionRef& c : links) {
        // front() and back() need at least one line and one block in the link.
        const ZNScriptNodeList ns = c->allScriptNodes();
        const ZNAudioBlockList bs = c->allAudioBlocks();
        out << range(at(matcher.scriptNodes(), ns.front()), at(matcher.scriptNodes(), ns.back())) + u':' +
                   range(at(matcher.audioBlocks(), bs.front()), at(matcher.audioBlocks(), bs.back()));
    }
    return out;
}

} // namespace zn::test
