#pragma once
#include <functional>

namespace torvex {

// Hands a call from any thread to the user-interface thread. The GUI maps Post
// to a queued invocation on the Qt main thread; a front end without a window
// (the command line's schedule) and the tests use ManualPoster and drain its
// queue when they choose.
class Poster {
public:
    virtual ~Poster() = default;
    virtual void Post(std::function<void()> call) = 0;
};

}  // namespace torvex
