#pragma once
#include <dlfcn.h>

#include <string>
#include <vector>

// A handle of our own on one of the stand-in decoder libraries: it keeps the
// library loaded, records what the host calls, and sets the decoder's
// behaviour for the next decoder the library creates.
class TestLibrary {
public:
    explicit TestLibrary(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (!handle_)
            return;
        Observe(&TestLibrary::Record, this);
    }
    ~TestLibrary()
    {
        if (!handle_)
            return;
        Observe(nullptr, nullptr);
        Configure(1, 0, 0);
        dlclose(handle_);
    }
    TestLibrary(const TestLibrary&) = delete;
    TestLibrary& operator=(const TestLibrary&) = delete;

    bool Ok() const { return handle_ != nullptr; }

    // batch: packets held back before release (1 = pass-through); descramble
    // clears the scrambling bits; failEvery makes every n-th decode fail.
    void Configure(unsigned batch, int descramble, unsigned failEvery)
    {
        using Fn = void (*)(unsigned, int, unsigned);
        if (auto fn = reinterpret_cast<Fn>(dlsym(handle_, "b25test_configure")))
            fn(batch, descramble, failEvery);
    }

    // Every call the decoder saw, in order; decodes only when wanted.
    std::vector<std::string> Calls(bool withDecodes = false) const
    {
        std::vector<std::string> out;
        for (const std::string& e : events_) {
            if (withDecodes || e != "decode")
                out.push_back(e);
        }
        return out;
    }
    size_t Count(const std::string& event) const
    {
        size_t n = 0;
        for (const std::string& e : events_)
            n += e == event;
        return n;
    }
    void ClearCalls() { events_.clear(); }

    // True while the library is mapped into the process by anyone.
    static bool IsMapped(const char* path)
    {
        void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        if (h)
            dlclose(h);
        return h != nullptr;
    }

private:
    using ObserverFn = void (*)(const char*, void*);
    void Observe(ObserverFn fn, void* context)
    {
        using Fn = void (*)(ObserverFn, void*);
        if (auto set = reinterpret_cast<Fn>(dlsym(handle_, "b25test_observe")))
            set(fn, context);
    }
    static void Record(const char* event, void* context)
    {
        static_cast<TestLibrary*>(context)->events_.emplace_back(event);
    }

    void* handle_;
    std::vector<std::string> events_;
};
