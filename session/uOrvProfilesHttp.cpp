#include "uOrvProfilesHttp.h"

#include "uAdvHttp.h"

TProfileDownload FetchProfileOverHttp(const std::string& Url)
{
    TProfileDownload result;
    TAdvHttp http;
    try {
        http.SetURL(Url);
    } catch (const std::exception&) {
        return result; // not an address TAdvHttp takes: the store reads it as a file name
    }
    result.Accepted = true;
    http.StartSync();
    result.StatusCode = http.StatusCode();
    result.Body = http.ResponseData().Bytes();
    return result;
}

namespace {
const bool gInstalled = [] {
    TOrvProfiles::SetDefaultFetcher(&FetchProfileOverHttp);
    return true;
}();
} // namespace
