// URI encoding of request paths and canonical queries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestovar {

using QueryItems = std::vector<std::pair<std::string, std::string>>;

namespace S3Encoding {

// Percent-encodes every byte outside A-Z a-z 0-9 - _ . ~ (and "/" when keepSlash).
std::string encode(std::string_view text, bool keepSlash);
// Encoded pairs sorted by name then value, joined as name=value with "&".
std::string canonicalQuery(const QueryItems& items);
// "/", "/bucket" or "/bucket/key" with the key's slashes kept.
std::string path(const std::optional<std::string>& bucket, const std::optional<std::string>& key);
// Reverses the URL encoding of names in listings (encoding-type=url): "%XX" gives that byte and
// "+" a space. Absent when a "%" is not followed by two hex digits.
std::optional<std::string> urlDecode(std::string_view text);

}  // namespace S3Encoding
}  // namespace kestovar
