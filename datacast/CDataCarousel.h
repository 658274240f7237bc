#pragma once
#include "ts/TsNotify.h"

#include <cstdint>
#include <string>

// Placeholder until the data carousel lands: accepts and ignores sections.
class CDataCarousel {
public:
    void SetNotify(NotifyProc notify, void* context)
    {
        notify_ = notify;
        context_ = context;
    }
    bool OnDownloadControl(uint16_t, uint16_t, const uint8_t*, uint32_t, uint32_t, uint8_t) { return true; }
    bool OnDownloadData(uint16_t, uint16_t, const uint8_t*, uint32_t, uint32_t, uint8_t) { return true; }
    void ClearAll() {}
    int SaveFiles(const std::string&, uint16_t) { return 0; }

private:
    NotifyProc notify_ = nullptr;
    void* context_ = nullptr;
};
