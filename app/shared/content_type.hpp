// The MIME type sent with an uploaded file, judged by its name.
#pragma once

#include <optional>
#include <string>

namespace vandrel {

// Nothing when the name says nothing more specific than application/octet-stream.
std::optional<std::string> contentTypeFor(const std::string& fileName);

}  // namespace vandrel
