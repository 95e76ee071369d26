/*
 * Folds names to a case- and accent-insensitive UTF-32 form and matches them against patterns.
 * foldName decodes UTF-8, keeping each invalid byte as its own value, and appendFolded lowercases
 * ASCII, Greek and Cyrillic capitals, drops combining accents and replaces letters of
 * U+00C0–U+017F using kLatin and kPairs. NameMatcher folds its pattern once: without * or ? it
 * tests whether the folded name contains it, otherwise a parallel wild_ string marks which folded
 * positions are wild cards and the whole name must match.
 */
#include "kestovar/name_match.hpp"

#include <cstdint>

namespace kestovar {

namespace {

// Base letters of U+00C0 … U+017F; digits stand for two letters (see kPairs), '.' for a
// character that stays as it is.
constexpr std::string_view kLatin =
    "aaaaaa1ceeeeiiiidnooooo.ouuuuy23aaaaaa1ceeeeiiiidnooooo.ouuuuy2y"
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii44jjkkklllllll"
    "lllnnnnnnnnnoooooo55rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
// Indexed by the digit in kLatin, so entry 0 is never used.
constexpr std::string_view kPairs[] = {"", "ae", "th", "ss", "ij", "oe"};

// Decodes one UTF-8 sequence at `i`; returns -1 (and consumes one byte) when it is not valid.
std::int32_t decode(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    // The lead byte gives the sequence length; a stray continuation byte or other non-lead byte
    // gives 0.
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xe  ? 3
                 : (lead >> 3) == 0x1e ? 4
                                       : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return -1;
    }
    // Keeps the payload bits of the lead: 0x7f >> 2 = 0x1f leaves five bits for a two-byte lead.
    std::int32_t code = length == 1 ? lead : lead & (0x7f >> length);
    for (int k = 1; k < length; ++k) {
        unsigned char next = byte(i + k);
        if ((next & 0xc0) != 0x80) {
            ++i;
            return -1;
        }
        code = (code << 6) | (next & 0x3f);
    }
    i += length;
    return code;
}

void appendFolded(std::u32string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else if (c >= 0x300 && c <= 0x36f) {
        // A combining accent of a decomposed letter.
    } else if (c >= 0xc0 && c <= 0x17f) {
        // U+00C0 is index 0 of kLatin.
        char base = kLatin[c - 0xc0];
        if (base == '.') {
            out.push_back(c);
        } else if (base >= '1' && base <= '5') {
            for (char letter : kPairs[base - '0'])
                out.push_back(static_cast<char32_t>(letter));
        } else {
            out.push_back(static_cast<char32_t>(base));
        }
    } else if (c >= 0x391 && c <= 0x3a9) {  // Greek capitals
        out.push_back(c + 0x20);
    } else if (c >= 0x410 && c <= 0x42f) {  // Cyrillic capitals
        out.push_back(c + 0x20);
    } else if (c >= 0x400 && c <= 0x40f) {
        // U+0400–U+040F move up by 0x50 to their lowercase forms, except U+0401, which goes
        // straight to U+0435 like ё below.
        out.push_back(c == 0x401 ? 0x435 : c + 0x50);
    } else if (c == 0x451) {  // ё
        out.push_back(0x435);
    } else {
        out.push_back(c);
    }
}

}  // namespace

std::u32string foldName(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at = i;
        std::int32_t code = decode(text, i);
        if (code < 0) {
            // The invalid byte becomes a code point of its own value, so the rest of the name
            // still folds.
            out.push_back(static_cast<unsigned char>(text[at]));
        } else {
            appendFolded(out, static_cast<char32_t>(code));
        }
    }
    return out;
}

NameMatcher::NameMatcher(std::string_view pattern) {
    glob_ = pattern.find_first_of("*?") != std::string_view::npos;
    if (!glob_) {
        folded_ = foldName(pattern);
        return;
    }
    // Folded piece by piece, so that `\*` stays a literal star and wild cards stay wild.
    std::string literal;
    auto flush = [&] {
        std::u32string piece = foldName(literal);
        folded_ += piece;
        // wild_ stays as long as folded_: a zero per literal code point, even when one character
        // folds to two.
        wild_.append(piece.size(), 0);
        literal.clear();
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // A backslash makes the next character literal, flushed as its own piece; a trailing
        // backslash stays a plain character.
        if (c == '\\' && i + 1 < pattern.size()) {
            flush();
            literal.push_back(pattern[++i]);
            flush();
        } else if (c == '*' || c == '?') {
            flush();
            folded_.push_back(static_cast<char32_t>(c));
            wild_.push_back(static_cast<char32_t>(c));
        } else {
            literal.push_back(c);
        }
    }
    flush();
}

bool NameMatcher::matches(std::string_view name) const {
    std::u32string text = foldName(name);
    // Without wild cards the pattern may match anywhere in the name; with them it must cover the
    // whole name.
    if (!glob_) return text.find(folded_) != std::u32string::npos;
    // Greedy matching that goes back to the last star when a literal fails.
    std::size_t p = 0, t = 0, star = std::u32string::npos, resume = 0;
    while (t < text.size()) {
        if (p < folded_.size() && wild_[p] != U'*' && (wild_[p] == U'?' || folded_[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < folded_.size() && wild_[p] == U'*') {
            // The star and text position are remembered so a later mismatch retries with the star
            // covering one more character: "*.txt" against "a.txt" fails at 'a', resumes at t = 1
            // and matches.
            star = p++;
            resume = t;
        } else if (star != std::u32string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end match the empty rest of the name.
    while (p < folded_.size() && wild_[p] == U'*')
        ++p;
    return p == folded_.size();
}

}  // namespace kestovar
