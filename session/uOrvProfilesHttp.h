#pragma once
// Profile files named by an "HTTP:" or "HTTPS:" address are fetched with TAdvHttp: this
// is the profile store's default fetcher, installed when the library loads.

#include "uOrvProfiles.h"

#include <cstdint>

// Bounds of one download: a profile file is small, and a server that stops answering must
// not hold the caller's thread for ever.
struct TProfileDownloadLimits {
    int ConnectTimeoutMs = 15000;
    // Longest silence once connected.
    int ReceiveTimeoutMs = 30000;
    int64_t MaxBytes = int64_t(64) * 1024 * 1024;
};

// One synchronous GET of Url with a TAdvHttp made for it. Not accepted when TAdvHttp
// refuses the address; a transfer that fails after that, times out or brings more than
// Limits.MaxBytes raises EInetError.
TProfileDownload FetchProfileOverHttp(const std::string& Url, const TProfileDownloadLimits& Limits = {});
