// The outcome of a writer operation: an AVIERR_ code and, on failure, the words for the user.
#pragma once

#include <string>
#include <utility>

#include "recording/avifile.h"

namespace avi {

struct Status {
    HRESULT code = AVIERR_OK;
    std::string message;

    bool Ok() const { return code == AVIERR_OK; }
    static Status Success() { return {}; }
    static Status Failure(HRESULT code, std::string message) { return {code, std::move(message)}; }
};

}  // namespace avi
