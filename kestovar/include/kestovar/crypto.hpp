// Hashes and encodings used by signing and request bodies.
#pragma once

#include <string>
#include <string_view>

namespace kestovar::crypto {

std::string sha256(std::string_view data);                            // raw 32 bytes
std::string hmacSha256(std::string_view key, std::string_view data);  // raw 32 bytes
std::string md5(std::string_view data);                               // raw 16 bytes
std::string hex(std::string_view bytes);                              // lower-case
std::string base64(std::string_view bytes);                           // standard, padded

}  // namespace kestovar::crypto
