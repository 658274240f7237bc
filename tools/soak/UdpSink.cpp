#include "soak/UdpSink.h"

#include <cerrno>
#include <cstring>

namespace torvex {

namespace {

// Enough for well over a second of a sped-up stream, so that a receiver
// held up by the disk for a moment loses nothing.
constexpr int kWantedReceiveBuffer = 64 << 20;
constexpr int kPollMs = 50;
constexpr size_t kFileBuffer = 1 << 20;

}  // namespace

UdpSink::~UdpSink()
{
    Stop();
    Close();
}

void UdpSink::Close()
{
    socket_.Close();
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

bool UdpSink::Start(const std::string& path)
{
    if (!socket_.Bind("127.0.0.1", 0, kWantedReceiveBuffer)) {
        error_ = socket_.Error();
        return false;
    }
    receiveBuffer_ = socket_.ReceiveBuffer();
    port_ = socket_.Port();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error_ = "cannot create '" + path + "': " + std::strerror(errno);
        Close();
        return false;
    }
    std::setvbuf(file_, nullptr, _IOFBF, kFileBuffer);
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void UdpSink::Stop()
{
    if (!thread_.joinable())
        return;
    stop_ = true;
    thread_.join();
    if (file_ && std::fflush(file_) != 0)
        failed_ = true;
    Close();
}

void UdpSink::Run()
{
    UdpReceiver::Datagram d;
    for (;;) {
        const UdpReceiver::Result got = socket_.Receive(kPollMs, d);
        if (got == UdpReceiver::Result::Failed) {
            failed_ = true;
            return;
        }
        if (got == UdpReceiver::Result::TimedOut) {
            // Quiet for a whole poll after the stop: everything sent is in.
            if (stop_)
                return;
            continue;
        }
        if (std::fwrite(d.data, 1, d.size, file_) != d.size)
            failed_ = true;
        bytes_ += d.size;
        ++datagrams_;
        dropped_ = socket_.Dropped();
    }
}

}  // namespace torvex
