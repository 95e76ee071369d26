#include "shared/display_units.hpp"

#include <cstdlib>

#include "shared/formatting.hpp"

namespace vandrel {

QString DisplayUnits::byteCount(std::int64_t bytes) {
    // From 1000 bytes up the figure carries a unit symbol (KB, MB…) that reads the same in
    // every language we ship.
    if (std::llabs(bytes) >= 1000) return QString::fromStdString(formatByteCount(bytes));
    if (bytes == 1) return tr("1 byte");
    return tr("%1 bytes").arg(bytes);
}

QString DisplayUnits::duration(double seconds) {
    const DurationParts parts = splitDuration(seconds);
    switch (parts.unit) {
        case DurationParts::Unit::seconds:
            return tr("%1s", "seconds").arg(parts.major);
        case DurationParts::Unit::minutes:
            return parts.minor
                       ? tr("%1m %2s", "minutes and seconds").arg(parts.major).arg(parts.minor)
                       : tr("%1m", "minutes").arg(parts.major);
        case DurationParts::Unit::hours:
            return parts.minor
                       ? tr("%1h %2m", "hours and minutes").arg(parts.major).arg(parts.minor)
                       : tr("%1h", "hours").arg(parts.major);
    }
    return tr("%1s", "seconds").arg(parts.major);
}

}  // namespace vandrel
