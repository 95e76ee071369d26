// A minimal element tree (name, direct text, children) read with expat.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestovar {

struct XMLElement {
    std::string name;
    std::string text;
    std::vector<XMLElement> children;

    // Throws R2Error::invalidResponse when the bytes are not a readable document.
    static XMLElement parse(std::string_view data);

    const XMLElement* child(std::string_view childName) const;
    std::vector<const XMLElement*> all(std::string_view childName) const;
};

// Escapes & < > " ' for use in element text (ampersands first).
std::string xmlEscape(std::string_view text);

}  // namespace kestovar
