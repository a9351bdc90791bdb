#pragma once

#include <chrono>

namespace nimbral {

// Every timer duration of the app, in one place. The defaults are the production values; tests
// pass shorter ones.
struct AppDurations {
    std::chrono::milliseconds localSaveDebounce{900};
    std::chrono::milliseconds autoUploadDelay{2000};
    std::chrono::milliseconds firstSyncDelay{8000};
    std::chrono::milliseconds periodicCloudCheck{180000};
    std::chrono::milliseconds chatSocketReconnect{3000};
    std::chrono::milliseconds snackDuration{4000};
    std::chrono::milliseconds clipboardClear{30000};
    // How long reading or writing a file runs before the composer shows its progress.
    std::chrono::milliseconds fileProgressDelay{300};
};

}  // namespace nimbral
