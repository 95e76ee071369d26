/*
 * Measures and trims UTF-8 text for terminal display. `characters` splits text into code points
 * with `decode`, each carrying its byte span and its columns from `columnsOf`. `displayWidth` sums
 * those columns, and `elideMiddle` uses the spans so that it only cuts between characters.
 */
#include "terminal_text.hpp"

#include <sys/ioctl.h>

#include <vector>

namespace vandrel::cli {

namespace {

// One decoded code point: its byte offset and byte length in the text, and the columns it takes.
struct Character {
    std::size_t offset, length;
    int width;
};

// One code point starting at `offset` (an invalid byte stands for itself).
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t offset) {
    auto byte = static_cast<unsigned char>(text[offset]);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4;
    // a continuation byte or any other byte gives 0.
    std::size_t length = byte < 0x80         ? 1
                         : byte >> 5 == 0x6  ? 2
                         : byte >> 4 == 0xE  ? 3
                         : byte >> 3 == 0x1E ? 4
                                             : 0;
    if (length == 0 || offset + length > text.size()) return {byte, 1};
    // Keeps the lead byte's payload bits, e.g. 0x7F >> 3 = 0x0F for a three-byte sequence.
    char32_t code = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(text[offset + i]);
        // A bad continuation byte makes the lead byte stand alone, so the next byte is decoded
        // afresh.
        if (next >> 6 != 0x2) return {byte, 1};
        code = code << 6 | (next & 0x3F);
    }
    return {code, length};
}

int columnsOf(char32_t c) {
    if (c == 0x200B || (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
        (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) ||
        (c >= 0xFE00 && c <= 0xFE0F)) {
        return 0;
    }
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
        (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
        (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
        (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
        (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
        (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD)) {
        return 2;
    }
    return 1;
}

std::vector<Character> characters(std::string_view text) {
    std::vector<Character> result;
    for (std::size_t offset = 0; offset < text.size();) {
        auto [code, length] = decode(text, offset);
        result.push_back({offset, length, columnsOf(code)});
        offset += length;
    }
    return result;
}

}  // namespace

int displayWidth(std::string_view text) {
    int width = 0;
    for (const Character& c : characters(text))
        width += c.width;
    return width;
}

std::string elideMiddle(std::string_view text, int columns) {
    if (displayWidth(text) <= columns) return std::string(text);
    if (columns <= 0) return {};
    const std::vector<Character> all = characters(text);
    // A third for the start, the rest for the end; "…" takes one column.
    int headRoom = (columns - 1) / 3;
    int tailRoom = columns - 1 - headRoom;
    std::size_t headEnd = 0;
    // Stops at the first character that does not fit, so the head is always an unbroken prefix.
    for (std::size_t i = 0; i < all.size() && all[i].width <= headRoom; ++i) {
        headRoom -= all[i].width;
        headEnd = all[i].offset + all[i].length;
    }
    std::size_t tailStart = text.size();
    for (std::size_t i = all.size(); i > 0 && all[i - 1].width <= tailRoom; --i) {
        // Stops the tail from reaching back into bytes the head already took.
        if (all[i - 1].offset < headEnd) break;
        tailRoom -= all[i - 1].width;
        tailStart = all[i - 1].offset;
    }
    return std::string(text.substr(0, headEnd)) + "\u2026" + std::string(text.substr(tailStart));
}

int terminalColumns(int fd) {
    winsize size{};
    // A descriptor that is not a terminal makes the ioctl fail, which gives 0.
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

}  // namespace vandrel::cli
