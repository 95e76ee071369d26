// A minimal element tree (name, direct text, children) read with expat.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestovar {

struct XMLElement {
    // The deepest nesting parse() accepts; S3 documents stay within a handful of levels.
    static constexpr std::size_t maxDepth = 256;

    XMLElement() = default;
    explicit XMLElement(std::string name, std::string text = {},
                        std::vector<XMLElement> children = {});
    // Copies without recursion, so a tree of any depth can be copied.
    XMLElement(const XMLElement& other);
    XMLElement(XMLElement&&) noexcept = default;
    XMLElement& operator=(const XMLElement& other);
    XMLElement& operator=(XMLElement&&) noexcept = default;
    // Takes the tree apart without recursion, so a tree of any depth can be destroyed.
    ~XMLElement();

    std::string name;
    std::string text;
    std::vector<XMLElement> children;

    // Throws R2Error::invalidResponse when the bytes are not a readable document or nest
    // deeper than maxDepth.
    static XMLElement parse(std::string_view data);

    const XMLElement* child(std::string_view childName) const;
    // The text of the first child with that name; absent when there is none.
    std::optional<std::string> childText(std::string_view childName) const;
    std::vector<const XMLElement*> all(std::string_view childName) const;
};

// Escapes & < > " ' for use in element text, and writes tab, line feed and carriage return as
// character references so that they survive the parser's line-end handling.
std::string xmlEscape(std::string_view text);
// Whether XML 1.0 can carry `text` at all: no control characters but tab, line feed and
// carriage return, and no U+FFFE or U+FFFF, which no escaping can express.
bool xmlCanCarry(std::string_view text);

// The error document the service may send inside a 200 answer (copy, multipart completion):
// throws it as R2Error::service with status 200. A body that is not XML counts as success.
void throwErrorDocument(std::string_view body);

}  // namespace kestovar
