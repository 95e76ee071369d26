/*
 * Percent-encodes text for signing and request paths, builds the sorted canonical query string and
 * the request path, and decodes percent-escaped text. canonicalQuery and path both rely on encode
 * for their escaping.
 */
#include "kestovar/s3_encoding.hpp"

#include <algorithm>
#include <array>

namespace kestovar::S3Encoding {
namespace {

// The bytes copied as they are: A-Z a-z 0-9 - _ . ~
const std::array<bool, 256>& unreserved() {
    // Built once on first use; every byte not listed stays false.
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        for (unsigned char c : std::string_view(
                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~")) {
            t[c] = true;
        }
        return t;
    }();
    return table;
}

}  // namespace

std::string encode(std::string_view text, bool keepSlash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto& plain = unreserved();
    std::string out;
    // Reserves half again the input size as a guess; the string still grows if more bytes need
    // escaping.
    out.reserve(text.size() + text.size() / 2);
    for (unsigned char byte : text) {
        if (plain[byte] || (keepSlash && byte == '/')) {
            out.push_back(static_cast<char>(byte));
        } else {
            out.push_back('%');
            // Uppercase hex, high nibble first: a space becomes "%20", and with keepSlash false
            // "/" becomes "%2F".
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

std::string canonicalQuery(const QueryItems& items) {
    std::vector<std::pair<std::string, std::string>> encoded;
    encoded.reserve(items.size());
    for (const auto& [name, value] : items) {
        encoded.emplace_back(encode(name, false), encode(value, false));
    }
    // std::string compares by unsigned byte value, which is code-point order for UTF-8.
    std::sort(encoded.begin(), encoded.end());
    std::string out;
    for (const auto& [name, value] : encoded) {
        if (!out.empty()) out.push_back('&');
        out += name;
        out.push_back('=');
        out += value;
    }
    return out;
}

std::string path(const std::optional<std::string>& bucket, const std::optional<std::string>& key) {
    // Without a bucket the path is "/"; an empty key counts as no key.
    if (!bucket) return "/";
    if (key && !key->empty()) return "/" + encode(*bucket, false) + "/" + encode(*key, true);
    return "/" + encode(*bucket, false);
}

std::optional<std::string> urlDecode(std::string_view text) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // '+' decodes to a space, so a literal plus must arrive as "%2B".
        if (c == '+') {
            out.push_back(' ');
        } else if (c != '%') {
            out.push_back(c);
        } else {
            // A '%' needs two more characters after it: in "a%4" the test 1 + 2 >= 3 holds and the
            // decode fails.
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        }
    }
    return out;
}

}  // namespace kestovar::S3Encoding
