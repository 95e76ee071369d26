// Shared by the start-up probes: time since the launching shell's clock reading, and the
// process's peak resident memory.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// Milliseconds since VANDREL_BENCH_T0 (seconds since the epoch, as bash's $EPOCHREALTIME
// gives it right before exec); -1 without it.
inline double millisecondsSinceLaunch() {
    const char* t0 = std::getenv("VANDREL_BENCH_T0");
    if (!t0) return -1;
    std::string text(t0);
    for (char& c : text) {
        if (c == ',') c = '.';  // $EPOCHREALTIME follows the locale's decimal point
    }
    const double start = std::strtod(text.c_str(), nullptr);
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return (now - start) * 1000.0;
}

// VmHWM of /proc/self/status in KiB.
inline long peakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

}  // namespace bench
