#pragma once
#include "service/ApiRequest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torvex {

class CCatalog;
class CTunerPool;
struct TunerInfo;

// Routes the tuner-server API (and Torvex's own under /api/torvex/) onto
// the catalog and the tuners. Every path and query parameter is checked
// before use: ids are decimal numbers in their range, channel types and
// channels must be configured ones; anything else is a 400 with a JSON
// message, an unknown path or id a 404. Stream requests come back as an
// order that the HTTP server carries out, so routing itself never blocks.
class ApiRouter {
public:
    // Torvex's reservations and recordings (the schedule of schedule.ini).
    class ScheduleApi {
    public:
        virtual ~ScheduleApi() = default;
        virtual ApiReply List(bool finished) = 0;
        // A JSON body: {"programId": N} or {"networkId", "serviceId",
        // "startAt" (unix ms), "duration" (ms)[, "name"]}.
        virtual ApiReply Add(const std::string& body) = 0;
        virtual ApiReply Remove(uint32_t index) = 0;
    };

    // What the router needs of the running service; the tests give their own.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual const CCatalog& Catalog() const = 0;
        virtual std::vector<TunerInfo> Tuners() const = 0;
        virtual bool Receivable(const std::string& type, const std::string& channel) const = 0;
        virtual int64_t NowMs() const = 0;
        // Null when the service runs no schedule.
        virtual ScheduleApi* Schedule() const { return nullptr; }
    };

    explicit ApiRouter(const Backend& backend) : backend_(backend) {}

    ApiReply Route(const ApiRequest& request) const;

    // The JSON error body of the API: {"code":..., "reason":..., "errors":[]}.
    static ApiReply Error(int status, const std::string& reason);
    // A decimal number without sign or blanks, at most max; nothing otherwise.
    static std::optional<uint64_t> ParseId(const std::string& text, uint64_t max);

private:
    ApiReply RouteChannels(const ApiRequest& r, const std::vector<std::string>& parts) const;
    ApiReply RouteServices(const ApiRequest& r, const std::vector<std::string>& parts) const;
    ApiReply RoutePrograms(const ApiRequest& r, const std::vector<std::string>& parts) const;
    ApiReply Status() const;
    ApiReply Tuners() const;
    // Torvex's own: the live reception figures of every tuner.
    ApiReply Reception() const;
    ApiReply RouteSchedule(const ApiRequest& r, const std::vector<std::string>& parts) const;
    ApiReply Playlist(const ApiRequest& r) const;
    ApiReply Xmltv() const;
    ApiReply ServiceList(const ApiRequest& r) const;
    ApiReply ProgramList(const ApiRequest& r) const;
    ApiReply StreamReply(const ApiRequest& r, StreamOrder order) const;

    const Backend& backend_;
};

}  // namespace torvex
