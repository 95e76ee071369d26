// ASCII-only text helpers for protocol names (header names are ASCII).
#pragma once

#include <string>
#include <string_view>

namespace kestovar {

inline std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace kestovar
