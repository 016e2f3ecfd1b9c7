#pragma once

// Names of the notifications the filmed and spoken lines post besides the model's common ones;
// each text is its own name unless the interface listens for a short one.

namespace zn {

// userInfo {"filmedLine": the line}: the overlays reload when the line is in their time window.
inline constexpr const char* kZNVideoOverlayShouldIntelligentReloadNotification =
    "kZNVideoOverlayShouldIntelligentReloadNotification";
// Object: the filmed line whose words changed in number (the rhythmo band reloads them).
inline constexpr const char* kZNTextFragmentDidChange = "kZNTextFragmentDidChange";
// Object: the document; userInfo {"char_id": the character's object URI}.
inline constexpr const char* kZNNumberOfWordsChangedForCharacterNotification = "numWdrChangedForChar";
inline constexpr const char* kZNNumberOfLettersChangedForCharacterNotification = "numLtrChangedForChar";
// Object: the document; userInfo {"item": the filmed line}: the timeline reloads that line.
inline constexpr const char* kZNReloadItemNotification = "reloadItem";
// Object: the document; a paste made a new character.
inline constexpr const char* kZNCharacterOrderChnageNotification = "kZNCharacterOrderChnageNotification";

} // namespace zn
