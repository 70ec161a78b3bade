#include "uOrvProfilesHttp.h"

#include "uAdvHttp.h"

TProfileDownload FetchProfileOverHttp(const std::string& Url, const TProfileDownloadLimits& Limits)
{
    TProfileDownload result;
    TAdvHttp http;
    try {
        http.SetURL(Url);
    } catch (const std::exception&) {
        return result; // not an address TAdvHttp takes: the store reads it as a file name
    }
    result.Accepted = true;
    bool tooBig = false;
    http.OnDataAvailable = TNotifyEvent::FromCallable([&](TObject*) {
        if (http.TotalDataSize() > Limits.MaxBytes) {
            tooBig = true;
            http.Stop();
        }
    });
    // The address may carry credentials: messages do not repeat it.
    try {
        http.StartSync(Limits.ConnectTimeoutMs, Limits.ReceiveTimeoutMs);
    } catch (const EInetError& e) {
        throw EInetError(std::string("Cannot download the profile file: ") + e.what(), e.Code());
    }
    if (tooBig) {
        const int64_t mib = 1024 * 1024;
        const std::string limit = Limits.MaxBytes % mib == 0 ? std::to_string(Limits.MaxBytes / mib) + " MiB"
                                                             : std::to_string(Limits.MaxBytes) + " bytes";
        throw EInetError("Cannot download the profile file: it is larger than " + limit, INET_ERROR_OPERATION_CANCELLED);
    }
    result.StatusCode = http.StatusCode();
    result.Body = http.ResponseData().Bytes();
    return result;
}

namespace {
const bool gInstalled = [] {
    TOrvProfiles::SetDefaultFetcher([](const std::string& Url) { return FetchProfileOverHttp(Url); });
    return true;
}();
} // namespace
