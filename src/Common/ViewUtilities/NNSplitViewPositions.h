#pragma once

#include <QString>

class QSplitter;

namespace zn {

class UserDefaults;

// Divider positions of a split view kept in the user defaults under
// "NSSplitView Subview Frames <autosave name>": one text per pane, "x, y, width, height, hidden,
// NO" with hidden as YES or NO.
QString NNSplitViewAutosaveKey(const QString& autosaveName);
// Shows or hides each pane and sets its size (width across a side-by-side split, height down a
// stacked one) for the panes both the record and the splitter have. Nothing without a record.
void NNSplitViewRestoreAutosavedPositions(QSplitter& splitter, const QString& autosaveName, UserDefaults& defaults);
void NNSplitViewSaveAutosavedPositions(const QSplitter& splitter, const QString& autosaveName, UserDefaults& defaults);

} // namespace zn
