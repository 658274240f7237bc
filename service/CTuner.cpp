/*
 * Runs one tuner: opens its device, tunes it to a configured channel and spreads the received
 * stream over taps that feed client queues and a recorder. Blocks go through path_ to engine_ on
 * the processing thread, and the engine reports packets, tables and events back through OnNotify.
 * Client packets are gathered per tap and pushed once per block; PATs and PMTs reshape the service
 * filters, while programme lists, names and events go to the catalog. Clients and a recorder can
 * join only while the tuner is tuned. Where controlLock_ is needed, it is taken before the other
 * locks.
 */
#include "service/CTuner.h"

#include "app/CReceivePath.h"
#include "app/DeviceFactory.h"
#include "device/CDTV_Base.h"
#include "service/CCatalog.h"
#include "service/ServiceClock.h"
#include "service/ServiceLog.h"
#include "service/StreamQueue.h"
#include "ts/CTsProcessor.h"
#include "ts/EventRecord.h"
#include "ts/ProgramFilter.h"
#include "ts/TsNotify.h"

#include <algorithm>
#include <cstring>

namespace torvex {

namespace {

std::unique_ptr<CDTV_Base> MakeDevice(const TunerConfig& c, const ServiceClock& clock)
{
    DeviceOptions d;
    d.name = c.device;
    // A simulated tuner runs on the service's clock, so that the times of its
    // guide are the times the service acts on.
    d.simStart = clock.NowJstSeconds();
    d.simSpeed = c.simSpeed;
    std::string ignored;
    return CreateDevice(d, ignored);
}

// The engine has no way to remove one tap (clearing "all" removes every
// one): an unused tap passes nothing but null packets, which the engine
// drops before the taps, until a new client takes its id again.
void SilenceTap(CTsProcessor& engine, uint16_t tap)
{
    const uint16_t nullPid = 0x1FFF;
    engine.SetTapFilter(tap, 0, nullptr, 0, 0, &nullPid, 1);
}

}  // namespace

CTuner::CTuner(int index, TunerConfig config, CCatalog& catalog, const ServiceClock& clock)
    : index_(index), config_(std::move(config)), catalog_(catalog), clock_(clock)
{
}

CTuner::~CTuner()
{
    // Stop takes controlLock_ itself, so it comes before the lock here. It leaves the device open
    // for the next Tune, which is why the device is closed separately.
    Stop();
    std::lock_guard lock(controlLock_);
    if (device_)
        device_->Close();
}

bool CTuner::Receives(const std::string& type, const std::string& channel) const
{
    return DeviceChannel(type, channel) >= 0;
}

int32_t CTuner::DeviceChannel(const std::string& type, const std::string& channel) const
{
    for (const ChannelConfig& c : config_.channels) {
        if (c.type == type && c.channel == channel)
            return c.deviceChannel;
    }
    return -1;
}

bool CTuner::OpenDevice(std::string& error)
{
    if (device_ && device_->IsOpen())
        return true;
    // Also reached when an earlier device is no longer open: a new one replaces it. On failure
    // device_ ends up null, so the next Tune tries again from the start.
    device_ = MakeDevice(config_, clock_);
    if (!device_) {
        error = "device '" + config_.device + "' cannot be made";
        return false;
    }
    const char* ids = config_.usbIds.empty() ? nullptr : config_.usbIds.c_str();
    if (!device_->Open("", nullptr, ids) || device_->GetDeviceCount() == 0) {
        device_.reset();
        error = "no tuner found for '" + config_.device + "'";
        return false;
    }
    return true;
}

bool CTuner::Tune(const std::string& type, const std::string& channel, std::string& error)
{
    // Checked before anything is stopped: asking for a channel this tuner lacks leaves the running
    // one untouched.
    const int32_t deviceChannel = DeviceChannel(type, channel);
    if (deviceChannel < 0) {
        error = "tuner " + config_.name + " does not receive " + type + "/" + channel;
        return false;
    }
    std::lock_guard lock(controlLock_);
    // From here the old channel is gone whatever follows: its clients' queues are closed and its
    // recorder dropped, even if the new tuning fails.
    StopLocked();
    if (!OpenDevice(error)) {
        fault_ = true;
        return false;
    }
    uint16_t in, out;
    FindBulkEndpoints(*device_, in, out);
    if (in == kNoEndpoint) {
        error = "the device has no IN endpoint";
        fault_ = true;
        return false;
    }
    auto engine = std::make_unique<CTsProcessor>();
    engine->SetDecodePsi(1);
    engine->SetProcessEpg(1);
    engine->SetNotify(&CTuner::OnNotify, this);
    engine->AddTap(0);
    {
        std::lock_guard engineLock(engineLock_);
        engine_ = std::move(engine);
    }
    {
        std::lock_guard clients(clientLock_);
        taps_.clear();
        // Tap 0 is the whole stream and has no filter, so code that walks taps_ must allow for a
        // null one.
        taps_[0] = ServiceTap{0, nullptr, 0};
        lastPat_.clear();
        pmts_.clear();
        networkId_ = 0;
        tsid_ = 0;
    }
    {
        std::lock_guard stats(statsLock_);
        stats_ = TsStats{};
    }
    working_ = TsStats{};
    batches_.clear();
    // Read by the processing thread's handlers; set before it starts.
    type_ = type;
    channel_ = channel;
    // The block handler uses engine_ without engineLock_. This works because engine_ changes only
    // while no processing thread runs: it is set before Start, and StopLocked joins the thread
    // before resetting it.
    auto path = std::make_unique<CReceivePath>([this](const uint8_t* data, uint32_t length) {
        // The figures are copied out after the block: the block's handlers
        // may wait for the schedule, and Info must not wait with them.
        engine_->ProcessBlock(data, length, &working_);
        HandOverBatches();
        std::lock_guard stats(statsLock_);
        stats_ = working_;
    });
    {
        std::lock_guard engineLock(engineLock_);
        path_ = std::move(path);
    }
    // The path runs before the transfer begins, so the first data already has a reader. The
    // failures below therefore have to undo it with StopLocked.
    path_->Attach(*device_);
    path_->Start();
    // A device without DTVCAP_CHANNELS is not told a channel. A refused channel does not set
    // fault_, unlike a failed open or transfer start.
    if ((device_->GetCaps() & DTVCAP_CHANNELS) && !device_->SetChannel(deviceChannel)) {
        StopLocked();
        error = "the device has no channel " + std::to_string(deviceChannel);
        return false;
    }
    if (!device_->StartTransfer(0, in, kNoEndpoint)) {
        char status[256] = "";
        device_->GetStatusText(status, sizeof status);
        StopLocked();
        error = std::string("the device did not start streaming") + (status[0] ? ": " : "") + status;
        fault_ = true;
        return false;
    }
    fault_ = false;
    Log(LogLevel::Info, "tuner %d (%s): tuned to %s/%s", index_, config_.name.c_str(), type.c_str(),
        channel.c_str());
    return true;
}

void CTuner::Stop()
{
    std::lock_guard lock(controlLock_);
    StopLocked();
}

// Needs controlLock_ held. The order matters: the transfer stops first, then the thread is joined,
// and only then are the engine, recorder and clients taken away. On a tuner already stopped it
// finds nothing to end and logs nothing.
void CTuner::StopLocked()
{
    if (device_ && device_->IsTransferring())
        device_->StopTransfer();
    // The processing thread is joined here with controlLock_ held and no
    // other lock: its recorder calls may wait for the schedule, and the
    // schedule takes engineLock_ and recorderLock_ meanwhile.
    if (path_)
        path_->Stop(false);
    // Moved out under the lock and destroyed after it, so that a schedule call wanting engineLock_
    // does not wait for the destructor.
    std::unique_ptr<CReceivePath> stopped;
    {
        std::lock_guard engineLock(engineLock_);
        stopped = std::move(path_);
        engine_.reset();
    }
    stopped.reset();
    {
        std::lock_guard lock(recorderLock_);
        recorder_ = nullptr;
    }
    std::map<uint64_t, Client> ended;
    {
        std::lock_guard clients(clientLock_);
        ended.swap(clients_);
        taps_.clear();
    }
    for (auto& [id, c] : ended)
        c.queue->Close();
    if (!type_.empty())
        Log(LogLevel::Info, "tuner %d (%s): released %s/%s", index_, config_.name.c_str(), type_.c_str(),
            channel_.c_str());
    type_.clear();
    channel_.clear();
}

bool CTuner::IsTunedTo(const std::string& type, const std::string& channel) const
{
    std::lock_guard lock(controlLock_);
    return path_ && type_ == type && channel_ == channel;
}

bool CTuner::Running() const
{
    std::lock_guard lock(controlLock_);
    return path_ != nullptr;
}

// Needs clientLock_ held and engine_ set. Clients of one service share a tap, and a new service
// gets the lowest free number from 1 up. If services 1024 and 1032 are asked for in that order,
// they get taps 1 and 2, and a second client of 1024 joins tap 1. Once both clients of tap 1 have
// left, the next new service gets 1 again.
uint16_t CTuner::TapFor(uint16_t serviceId)
{
    for (auto& [tap, t] : taps_) {
        if (tap != 0 && t.serviceId == serviceId)
            return tap;
    }
    uint16_t tap = 1;
    while (taps_.count(tap))
        ++tap;
    ServiceTap t{serviceId, std::make_unique<ProgramFilter>(std::vector<uint16_t>{serviceId}, tap, true), 0};
    // The stream's programmes are known already: the filter starts from them
    // instead of waiting for the next PAT and PMTs.
    if (!lastPat_.empty()) {
        t.filter->OnProgramList(tsid_, reinterpret_cast<const PatEntry*>(lastPat_.data()),
                                static_cast<uint32_t>(lastPat_.size() / sizeof(PatEntry)));
    }
    for (const auto& [sid, entries] : pmts_) {
        t.filter->OnServiceStreams(sid, reinterpret_cast<const PmtEntry*>(entries.data()),
                                   static_cast<uint32_t>(entries.size() / sizeof(PmtEntry)));
    }
    // Closed until the filter holds: the whole stream never reaches the
    // service's clients, not even for the packets in between.
    engine_->AddTap(tap, true);
    t.filter->Apply(*engine_);
    taps_[tap] = std::move(t);
    return tap;
}

uint64_t CTuner::AddClient(std::shared_ptr<StreamQueue> queue, uint16_t serviceId, const std::string& agent)
{
    std::lock_guard control(controlLock_);
    std::lock_guard lock(clientLock_);
    // A tuner that is not tuned takes no clients: the queue is closed and 0 returned instead of an
    // id.
    if (!engine_) {
        queue->Close();
        return 0;
    }
    const uint16_t tap = serviceId ? TapFor(serviceId) : 0;
    ++taps_[tap].users;
    const uint64_t id = nextClient_++;
    clients_[id] = Client{std::move(queue), tap, agent};
    return id;
}

void CTuner::RemoveClient(uint64_t id)
{
    std::lock_guard control(controlLock_);
    std::lock_guard lock(clientLock_);
    auto it = clients_.find(id);
    // StopLocked may have ended the client already; then nothing is left to undo.
    if (it == clients_.end())
        return;
    const uint16_t tap = it->second.tap;
    if (it->second.queue->DroppedPackets())
        Log(LogLevel::Warning, "tuner %d: client %llu (%s) lost %llu packets by reading too slowly", index_,
            static_cast<unsigned long long>(id), it->second.agent.c_str(),
            static_cast<unsigned long long>(it->second.queue->DroppedPackets()));
    clients_.erase(it);
    auto t = taps_.find(tap);
    // The last client of a service silences its tap and frees the number. Tap 0 is left alone, as
    // it lasts as long as the tuning.
    if (t != taps_.end() && tap != 0 && --t->second.users <= 0) {
        if (engine_)
            SilenceTap(*engine_, tap);
        taps_.erase(t);
    }
}

size_t CTuner::ClientCount() const
{
    std::lock_guard lock(clientLock_);
    return clients_.size();
}

TunerInfo CTuner::Info() const
{
    TunerInfo info;
    info.index = index_;
    info.name = config_.name;
    info.types = config_.types;
    info.device = config_.device;
    info.fault = fault_;
    {
        std::lock_guard control(controlLock_);
        info.running = path_ != nullptr;
        info.type = type_;
        info.channel = channel_;
        info.rate = path_ ? path_->Rate() : 0;
        info.receiveOverflows = path_ ? path_->Overflows() : 0;
    }
    {
        std::lock_guard stats(statsLock_);
        info.stats = stats_;
    }
    std::lock_guard lock(clientLock_);
    for (const auto& [id, c] : clients_)
        info.users.push_back({std::to_string(id), c.agent, c.queue->DroppedPackets(), c.queue->DeliveredBytes()});
    return info;
}

uint32_t CTuner::ReceiveOverflows() const
{
    // Asked by the schedule with its lock held: engineLock_, not controlLock_.
    std::lock_guard engineLock(engineLock_);
    return path_ ? path_->Overflows() : 0;
}

bool CTuner::AttachRecorder(TunerRecorder* recorder)
{
    std::map<uint16_t, std::vector<uint8_t>> pmts;
    {
        std::lock_guard engineLock(engineLock_);
        std::lock_guard lock(recorderLock_);
        // One recorder at a time: a second is refused until the first is detached or the tuner
        // stops.
        if (!engine_ || recorder_)
            return false;
        engine_->AddTap(kRecordTap);
        engine_->ClearTapFilter(kRecordTap, 0);
        // Told before recorder_ is set: after that the processing thread may call, and the
        // recorder must already know its current tuner to tell the calls apart.
        recorder->OnAttached(*this);
        recorder_ = recorder;
        // Locks nest here in the order engineLock_, recorderLock_, clientLock_; taking them the
        // other way round elsewhere could deadlock. The PMTs are copied so that the recorder gets
        // them with none of these held.
        std::lock_guard clients(clientLock_);
        pmts = pmts_;
    }
    // The stream's PMTs went by before the recording came: it learns them
    // now, or it could not tell which PIDs belong to its services.
    for (const auto& [sid, entries] : pmts)
        recorder->OnServiceStreams(*this, sid, reinterpret_cast<const PmtEntry*>(entries.data()),
                                   static_cast<uint32_t>(entries.size() / sizeof(PmtEntry)));
    return true;
}

// With waitForCalls, no call to the recorder is running any more on return; without it, one may
// be. Waiting from inside a recorder call would never end, as that call is itself counted, nor
// would waiting while holding a lock the call needs.
void CTuner::DetachRecorder(bool waitForCalls)
{
    {
        std::lock_guard engineLock(engineLock_);
        if (engine_)
            SilenceTap(*engine_, kRecordTap);
    }
    std::unique_lock lock(recorderLock_);
    recorder_ = nullptr;
    if (waitForCalls)
        recorderIdle_.wait(lock, [&] { return recorderCalls_ == 0; });
}

bool CTuner::HasRecorder() const
{
    std::lock_guard lock(recorderLock_);
    return recorder_ != nullptr || recorderCalls_ > 0;
}

uint32_t CTuner::SetRecordFilter(int32_t mode, const uint16_t* programs, uint32_t programCount,
                                 const uint16_t* pids, uint32_t pidCount)
{
    std::lock_guard engineLock(engineLock_);
    if (!engine_)
        return 0;
    // With neither programmes nor PIDs the filter is cleared rather than set to an empty list.
    if (!programCount && !pidCount)
        return engine_->ClearTapFilter(kRecordTap, 0);
    return engine_->SetTapFilter(kRecordTap, mode, programs, static_cast<int>(programCount), 1, pids,
                                 static_cast<int>(pidCount));
}

void CTuner::NotifyRecorder(uint32_t code, uint32_t value, const void* data, uint32_t length)
{
    TunerRecorder* recorder = nullptr;
    {
        // The call is counted under the lock but made without it: the recorder may wait for the
        // schedule, which needs recorderLock_ to detach. The count lets DetachRecorder see the
        // call after recorder_ is cleared.
        std::lock_guard lock(recorderLock_);
        if (!recorder_)
            return;
        recorder = recorder_;
        ++recorderCalls_;
    }
    CallRecorder(*recorder, code, value, data, length);
    {
        std::lock_guard lock(recorderLock_);
        --recorderCalls_;
    }
    recorderIdle_.notify_all();
}

void CTuner::CallRecorder(TunerRecorder& r, uint32_t code, uint32_t value, const void* data, uint32_t length)
{
    switch (code) {
    case TSN_PACKET:
        r.OnRecordPacket(*this, static_cast<const uint8_t*>(data), length, engine_->DeliveryGeneration());
        break;
    // For a PMT, length is the number of entries, not of bytes, and value is the service id.
    case TSN_PMT:
        r.OnServiceStreams(*this, static_cast<uint16_t>(value), static_cast<const PmtEntry*>(data), length);
        break;
    case TSN_STREAM_RESET: r.OnStreamChange(*this, value); break;
    case TSN_TIME:
        if (data) {
            const auto* t = static_cast<const TotTime*>(data);
            r.OnStreamTime(*this, MjdTime{t->mjd, t->seconds});
        }
        break;
    default: break;
    }
}

void CTuner::OnNotify(uint32_t code, uint32_t value, const void* data, uint32_t length, void* context)
{
    static_cast<CTuner*>(context)->Notify(code, value, data, length);
}

void CTuner::OnPacket(uint16_t tap, const uint8_t* packet, uint32_t length)
{
    // Gathered for the block and handed over at its end: one lock and one
    // wake-up per client and block instead of per packet.
    std::vector<uint8_t>& batch = batches_[tap];
    batch.insert(batch.end(), packet, packet + length);
}

// Needs clientLock_ held for taps_. Must run before the filters take in a new PAT, PMT or stream
// change, since afterwards KnowsAllPrograms speaks of the new map and not of the one the packets
// passed under.
void CTuner::DropUnreadyBatches()
{
    // A service's tap passes nothing until the map of every programme is
    // known, so that its stream never starts with another service's
    // packets: what it gathered before the map changes goes if the map was
    // not whole meanwhile.
    for (auto& [tap, batch] : batches_) {
        auto t = taps_.find(tap);
        // A batch whose tap is no longer in use goes as well. Tap 0 is exempt, as it has no filter
        // to ask.
        if (t == taps_.end() || (tap != 0 && !t->second.filter->KnowsAllPrograms()))
            batch.clear();
    }
}

void CTuner::HandOverBatches()
{
    std::lock_guard lock(clientLock_);
    DropUnreadyBatches();
    // Clients on one tap each get the same bytes: with two clients on tap 1 and one on tap 2, the
    // first batch is pushed twice and the second once.
    for (auto& [id, c] : clients_) {
        auto b = batches_.find(c.tap);
        if (b != batches_.end() && !b->second.empty())
            c.queue->Push(b->second.data(), b->second.size());
    }
    for (auto& [tap, batch] : batches_)
        batch.clear();
}

void CTuner::OnPat(uint16_t tsid, const void* data, uint32_t count)
{
    std::vector<uint16_t> services;
    {
        std::lock_guard lock(clientLock_);
        tsid_ = tsid;
        const auto* entries = static_cast<const PatEntry*>(data);
        DropUnreadyBatches();
        lastPat_.assign(static_cast<const uint8_t*>(data),
                        static_cast<const uint8_t*>(data) + count * sizeof(PatEntry));
        for (auto& [tap, t] : taps_) {
            if (t.filter) {
                t.filter->OnProgramList(tsid, entries, count);
                t.filter->Apply(*engine_);
            }
        }
        for (uint32_t i = 0; i < count; ++i) {
            // Programme number 0 in a PAT points to the network information table and is no
            // service: entries 0, 1024 and 1032 give the catalog 1024 and 1032.
            if (entries[i].programNumber != 0)
                services.push_back(entries[i].programNumber);
        }
    }
    catalog_.SetPrograms(type_, channel_, services);
}

void CTuner::OnPmt(uint16_t serviceId, const void* data, uint32_t count)
{
    std::lock_guard lock(clientLock_);
    DropUnreadyBatches();
    // Kept for taps and recorders that come later. Below, each service filter gets the PMT, not
    // just the one for this service, because a filter must know the map of all programmes before
    // its tap's packets count.
    pmts_[serviceId].assign(static_cast<const uint8_t*>(data),
                            static_cast<const uint8_t*>(data) + count * sizeof(PmtEntry));
    for (auto& [tap, t] : taps_) {
        if (t.filter) {
            t.filter->OnServiceStreams(serviceId, static_cast<const PmtEntry*>(data), count);
            t.filter->Apply(*engine_);
        }
    }
}

void CTuner::Notify(uint32_t code, uint32_t value, const void* data, uint32_t length)
{
    // The recorder comes first and with clientLock_ free, as its call may wait for the schedule.
    // The record tap's packets end here and are not gathered into batches_.
    if (code == TSN_PMT || code == TSN_STREAM_RESET || code == TSN_TIME ||
        (code == TSN_PACKET && value == kRecordTap))
        NotifyRecorder(code, value, data, length);
    if (code == TSN_PACKET && value == kRecordTap)
        return;
    switch (code) {
    case TSN_PACKET: OnPacket(static_cast<uint16_t>(value), static_cast<const uint8_t*>(data), length); break;
    case TSN_PAT: OnPat(static_cast<uint16_t>(value), data, length); break;
    case TSN_PMT: OnPmt(static_cast<uint16_t>(value), data, length); break;
    case TSN_STREAM_RESET: {
        std::lock_guard lock(clientLock_);
        DropUnreadyBatches();
        for (auto& [tap, t] : taps_) {
            if (t.filter)
                t.filter->OnStreamChange(static_cast<uint16_t>(value));
        }
        // Forgotten with the old stream, or a tap or recorder joining now would start from
        // programmes that may no longer exist.
        pmts_.clear();
        lastPat_.clear();
        break;
    }
    case TSN_NETWORK:
        // Only a notice with length 0 sets this stream's network. Until one has come, networkId_
        // is 0 and the events below are dropped.
        if (length == 0) {
            networkId_ = static_cast<uint16_t>(value);
            catalog_.SetNetwork(type_, channel_, networkId_, data ? static_cast<const char*>(data) : "");
        }
        break;
    case TSN_SERVICE_NAME:
        catalog_.SetServiceName(type_, channel_, static_cast<uint16_t>(value), static_cast<const char*>(data));
        break;
    case TSN_EVENT_PF:
    case TSN_EVENT_SCHEDULE:
        // Events of other streams carry no network of their own here; the
        // guide keeps what this stream says of itself.
        if (length == 1 && networkId_)
            catalog_.AddEvent(networkId_, *static_cast<const EventRecord*>(data));
        break;
    default: break;
    }
}

}  // namespace torvex
