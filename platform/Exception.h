#pragma once
// The plain exception of the component model: an English message, nothing else.
// Named kinds derive from it and keep their names (EReadError, ECompDocError, ...).
//
// The text of every exception (what()) is UTF-8, so that a box can show the letters of
// the names in it: a file name goes in as it is (file names are UTF-8 bytes), a component
// string (Windows-1252: a name from a store, a profile or a macro) goes in through
// BytesToExceptionText. A box shows the text through ExceptionText; a message kept among
// the component strings (a transfer's message, an error string a dialog shows later)
// takes it through ExceptionBytes.

#include <exception>
#include <string>
#include <string_view>

class QString;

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

// A component string (Windows-1252) as it goes into the text of an exception.
std::string BytesToExceptionText(std::string_view Bytes);
// The text of E for a box.
QString ExceptionText(const std::exception& E);
// The text of E as a component string; a letter Windows-1252 lacks becomes '?'.
std::string ExceptionBytes(const std::exception& E);
