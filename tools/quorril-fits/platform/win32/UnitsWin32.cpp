// The Windows host lists no units: CFITSIO, which reads them, has no Windows build in
// Debian. A refusal keeps its sentence and code and says where the units are listed.
#include "describing/Units.h"

bool unitHasData(const Unit& unit) {
    return unit.dataBytes > 0 && unit.dataPresent == unit.dataBytes;
}

int64_t planeValues(const Unit& unit) {
    if (unit.axes.empty()) return 0;
    int64_t rows = unit.axes.size() > 1 ? unit.axes[1] : 1;
    int64_t values;
    if (unit.axes[0] < 0 || rows < 0) return 0;
    return __builtin_mul_overflow(unit.axes[0], rows, &values) ? INT64_MAX : values;
}

UnitList listUnits(const std::string& path, bool ranges, int64_t maxRangeValues) {
    (void)path;
    (void)ranges;
    (void)maxRangeValues;
    UnitList list;
    list.listed = false;
    list.problem = "its units are listed by the Linux host (quorril-fits info --units), which "
                   "reads them with CFITSIO; the Windows host has no CFITSIO";
    return list;
}
