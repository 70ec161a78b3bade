#pragma once
// What a component that reports its own operations needs of a trace component: a start
// record on entry (ttStartMethod) and an end record on exit (ttEndMethod). The trace
// component implements it; the sync component writes through it.

#include <optional>
#include <string>

class TOrvMethodTrace {
public:
    // ttStartMethod with Text.
    virtual void TraceStartMethod(const std::string& Text) = 0;
    // ttEndMethod with Text and, when given, Result as one Boolean argument ("Wait,True").
    virtual void TraceEndMethod(const std::string& Text, std::optional<bool> Result) = 0;

protected:
    ~TOrvMethodTrace() = default;
};
