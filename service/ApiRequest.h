#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace torvex {

// One HTTP request as the router sees it: method, path without the query,
// the decoded query parameters (first value of each name) and the headers
// the API uses, names in lower case.
struct ApiRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> headers;
    std::string body;
};

// What a stream reply asks the server to start.
struct StreamOrder {
    std::string type, channel;
    uint16_t serviceId = 0;  // 0: the whole channel
    bool decode = false;
    // For a programme's stream (unix ms; 0 when not bounded): the stream
    // starts at start and ends at end.
    int64_t startAtMs = 0;
    int64_t endAtMs = 0;
};

struct ApiReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    bool stream = false;
    StreamOrder order;
};

}  // namespace torvex
