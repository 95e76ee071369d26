// Byte counts and durations in the application's language, for the windows. The figures and
// their rounding are formatByteCount's and formatDuration's; only the words are translated.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <cstdint>

namespace vandrel {

class DisplayUnits {
    Q_DECLARE_TR_FUNCTIONS(DisplayUnits)

public:
    // "0 bytes", "1 byte", "512 bytes", "12 KB", "12.3 MB".
    static QString byteCount(std::int64_t bytes);
    // "42s", "3m 20s", "1h 5m".
    static QString duration(double seconds);
};

}  // namespace vandrel
