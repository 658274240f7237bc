#pragma once

// Placeholder until the event store lands.
class CEventStore {
public:
    void Clear() {}
};
