// The debug trace. Trace calls stand where the code has something worth
// tracing; in these builds they print nothing and cost nothing.
#pragma once

class cDebug {
public:
    explicit cDebug(const char*) {}
    template <class... Args>
    void TraceDebug(const Args&...) const {}
    template <class... Args>
    void TraceDetail(const Args&...) const {}
    template <class... Args>
    void TraceError(const Args&...) const {}
};
