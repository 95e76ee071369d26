// The ordering file browsers use for names: case-insensitive, digit runs by value.
#pragma once

#include <string_view>

namespace kestovar {

// Negative, zero or positive as a sorts before, with or after b.
int naturalCompare(std::string_view a, std::string_view b);
inline bool naturalLess(std::string_view a, std::string_view b) {
    return naturalCompare(a, b) < 0;
}

}  // namespace kestovar
