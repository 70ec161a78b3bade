#pragma once
// Profile files named by an "HTTP:" or "HTTPS:" address are fetched with TAdvHttp: this
// is the profile store's default fetcher, installed when the library loads.

#include "uOrvProfiles.h"

// One synchronous GET of Url with a TAdvHttp made for it. Not accepted when TAdvHttp
// refuses the address; a transfer that fails after that raises its EInetError.
TProfileDownload FetchProfileOverHttp(const std::string& Url);
