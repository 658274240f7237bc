#pragma once
#include "platform/Terminal.h"

#include <cstdio>
#include <string>

namespace torvex {

// A status that changes while a long run goes on. On a terminal it is one
// line rewritten in place; in a log (a file, a pipe, a journal) a line is
// written only when the state changes, so a two-hour recording does not
// leave thousands of lines or stray carriage returns behind.
class StatusLine {
public:
    // terminal: whether `to` is a terminal (IsTerminal of platform/Terminal.h).
    StatusLine(std::FILE* to, bool terminal);

    // text is what is shown; state is what a log line is written for (the
    // text without its running figures, or the counts that matter).
    void Show(const std::string& text, const std::string& state);
    // A line that stays: ends the rewritten line first on a terminal.
    void Print(const std::string& text);

    // text without its digits: "予約録画中(12MB 残900 MB)" and
    // "予約録画中(13MB 残899 MB)" are the same state.
    static std::string WithoutFigures(const std::string& text);

private:
    void EndRewrittenLine();

    std::FILE* to_;
    bool terminal_;
    bool rewriting_ = false;
    size_t shownLength_ = 0;
    std::string lastState_;
    bool anyState_ = false;
};

}  // namespace torvex
