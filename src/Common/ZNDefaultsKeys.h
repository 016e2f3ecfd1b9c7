/*
 * Gives user-default keys one named constant each, so that code reading a setting need not spell
 * the string itself, and sorts those constants into two lists by whether a factory value exists
 * for them. The strings are the identity of the stored settings: under a changed spelling, a value
 * saved earlier is no longer found. A constant can be renamed without touching stored data as long
 * as its string stays. Being inline variables, the constants and lists are one object each across
 * the whole program.
 */
#pragma once

#include <QString>
#include <QStringList>

namespace zn {

// The user-default keys the code reads by name, each spelt here once; the factory table registers
// every one of them. Names as earlier versions stored them, misspellings included.
inline const QString kZNDefaultLanguageCodeKey = QStringLiteral("default_language_code");
// Here the stored string is the constant's own name, prefix and all, so renaming the constant must
// not carry over into the string.
inline const QString kZNPrefKeyUseMostRecentlyUsedCharacter = QStringLiteral("kZNPrefKeyUseMostRecentlyUsedCharacter");
inline const QString kZNShowWelcomeDialogKey = QStringLiteral("showWelcomeDialog");
// The constant's name is the string's name plus the suffix Key, hence the doubled ending: the
// string itself already ends in "key".
inline const QString kZNGoogleUseSingleKeyKey = QStringLiteral("zn_google_use_single_key");
inline const QString kZNHideDoneLinesKey = QStringLiteral("zn_hide_done_lines");
inline const QString kZNAutosaveSnapshotEnabledKey = QStringLiteral("zn_autosave_snapshot_enabled");
inline const QString kZNAutosaveSnapshotIntervalKey = QStringLiteral("zn_autosave_snapshot_interval");
inline const QString kZNAutosaveSnapshotLimitKey = QStringLiteral("zn_autosave_snapshot_limit");
inline const QString kZNAutosaveSnapshotUnderSameDirKey = QStringLiteral("zn_autosave_snapshot_under_same_dir");
inline const QString kZNVideoScrubEnabledKey = QStringLiteral("zn_video_scrub_enabled");
inline const QString kZNVideoScrubIntervalKey = QStringLiteral("zn_video_scrub_interval");
inline const QString kZNTimelineLineHighlightHexKey = QStringLiteral("zn_timeline_line_highlight_hex");
inline const QString kZNTimelineWordHighlightHexKey = QStringLiteral("zn_timeline_word_highlight_hex");
inline const QString kZNExportJsonWhenSaveKey = QStringLiteral("zn_export_json_when_save");
inline const QString kZNWordTimingUpdateLogicKey = QStringLiteral("zn_word_timing_update_logic");
// British spelling in the stored name, while zn_confirmed_character_color_table_paths has the
// American one; neither can be aligned with the other without losing saved values.
inline const QString kZNCurrentLineHighlightColourKey = QStringLiteral("zn_current_line_highlight_colour");
inline const QString kZNUnitLinePerScriptLineKey = QStringLiteral("zn_unit_line_per_script_line");
inline const QString kZNRetainCueSplitCharKey = QStringLiteral("zn_retain_cue_split_char");
inline const QString kZNShiftLineWithStarttimeChangeKey = QStringLiteral("zn_shift_line_with_starttime_change");
inline const QString kZNPromptLoginAtLaunchKey = QStringLiteral("zn_prompt_login_at_launch");
inline const QString kZNDefaultNewLineDurationKey = QStringLiteral("zn_default_new_line_duration");
// The capitals inside the string count: QString compares case-sensitively, so an all-lowercase
// spelling is not equal to this key.
inline const QString kZNShowZNProjbWarningKey = QStringLiteral("zn_show_ZNProjb_warning");
inline const QString kZNTranslationServiceKey = QStringLiteral("zn_translation_service");
inline const QString kZNTtsServiceKey = QStringLiteral("zn_tts_service");
inline const QString kZNExportAttributedScriptTextKey = QStringLiteral("zn_export_attributed_script_text");
inline const QString kZNUseMarkdownKey = QStringLiteral("zn_use_markdown");
inline const QString kZNScriptFontSizeMultKey = QStringLiteral("zn_script_font_size_mult");

// Holds copies of the constants above, so it has to stay below them: within a file they are
// initialised in order of definition. Nothing ties the two together at compile time; a new
// constant with a factory value must be added here by hand.
inline const QStringList kZNDefaultsKeysReadByCode{
    kZNDefaultLanguageCodeKey,
    kZNPrefKeyUseMostRecentlyUsedCharacter,
    kZNShowWelcomeDialogKey,
    kZNGoogleUseSingleKeyKey,
    kZNHideDoneLinesKey,
    kZNAutosaveSnapshotEnabledKey,
    kZNAutosaveSnapshotIntervalKey,
    kZNAutosaveSnapshotLimitKey,
    kZNAutosaveSnapshotUnderSameDirKey,
    kZNVideoScrubEnabledKey,
    kZNVideoScrubIntervalKey,
    kZNTimelineLineHighlightHexKey,
    kZNTimelineWordHighlightHexKey,
    kZNExportJsonWhenSaveKey,
    kZNWordTimingUpdateLogicKey,
    kZNCurrentLineHighlightColourKey,
    kZNUnitLinePerScriptLineKey,
    kZNRetainCueSplitCharKey,
    kZNShiftLineWithStarttimeChangeKey,
    kZNPromptLoginAtLaunchKey,
    kZNDefaultNewLineDurationKey,
    kZNShowZNProjbWarningKey,
    kZNTranslationServiceKey,
    kZNTtsServiceKey,
    kZNExportAttributedScriptTextKey,
    kZNUseMarkdownKey,
    kZNScriptFontSizeMultKey,
};

// Keys the code reads that have no factory value: absent until the user sets them.
inline const QString kZNGoogleTranslationApiKeyKey = QStringLiteral("zn_google_translation_api_key");
inline const QString kZNGoogleSpeechApiKeyKey = QStringLiteral("zn_google_speech_api_key");
inline const QString kZNXl8SkrollApiKeyKey = QStringLiteral("zn_xl8_skroll_api_key");
inline const QString kZNVeritoneApiKeyKey = QStringLiteral("zn_veritone_api_key");
// Key is only the suffix of the constant's name here: this setting is separate from
// zn_google_speech_api_key and does not hold that key.
inline const QString kZNUseGoogleSpeechKey = QStringLiteral("zn_use_google_speech");
inline const QString kZNUseGoogleTranslationKey = QStringLiteral("zn_use_google_translation");
inline const QString kZNConfirmedCharacterColorTablePathsKey =
    QStringLiteral("zn_confirmed_character_color_table_paths");
inline const QString kZNLastPrjExportFmtKey = QStringLiteral("zn_last_prj_export_fmt");

// No key stands in both lists. One that gains a factory value moves to kZNDefaultsKeysReadByCode,
// and code reading a key from this list must cope with finding nothing.
inline const QStringList kZNDefaultsKeysWithoutFactoryValue{
    kZNGoogleTranslationApiKeyKey,
    kZNGoogleSpeechApiKeyKey,
    kZNXl8SkrollApiKeyKey,
    kZNVeritoneApiKeyKey,
    kZNUseGoogleSpeechKey,
    kZNUseGoogleTranslationKey,
    kZNConfirmedCharacterColorTablePathsKey,
    kZNLastPrjExportFmtKey,
};

} // namespace zn
