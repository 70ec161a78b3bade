#include "Exception.h"

#include "ByteString.h"

#include <QString>

std::string ExceptionMessage(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

std::string BytesToExceptionText(std::string_view Bytes)
{
    return BytesToQString(Bytes).toStdString();
}

QString ExceptionText(const std::exception& E)
{
    return QString::fromUtf8(E.what());
}

std::string ExceptionBytes(const std::exception& E)
{
    return QStringToBytes(ExceptionText(E));
}
