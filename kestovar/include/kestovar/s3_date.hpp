// Parsing of the date forms found in S3 listings and headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kestovar/models.hpp"

namespace kestovar::S3Date {

// ISO 8601 with or without fractional seconds ("2024-05-01T12:34:56.789Z"), or the HTTP
// date form ("Wed, 01 May 2024 12:34:56 GMT"). Never throws; failure is an absent result.
std::optional<Date> parse(std::optional<std::string_view> text);

// "2024-05-01T12:34:56.789Z": for display and tests.
std::string formatISO8601(Date date);

}  // namespace kestovar::S3Date
