#pragma once

#include <QtGlobal>

#include <optional>

namespace zn {

class ZNScriptNode;

// The words a refresh of the node's counts finds in its own word objects, read without changing
// anything; nothing for a node that holds none (its count is its children's).
std::optional<quint64> znWordsOfOwnWordObjects(const ZNScriptNode& node);

} // namespace zn
