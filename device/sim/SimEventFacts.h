#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace torvex {

// What the simulated broadcaster says about a programme beyond its name and
// text, chosen by its title: the descriptors a real EIT carries.
struct SimEventFacts {
    std::string symbols;  // additional symbols sent after the name, e.g. "[字]"
    uint8_t genre;        // content nibbles, level 1 in the high nibble
    uint8_t videoType;    // component_type of the video
    uint8_t audioType;    // component_type of the audio
    bool bilingual;       // dual mono in Japanese and English
    // Extended items (heading, text); a text longer than one descriptor is
    // carried on in the next without a heading.
    std::vector<std::pair<std::string, std::string>> items;
};

SimEventFacts FactsForTitle(const std::string& name);

// The event name as the short event descriptor sends it: the name, then a
// space and the title's additional symbols when it has any.
std::string SentName(const std::string& name);

}  // namespace torvex
