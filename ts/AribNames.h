#pragma once
#include <cstdint>

namespace torvex {

// Names of the codes the SI carries (event facts, stream types, event
// sources), written beside the raw codes in what the program exports.

// The ARIB genre name of content_nibble_level_1, or "" when not assigned.
const char* GenreName(uint8_t level1);
// The ARIB name of the level-2 genre within level1, or "" when not assigned.
const char* SubGenreName(uint8_t level1, uint8_t level2);
// The nearest XMLTV/DVB category name in English, or "" when not assigned.
const char* GenreEnglishName(uint8_t level1);

// "1080i", "720p", "480i" ... of a video component_type, or "".
const char* VideoResolutionName(uint8_t componentType);
// "4:3", "16:9" or ">16:9" of a video component_type, or "".
const char* VideoAspectName(uint8_t componentType);
// "mono", "dual mono", "stereo", "5.1" ... of an audio component_type, or "".
const char* AudioModeName(uint8_t componentType);
// The XMLTV <stereo> value of an audio component_type, or "".
const char* AudioXmltvStereo(uint8_t componentType);

// "MPEG-2 video", "AAC audio", "data carousel" ... of a PMT stream_type, or "".
const char* StreamKindName(uint8_t streamType);
// "present/following", "schedule", each "actual" or "other", of an EventKind.
const char* EventKindName(uint8_t kind);

}  // namespace torvex
