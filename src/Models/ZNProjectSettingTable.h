#pragma once

// The stored settings of a project, in the order of the settings-key list, as one table:
// X(attribute, CapitalisedAttribute, kind, factory value, notification groups).
// Kinds are those of PreferenceProjectDocument::SettingKind. Factory values are expressions over
// the helpers of ZNProjectSetting.cpp: single(x) is a single-precision value kept as a double,
// text("#rrggbb") a colour text, none() no value, timeCodeFont() the fixed-pitch font's name.
// Groups name the notifications a change posts (ZNSettingGroup); G::None posts nothing.
// timelineZoomScale and windowSize come last: stored, but neither carried by the user settings
// and profiles nor set by the factory settings.
#define ZN_PROJECT_SETTING_ATTRIBUTES(X)                                                                               \
    X(audioBlockLayoutAssist, AudioBlockLayoutAssist, Flag, false, G::AudioBlocks)                                     \
    X(audioBlockShowOnTimeline, AudioBlockShowOnTimeline, Flag, false, G::AudioBlocks)                                 \
    X(videoShowDoneLines, VideoShowDoneLines, Flag, true, G::DoneLines)                                                \
    X(videoShowWaveForm, VideoShowWaveForm, Flag, false, G::OSD)                                                       \
    X(videoShowScrollLines, VideoShowScrollLines, Flag, true, G::OSD)                                                  \
    X(videoScrollTextBarTransparency, VideoScrollTextBarTransparency, Real, single(0), G::ScrollingText)               \
    X(videoScrollTextSpeed, VideoScrollTextSpeed, Real, single(200), G::Speed)                                         \
    X(videoScrollTextBarSize, VideoScrollTextBarSize, Real, single(0.15), G::ScrollingText)                            \
    X(videoScrollTextColor, VideoScrollTextColor, Text, text("#ffffff"), G::ScrollingText)                             \
    X(videoScrollTextHighlightColor, VideoScrollTextHighlightColor, Text, text("#ffff00"), G::ScrollingText)           \
    X(videoScrollTextDirection, VideoScrollTextDirection, Integer, qint64(0), G::Direction)                            \
    X(videoShowRuler, VideoShowRuler, Flag, false, G::OSD)                                                             \
    X(videoShowTimeCode, VideoShowTimeCode, Flag, true, G::OSD)                                                        \
    X(videoScrollTextAltitudeMode, VideoScrollTextAltitudeMode, Integer, qint64(0), G::ScrollingText)                  \
    X(videoScrollTextFontName, VideoScrollTextFontName, Text, none(), G::ScrollingText)                                \
    X(videoShowTrigger, VideoShowTrigger, Flag, true, G::OSD)                                                          \
    X(videoTriggerWidth, VideoTriggerWidth, Real, single(2), G::Trigger)                                               \
    X(videoTriggerOffset, VideoTriggerOffset, Real, single(0.5), G::TriggerPosition)                                   \
    X(videoTriggerColor, VideoTriggerColor, Text, text("#ff0000"), G::Trigger)                                         \
    X(timelineHeadFollowMode, TimelineHeadFollowMode, Integer, qint64(2), G::FollowMode)                               \
    X(videoLinePreviewBackgroundColorMode, VideoLinePreviewBackgroundColorMode, Integer, qint64(0), G::LinePreview)    \
    X(videoLinePreviewMode, VideoLinePreviewMode, Integer, qint64(0), G::OSD | G::LinePreview)                         \
    X(videoLinePreviewAltitude, VideoLinePreviewAltitude, Real, single(0), G::LinePreview)                             \
    X(videoLinePreviewHorizontal, VideoLinePreviewHorizontal, Real, single(0), G::LinePreview)                         \
    X(videoLinePreviewWidth, VideoLinePreviewWidth, Real, single(0.8), G::LinePreview)                                 \
    X(videoLinePreviewTransparency, VideoLinePreviewTransparency, Real, single(0), G::LinePreview)                     \
    X(videoLinePreviewSubtitleMode, VideoLinePreviewSubtitleMode, Flag, false, G::LinePreview)                         \
    X(videoLinePreviewPreroll, VideoLinePreviewPreroll, Real, single(1), G::LinePreview)                               \
    X(videoLinePreviewTextMaximumFontSize, VideoLinePreviewTextMaximumFontSize, Integer, qint64(50), G::LinePreview)   \
    X(videoLinePreviewTextMinimumFontSize, VideoLinePreviewTextMinimumFontSize, Integer, qint64(20), G::LinePreview)   \
    X(videoLinePreviewShowCharacterName, VideoLinePreviewShowCharacterName, Flag, true, G::LinePreview)                \
    X(videoLinePreviewBackgroundColor, VideoLinePreviewBackgroundColor, Text, text("#0000ff"), G::LinePreview)         \
    X(videoLinePreviewTextFontName, VideoLinePreviewTextFontName, Text, none(), G::LinePreview)                        \
    X(videoLinePreviewContentMode, VideoLinePreviewContentMode, Integer, qint64(0), G::LinePreview)                    \
    X(videoTimeCodeTransparency, VideoTimeCodeTransparency, Real, single(0), G::TimeCode)                              \
    X(videoTimeCodePosition, VideoTimeCodePosition, Integer, qint64(0), G::TimeCode)                                   \
    X(videoTimeCodeHorizontal, VideoTimeCodeHorizontal, Real, single(0), G::TimeCode)                                  \
    X(videoTimeCodeAltitude, VideoTimeCodeAltitude, Real, single(0), G::TimeCode)                                      \
    X(videoTimeCodeColor, VideoTimeCodeColor, Text, text("#ffffff"), G::TimeCode)                                      \
    X(videoTimeCodeBorderColor, VideoTimeCodeBorderColor, Text, text("#000000"), G::TimeCode)                          \
    X(videoTimeCodeFont, VideoTimeCodeFont, Text, timeCodeFont(), G::TimeCode)                                         \
    X(videoTimeCodeSize, VideoTimeCodeSize, Real, single(0.5), G::TimeCode)                                            \
    X(videoWaveFormSize, VideoWaveFormSize, Real, single(0.2), G::WaveForm)                                            \
    X(videoWaveFormTransparency, VideoWaveFormTransparency, Real, single(0), G::WaveForm)                              \
    X(videoWaveFormAltitude, VideoWaveFormAltitude, Real, single(0), G::WaveForm)                                      \
    X(videoWaveFormBorderColor, VideoWaveFormBorderColor, Text, text("#00000000"), G::WaveForm)                        \
    X(videoWaveFormColor, VideoWaveFormColor, Text, text("#ffffff"), G::WaveForm)                                      \
    X(videoCountdownDuration, VideoCountdownDuration, Real, single(0.5), G::Countdown)                                 \
    X(videoCountdownOption, VideoCountdownOption, Integer, qint64(0), G::Countdown)                                    \
    X(videoCountdownMode, VideoCountdownMode, Integer, qint64(2), G::OSD | G::Countdown)                               \
    X(videoCountdownTime, VideoCountdownTime, Real, single(3), G::Countdown)                                           \
    X(videoCountdownVolume, VideoCountdownVolume, Real, single(6), G::Countdown)                                       \
    X(videoCountdownFrequency, VideoCountdownFrequency, Real, single(500), G::Countdown)                               \
    X(videoRulerAltitude, VideoRulerAltitude, Real, single(0.5), G::Ruler)                                             \
    X(videoRulerSize, VideoRulerSize, Real, single(0.1), G::Ruler)                                                     \
    X(videoRulerTransparency, VideoRulerTransparency, Real, single(0), G::Ruler)                                       \
    X(videoStreamerLineMode, VideoStreamerLineMode, Integer, qint64(0), G::OSD | G::Streamer)                          \
    X(videoStreamerAltitude, VideoStreamerAltitude, Real, single(0), G::Streamer)                                      \
    X(videoStreamerWidth, VideoStreamerWidth, Real, single(16), G::Streamer)                                           \
    X(videoStreamerSize, VideoStreamerSize, Real, single(1), G::Streamer)                                              \
    X(videoStreamerColorMode, VideoStreamerColorMode, Integer, qint64(0), G::Streamer)                                 \
    X(videoStreamerDuration, VideoStreamerDuration, Real, single(3), G::Streamer)                                      \
    X(videoStreamerColor, VideoStreamerColor, Text, text("#0000ff"), G::Streamer)                                      \
    X(videoMaskColor, VideoMaskColor, Text, text("#0000ff"), G::Mask)                                                  \
    X(videoMaskColorMode, VideoMaskColorMode, Integer, qint64(0), G::Mask)                                             \
    X(videoMaskLineMode, VideoMaskLineMode, Integer, qint64(0), G::OSD | G::Mask)                                      \
    X(videoMaskLowerPictureMaskSize, VideoMaskLowerPictureMaskSize, Real, single(0.2), G::Mask)                        \
    X(videoMaskLowerPictureTransparency, VideoMaskLowerPictureTransparency, Real, single(0), G::Mask)                  \
    X(videoMaskPreroll, VideoMaskPreroll, Real, single(3), G::Mask)                                                    \
    X(videoMaskShowLowerPictureMask, VideoMaskShowLowerPictureMask, Flag, false, G::OSD | G::Mask)                     \
    X(videoMaskShowUpperPictureMask, VideoMaskShowUpperPictureMask, Flag, false, G::OSD | G::Mask)                     \
    X(videoMaskTransparency, VideoMaskTransparency, Real, single(0), G::Mask)                                          \
    X(videoMaskUpperPictureMaskSize, VideoMaskUpperPictureMaskSize, Real, single(0.2), G::Mask)                        \
    X(videoMaskUpperPictureTransparency, VideoMaskUpperPictureTransparency, Real, single(0), G::Mask)                  \
    X(videoProgressPosition, VideoProgressPosition, Real, single(1), G::Progress)                                      \
    X(videoProgressColor, VideoProgressColor, Text, text("#0000ff"), G::Progress)                                      \
    X(videoProgressColorMode, VideoProgressColorMode, Integer, qint64(0), G::Progress)                                 \
    X(videoProgressDuration, VideoProgressDuration, Real, single(3), G::Progress)                                      \
    X(videoProgressLineMode, VideoProgressLineMode, Integer, qint64(0), G::OSD | G::Progress)                          \
    X(videoProgressFontSize, VideoProgressFontSize, Real, single(20), G::Progress)                                     \
    X(videoProgressWidth, VideoProgressWidth, Real, single(0.3), G::Progress)                                          \
    X(videoProgressBackgroundColor, VideoProgressBackgroundColor, Text, text("#99000000"), G::Progress)                \
    X(videoProgressTriggerMode, VideoProgressTriggerMode, Integer, qint64(0), G::Progress)                             \
    X(videoProgressTransparency, VideoProgressTransparency, Real, single(0), G::Progress)                              \
    X(videoTelepromptLineMode, VideoTelepromptLineMode, Integer, qint64(0), G::OSD | G::Teleprompter)                  \
    X(videoTelepromptScrollSpeed, VideoTelepromptScrollSpeed, Real, single(200), G::Teleprompter)                      \
    X(videoTelepromptScrollMode, VideoTelepromptScrollMode, Integer, qint64(0), G::Teleprompter)                       \
    X(videoTelepromptFont, VideoTelepromptFont, Text, none(), G::Teleprompter)                                         \
    X(videoTelepromptFontSize, VideoTelepromptFontSize, Real, single(30), G::Teleprompter)                             \
    X(videoTelepromptCustomTextColor, VideoTelepromptCustomTextColor, Text, text("#ffffff"), G::Teleprompter)          \
    X(videoTelepromptColorMode, VideoTelepromptColorMode, Integer, qint64(1), G::Teleprompter)                         \
    X(videoTelepromptBackgroundColor, VideoTelepromptBackgroundColor, Text, text("#000000"), G::Teleprompter)          \
    X(videoTelepromptTransparency, VideoTelepromptTransparency, Real, single(0), G::Teleprompter)                      \
    X(videoTelepromptTriggerPosition, VideoTelepromptTriggerPosition, Real, single(0.5), G::Teleprompter)              \
    X(videoRecordIndicatorTransparency, VideoRecordIndicatorTransparency, Real, double(0), G::RecordIndicator)         \
    X(videoRecordIndicatorSize, VideoRecordIndicatorSize, Real, double(0.05), G::RecordIndicator)                      \
    X(videoRecordIndicatorShow, VideoRecordIndicatorShow, Flag, true, G::OSD | G::RecordIndicator)                     \
    X(videoRecordIndicatorPosition, VideoRecordIndicatorPosition, Integer, qint64(1), G::RecordIndicator)              \
    X(videoRecordIndicatorColor, VideoRecordIndicatorColor, Text, text("#ff0000"), G::RecordIndicator)                 \
    X(videoRecordIndicatorBlinkRate, VideoRecordIndicatorBlinkRate, Real, single(0.5), G::RecordIndicator)             \
    X(videoRecordIndicatorBlinkAlpha, VideoRecordIndicatorBlinkAlpha, Real, single(0), G::RecordIndicator)             \
    X(useExternalCharacterColorTable, UseExternalCharacterColorTable, Flag, false, G::ColourTable)                     \
    X(externalCharacterColorTablePath, ExternalCharacterColorTablePath, Text, none(), G::ColourTable)                  \
    X(scriptEditorPopoverTextHeight, ScriptEditorPopoverTextHeight, Integer, qint64(8), G::None)                       \
    X(scriptEditorPopoverTextWidth, ScriptEditorPopoverTextWidth, Real, double(1.2), G::None)                          \
    X(chaseExternalTimeCode, ChaseExternalTimeCode, Flag, false, G::Chase)                                             \
    X(editorNewLinePlacementMode, EditorNewLinePlacementMode, Integer, qint64(0), G::None)                             \
    X(editorShowLineGuide, EditorShowLineGuide, Flag, false, G::None)                                                  \
    X(timelineZoomScale, TimelineZoomScale, Number, none(), G::None)                                                   \
    X(windowSize, WindowSize, Text, none(), G::None)
