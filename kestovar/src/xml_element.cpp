#include "kestovar/xml_element.hpp"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "kestovar/r2_error.hpp"

namespace kestovar {
namespace {

// Parse state: the open elements and the last element closed at the top level.
struct Builder {
    XML_Parser parser = nullptr;
    std::vector<XMLElement> stack;
    std::optional<XMLElement> root;
    bool tooDeep = false;  // the document nests deeper than XMLElement::maxDepth
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
    auto* builder = static_cast<Builder*>(data);
    if (builder->stack.size() >= XMLElement::maxDepth) {
        builder->tooDeep = true;
        XML_StopParser(builder->parser, XML_FALSE);
        return;
    }
    builder->stack.emplace_back(name);
}

void XMLCALL onText(void* data, const XML_Char* text, int length) {
    auto* builder = static_cast<Builder*>(data);
    if (!builder->tooDeep && !builder->stack.empty()) {
        builder->stack.back().text.append(text, static_cast<std::size_t>(length));
    }
}

void XMLCALL onEnd(void* data, const XML_Char*) {
    auto* builder = static_cast<Builder*>(data);
    // Once stopped, expat may still report the end of the element it refused to open.
    if (builder->tooDeep) return;
    XMLElement element = std::move(builder->stack.back());
    builder->stack.pop_back();
    if (builder->stack.empty()) {
        builder->root = std::move(element);
    } else {
        builder->stack.back().children.push_back(std::move(element));
    }
}

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

XMLElement::XMLElement(std::string name_, std::string text_, std::vector<XMLElement> children_)
    : name(std::move(name_)), text(std::move(text_)), children(std::move(children_)) {}

XMLElement::XMLElement(const XMLElement& other) : name(other.name), text(other.text) {
    // Level by level from a list of (original, copy) pairs: each copy gets its children
    // without theirs, and they are queued in turn. A copy's children are complete before
    // pointers to them are taken, so the pointers stay valid.
    std::vector<std::pair<const XMLElement*, XMLElement*>> pending{{&other, this}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        to->children.reserve(from->children.size());
        for (const XMLElement& child : from->children)
            to->children.emplace_back(child.name, child.text);
        for (std::size_t i = 0; i < from->children.size(); ++i)
            pending.emplace_back(&from->children[i], &to->children[i]);
    }
}

XMLElement& XMLElement::operator=(const XMLElement& other) {
    if (this != &other) *this = XMLElement(other);
    return *this;
}

XMLElement::~XMLElement() {
    if (children.empty()) return;
    // Every descendant is moved onto one flat list before it is destroyed, so each element
    // dies with no children of its own and the destructor never nests.
    std::vector<XMLElement> pending = std::move(children);
    while (!pending.empty()) {
        XMLElement last = std::move(pending.back());
        pending.pop_back();
        for (XMLElement& child : last.children)
            pending.push_back(std::move(child));
        last.children.clear();
    }
}

XMLElement XMLElement::parse(std::string_view data) {
    // No namespace processing: names stay exactly as written, prefix included.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
    if (!parser) throw R2Error::invalidResponse("Unreadable XML");
    Builder builder;
    builder.parser = parser.get();
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);

    // Feed in slices so that bodies larger than an int can be parsed.
    constexpr std::size_t kSlice = 1 << 24;
    bool ok = true;
    std::size_t offset = 0;
    do {
        std::size_t length = std::min(kSlice, data.size() - offset);
        bool last = offset + length == data.size();
        ok = XML_Parse(parser.get(), data.data() + offset, static_cast<int>(length), last) ==
             XML_STATUS_OK;
        offset += length;
    } while (ok && offset < data.size());

    if (ok && builder.root) return std::move(*builder.root);
    const XML_LChar* description =
        ok || builder.tooDeep ? nullptr : XML_ErrorString(XML_GetErrorCode(parser.get()));
    throw R2Error::invalidResponse(description && *description ? description : "Unreadable XML");
}

const XMLElement* XMLElement::child(std::string_view childName) const {
    for (const auto& c : children) {
        if (c.name == childName) return &c;
    }
    return nullptr;
}

std::optional<std::string> XMLElement::childText(std::string_view childName) const {
    if (const XMLElement* c = child(childName)) return c->text;
    return std::nullopt;
}

std::vector<const XMLElement*> XMLElement::all(std::string_view childName) const {
    std::vector<const XMLElement*> out;
    for (const auto& c : children) {
        if (c.name == childName) out.push_back(&c);
    }
    return out;
}

std::string xmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // A parser folds raw line ends ("\r\n" and a lone "\r" become "\n") and, in
            // attributes, white space: as references they arrive as they were.
            case '\r':
                out += "&#13;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\t':
                out += "&#9;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

bool xmlCanCarry(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters either.
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            return false;
        }
    }
    return true;
}

void throwErrorDocument(std::string_view body) {
    std::optional<XMLElement> root;
    try {
        root = XMLElement::parse(body);
    } catch (const R2Error&) {
        return;
    }
    if (root->name == "Error") {
        throw R2Error::service(200, root->childText("Code").value_or("Error"),
                               root->childText("Message").value_or(""));
    }
}

}  // namespace kestovar
