#pragma once

#include "MainWindow/ZNDocumentExtensions.h"

#include <QString>

#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace zn {

// What a menu item or key shows after validation: unset fields leave the item as it is.
struct ZNCommandValidation {
    bool enabled = false;
    std::optional<QString> title;
    std::optional<bool> checked;
    std::optional<bool> hidden;
    friend bool operator==(const ZNCommandValidation&, const ZNCommandValidation&) = default;
};

// A command found once by its action name, kept by a menu item so that an opening of the menu
// asks for it without looking the name up again. It holds for every command set that answers
// the same keyTable().
struct ZNCommandKey {
    int index = -1; // -1: the set does not handle the action
    bool carriesOut = true; // see ZNDocumentCommandSet::carriesOut
    bool handled() const { return index >= 0; }
};

// The commands of a project document, by action name ("handlePlayStopMenuItem:", ...), as a
// subsystem above the shell provides them. The shell's menus and keys ask it before an item is
// shown or a shortcut fires; an action it does not handle keeps the item's own behaviour.
class ZNDocumentCommandSet : public ZNDocumentExtension {
public:
    virtual bool handles(const QString& action) const = 0;
    // tag: the item's tag where items share an action (rates, overlays).
    virtual ZNCommandValidation validate(const QString& action, int tag = 0) = 0;
    // Answers false when the item's own command should run instead (the command set only
    // decides whether it may).
    virtual bool perform(const QString& action, int tag = 0, QAction* sender = nullptr) = 0;
    // False for an action it only decides on: the item's own command runs, so the item is
    // enabled only when that command may run too.
    virtual bool carriesOut(const QString& /*action*/) const { return true; }
    // The key of an action, and what keys of this set are valid for: a key found in a set with
    // the same table may be used here.
    virtual ZNCommandKey commandKey(const QString& action) const = 0;
    virtual const void* keyTable() const = 0;
    virtual ZNCommandValidation validate(ZNCommandKey key, int tag = 0) = 0;
    // Sets the marks of the items of a menu about to open (items found by their data tag).
    virtual void menuNeedsUpdate(QMenu* /*menu*/) { }
    // Asks on the given window, then deletes this project's snapshots. The preferences pane
    // asks through here, with its own window.
    virtual void doRemoveSnapshotsWithAlertSheetOn(QWidget* /*window*/) { }
    // The document's loop mode, read by the transport and the timeline as they play.
    virtual bool isLoopingEnabled() const { return false; }
    // A script file handed to the project (opened, dropped, or a table of an office file):
    // read by its kind. False when the set has no imports.
    virtual bool importTextFileFromURL(const QString& /*path*/) { return false; }
    // While the local recording window is open, play and record act on takes.
    virtual bool localRecordingMode() const { return false; }
    virtual void setLocalRecordingMode(bool /*on*/) { }
};

inline constexpr const char* kZNDocumentCommandsExtension = "documentCommands";
// The property of a menu item that names its action.
inline constexpr const char* kZNMenuActionProperty = "znAction";
// The property of an overlay menu item that holds its tag.
inline constexpr const char* kZNMenuTagProperty = "znTag";

// The pseudo-actions of the two application items whose state follows the recording mode.
inline constexpr const char* kZNPlaybackSubmenuAction = "playbackSubMenuItem";
inline constexpr const char* kZNPlaybackRateSubmenuAction = "playbackRateSubMenuItem";
// Posted by a command set whose recording mode changed: the menus, whose titles follow it, are
// validated again at once (the menu bar shows the Playback menu's title all the time).
inline constexpr const char* kZNLocalRecordingModeDidChangeNotification = "ZNLocalRecordingModeDidChangeNotification";

} // namespace zn
