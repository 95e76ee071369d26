#include "kestovar/natural_order.hpp"

#include <cstdint>

namespace kestovar {
namespace {

// Decodes one UTF-8 code point at `i` (advancing it); malformed bytes stand for themselves.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    auto byte = static_cast<unsigned char>(s[i]);
    int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    if (extra == 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return byte;
    }
    char32_t cp = byte & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        auto cont = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((cont & 0xC0) != 0x80) {
            ++i;
            return byte;
        }
        cp = (cp << 6) | (cont & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Primary strength: case and the accents of Latin-1 letters are ignored, so that "Écoles"
// sorts beside "ecoles". S3 names are mostly ASCII; this covers the common rest.
char32_t primary(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0 || c > 0xFF || c == 0xD7 || c == 0xF7) {
        if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;  // Greek
        if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
        if (c >= 0x400 && c <= 0x40F) return c + 80;
        return c;
    }
    // U+00C0 ... U+00FF mapped to their base letters ('*' keeps the letter itself).
    static constexpr char kBase[] =
        "aaaaaaaceeeeiiii"   // C0-CF
        "dnooooo*ouuuuyts"   // D0-DF (D7 excluded above, DE thorn, DF sharp s)
        "aaaaaaaceeeeiiii"   // E0-EF
        "dnooooo*ouuuuyty";  // F0-FF
    char base = kBase[c - 0xC0];
    if (c == 0xC6 || c == 0xE6) return 0xE6;  // æ
    if (c == 0xDE || c == 0xFE) return 0xFE;  // þ
    if (c == 0xDF) return 0xDF;               // ß
    return static_cast<char32_t>(base);
}

// Secondary strength: case folded, accents kept.
char32_t secondary(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

namespace {

int compareAt(std::string_view a, std::string_view b, char32_t (*fold)(char32_t)) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Compare digit runs by value: skip leading zeros, then longer is larger,
            // then the first differing digit decides.
            std::size_t si = i, sj = j;
            while (i < a.size() && isDigit(a[i]))
                ++i;
            while (j < b.size() && isDigit(b[j]))
                ++j;
            std::string_view ra = a.substr(si, i - si), rb = b.substr(sj, j - sj);
            while (ra.size() > 1 && ra.front() == '0')
                ra.remove_prefix(1);
            while (rb.size() > 1 && rb.front() == '0')
                rb.remove_prefix(1);
            if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
            if (int c = ra.compare(rb); c != 0) return c < 0 ? -1 : 1;
            continue;
        }
        char32_t ca = fold(nextCodePoint(a, i));
        char32_t cb = fold(nextCodePoint(b, j));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace

int naturalCompare(std::string_view a, std::string_view b) {
    if (int c = compareAt(a, b, primary); c != 0) return c;
    return compareAt(a, b, secondary);
}

}  // namespace kestovar
