#include "kestovar/s3_encoding.hpp"

#include <algorithm>
#include <array>

namespace kestovar::S3Encoding {
namespace {

// The bytes copied as they are: A-Z a-z 0-9 - _ . ~
const std::array<bool, 256>& unreserved() {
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
    out.reserve(text.size() + text.size() / 2);
    for (unsigned char byte : text) {
        if (plain[byte] || (keepSlash && byte == '/')) {
            out.push_back(static_cast<char>(byte));
        } else {
            out.push_back('%');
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
    if (!bucket) return "/";
    if (key && !key->empty()) return "/" + encode(*bucket, false) + "/" + encode(*key, true);
    return "/" + encode(*bucket, false);
}

}  // namespace kestovar::S3Encoding
