#include "output/CUdpSend.h"

#include <algorithm>

namespace torvex {

namespace {

constexpr uint64_t kMinQueue = 0x100000;

uint32_t QueueCapacity(uint32_t datagramSize)
{
    const uint64_t wanted = std::max<uint64_t>(2ull * datagramSize, kMinQueue);
    return static_cast<uint32_t>(std::min<uint64_t>(wanted, UINT32_MAX));
}

}  // namespace

CUdpSend::CUdpSend(uint32_t datagramSize) : queue_(QueueCapacity(datagramSize)), datagramSize_(datagramSize) {}

CUdpSend::~CUdpSend()
{
    socket_.Close();
    queue_.Clear();
}

int CUdpSend::Open(const char* host, uint16_t port)
{
    if (!socket_.Open(host, port, hopLimit_))
        return 0;
    destAddress_ = socket_.DestAddressV4();
    destPort_ = port;
    sentBytes_ = 0;
    droppedDatagrams_ = 0;
    return 1;
}

CUdpSend::WriteResult CUdpSend::Write(const uint8_t* data, uint32_t length)
{
    return writer_ ? writer_(data, length) : socket_.Send(data, length);
}

uint8_t* CUdpSend::Datagram()
{
    if (!datagram_)
        datagram_.reset(new uint8_t[datagramSize_]);
    return datagram_.get();
}

uint32_t CUdpSend::GetBacklogSize() const
{
    return queue_.GetDataSize() + (staged_ ? datagramSize_ : 0);
}

void CUdpSend::MakeRoom(uint32_t length)
{
    // Only whole datagrams go, oldest first (the staged one, then the
    // queue's), so the receiver never gets a cut one; a piece larger than
    // the whole queue still fails in PutData.
    while (queue_.GetMaxSize() - queue_.GetDataSize() < length && queue_.GetDataSize() >= datagramSize_) {
        if (staged_)
            staged_ = false;  // frees the buffer the next one is dropped through
        else
            queue_.GetData(Datagram(), datagramSize_, 1);
        ++droppedDatagrams_;
    }
}

bool CUdpSend::SendBacklog(uint32_t* sent)
{
    // Normally one datagram per call; with datagrams smaller than the pieces
    // handed over, every full one goes, or the queue would fill with them.
    // A datagram the network refused for now stays staged, copied out once,
    // however many calls it takes to leave.
    bool ok = true;
    while (staged_ || queue_.GetDataSize() > datagramSize_) {
        if (!staged_) {
            queue_.GetData(Datagram(), datagramSize_, 1);
            staged_ = true;
        }
        const WriteResult result = Write(datagram_.get(), datagramSize_);
        if (result == WriteResult::WouldBlock)
            break;
        staged_ = false;
        if (result == WriteResult::Failed) {
            ok = false;  // the datagram's bytes are lost
            continue;
        }
        sentBytes_ += datagramSize_;
        *sent += datagramSize_;
    }
    return ok;
}

int CUdpSend::Send(const uint8_t* data, uint32_t length, uint32_t* sent)
{
    if (sent)
        *sent = 0;
    if (!socket_.IsOpen())
        return 0;
    if (datagramSize_ == 0) {
        // Each piece is its own datagram and nothing waits: a busy link drops it.
        const WriteResult result = Write(data, length);
        if (result == WriteResult::WouldBlock) {
            ++droppedDatagrams_;
            return 1;
        }
        if (result == WriteResult::Failed)
            return 0;
        sentBytes_ += length;
        if (sent)
            *sent = length;
        return 1;
    }
    MakeRoom(length);
    // As in the recorder: a piece the queue cannot take fails the call, but
    // full datagrams still leave, so the queue cannot jam.
    bool ok = queue_.PutData(data, length) == length;
    uint32_t total = 0;
    if (!SendBacklog(&total))
        ok = false;
    if (sent)
        *sent = total;
    return ok ? 1 : 0;
}

}  // namespace torvex
