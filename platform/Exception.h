#pragma once
// The plain exception of the component model: an English message, nothing else.
// Named kinds derive from it and keep their names (EReadError, ECompDocError, ...).

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }

private:
    std::string FMessage;
};

// Declares an exception kind `Name` deriving from `Base` with Base's constructor.
#define ORV_EXCEPTION(Name, Base)     \
    class Name : public Base {        \
    public:                           \
        using Base::Base;             \
    }

ORV_EXCEPTION(EStreamError, Exception);
ORV_EXCEPTION(EReadError, EStreamError);
ORV_EXCEPTION(EWriteError, EStreamError);
ORV_EXCEPTION(EFOpenError, EStreamError);
// The file exists but another handle holds a lock that the requested share mode conflicts with.
ORV_EXCEPTION(EFLockError, EFOpenError);
ORV_EXCEPTION(EFCreateError, EStreamError);
ORV_EXCEPTION(EConvertError, Exception);

// Message of the exception held by `error`, or a fixed text for foreign types.
std::string ExceptionMessage(const std::exception_ptr& error);
