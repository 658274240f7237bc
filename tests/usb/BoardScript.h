#pragma once
#include <cstdint>
#include <vector>

// What the emulated board does with the bulk-IN transfers it is given, step by
// step from the start of streaming. Once the script has run out the board
// streams its source to the end, then stays silent.
struct BoardStep {
    enum class Kind {
        Data,     // count transfers filled from the source as usual
        Fail,     // count transfers end with a protocol error
        Stall,    // count transfers end with the endpoint halted
        Short,    // count transfers carry only bytes bytes each
        Silence,  // no transfer completes for ms milliseconds
        Unplug,   // the board goes away
    };
    Kind kind;
    uint32_t count = 1;
    uint32_t bytes = 0;
    uint32_t ms = 0;
};

using BoardScript = std::vector<BoardStep>;
