#pragma once
#include "service/ApiRequest.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace torvex {

class StreamQueue;

// One client's stream: its queue and how it ends. A programme's stream is
// bounded by the programme: it waits for the start (the tuner is taken only
// then) and ends at its end. Release gives the tuner back; it runs once, when
// the client goes or the service stops.
class StreamSession {
public:
    using Clock = std::function<int64_t()>;  // unix ms
    // Takes the tuner for the queue; false when none is free.
    using Attach = std::function<bool(std::shared_ptr<StreamQueue>)>;
    using Detach = std::function<void()>;

    StreamSession(std::shared_ptr<StreamQueue> queue, StreamOrder order, Clock clock, Attach attach, Detach detach);
    ~StreamSession();

    // The next bytes for the reply; 0 when the stream has ended.
    size_t Read(uint8_t* out, size_t max);
    // Ends the stream (the service stops): a waiting reader returns at once.
    void End();
    // Takes the tuner now unless the programme has yet to start.
    bool AttachNow();
    void Release();

private:
    bool WaitForStart();

    std::shared_ptr<StreamQueue> queue_;
    const StreamOrder order_;
    Clock clock_;
    Attach attach_;
    Detach detach_;
    std::mutex lock_;
    std::condition_variable ended_;
    bool attached_ = false;
    bool released_ = false;
    std::atomic<bool> end_{false};
};

}  // namespace torvex
