/*
 * Writes a running status over itself on a terminal and, elsewhere, one line per change of state.
 * The flag and length that Show leaves behind tell the next Show how much to blank out, and Print
 * whether a line feed is owed first.
 */
#include "cli/StatusLine.h"

namespace torvex {

StatusLine::StatusLine(std::FILE* to, bool terminal) : to_(to), terminal_(terminal) {}

std::string StatusLine::WithoutFigures(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c < '0' || c > '9')
            out += c;
    }
    return out;
}

void StatusLine::Show(const std::string& text, const std::string& state)
{
    if (terminal_) {
        // Spaces over the rest of a longer line shown before.
        const std::string pad(shownLength_ > text.size() ? shownLength_ - text.size() : 0, ' ');
        std::fprintf(to_, "\r%s%s", text.c_str(), pad.c_str());
        std::fflush(to_);
        rewriting_ = true;
        shownLength_ = text.size();
        return;
    }
    // anyState_ lets the first state through even when it is empty, since lastState_ starts out
    // empty too.
    if (anyState_ && state == lastState_)
        return;
    anyState_ = true;
    lastState_ = state;
    std::fprintf(to_, "%s\n", text.c_str());
    std::fflush(to_);
}

void StatusLine::Print(const std::string& text)
{
    EndRewrittenLine();
    std::fprintf(to_, "%s\n", text.c_str());
    std::fflush(to_);
}

void StatusLine::EndRewrittenLine()
{
    if (!rewriting_)
        return;
    std::fprintf(to_, "\n");
    rewriting_ = false;
    shownLength_ = 0;
}

}  // namespace torvex
