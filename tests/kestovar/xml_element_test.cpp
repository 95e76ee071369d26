/*
 * Tests XMLElement::parse, which turns a document into a tree of named elements with their own
 * text and children, and the helpers around it. Every unreadable input, including nesting deeper
 * than XMLElement::maxDepth, must throw R2Error of kind invalidResponse. Other tests build chains
 * a million levels deep by hand to check that copying, moving and destroying a tree work at any
 * depth, and the last test checks xmlEscape against the parser and xmlCanCarry on inputs it must
 * accept or refuse.
 */
#include "kestovar/xml_element.hpp"

#include <gtest/gtest.h>

#include "kestovar/r2_error.hpp"

using namespace kestovar;

TEST(XMLElement, BuildsTheTree) {
    XMLElement root = XMLElement::parse(
        "<?xml version=\"1.0\"?>\n"
        "<s3:Root xmlns:s3=\"urn:x\" attr=\"ignored\">\n"
        "  <Key>a &amp; b &lt;c&gt; &#233;</Key>\n"
        "  <Key><![CDATA[raw]]></Key>\n"
        "  <!-- comment -->\n"
        "  <Nested><Inner>x</Inner>tail</Nested>\n"
        "</s3:Root>");
    EXPECT_EQ(root.name, "s3:Root");
    // The root's text joins only its own character data between children, five whitespace runs
    // here; the comment adds nothing and the attributes are dropped.
    EXPECT_EQ(root.text, "\n  \n  \n  \n  \n");
    ASSERT_EQ(root.all("Key").size(), 2u);
    // Entity and numeric references are decoded, the numeric one into its UTF-8 bytes.
    EXPECT_EQ(root.child("Key")->text, "a & b <c> é");
    EXPECT_EQ(root.all("Key")[1]->text, "raw");
    const XMLElement* nested = root.child("Nested");
    ASSERT_NE(nested, nullptr);
    // An element's text holds only its own character data, not that of its children.
    EXPECT_EQ(nested->text, "tail");
    EXPECT_EQ(nested->child("Inner")->text, "x");
    EXPECT_EQ(root.child("Missing"), nullptr);
    EXPECT_TRUE(root.all("Missing").empty());
}

TEST(XMLElement, UnreadableDocumentsThrowInvalidResponse) {
    // Empty input, an unclosed tag, a mismatched end tag, text with no element and two root
    // elements.
    for (const char* bad : {"", "<a>", "<a></b>", "not xml", "<a/><b/>"}) {
        SCOPED_TRACE(bad);
        try {
            XMLElement::parse(bad);
            ADD_FAILURE() << "parsed";
        } catch (const R2Error& e) {
            EXPECT_EQ(e.kind(), R2Error::Kind::invalidResponse);
            EXPECT_FALSE(e.message().empty());
        }
    }
}

namespace {

// Wraps `innermost` in `depth` levels of <a>; each level costs 7 bytes, 3 to open and 4 to close.
std::string nested(std::size_t depth, const std::string& innermost = "") {
    std::string xml;
    xml.reserve(depth * 7 + innermost.size());
    for (std::size_t i = 0; i < depth; ++i)
        xml += "<a>";
    xml += innermost;
    for (std::size_t i = 0; i < depth; ++i)
        xml += "</a>";
    return xml;
}

}  // namespace

TEST(XMLElement, NestingDeeperThanTheLimitIsUnreadable) {
    // Half a million levels once made a tree whose destruction overflowed the stack.
    for (const std::string& deep : {nested(500'000), nested(XMLElement::maxDepth + 1),
                                    nested(XMLElement::maxDepth, "<b/>")}) {
        SCOPED_TRACE(deep.size());
        try {
            XMLElement::parse(deep);
            ADD_FAILURE() << "parsed";
        } catch (const R2Error& e) {
            EXPECT_EQ(e.kind(), R2Error::Kind::invalidResponse);
            EXPECT_EQ(e.message(), "Unreadable XML");
        }
    }
    XMLElement deepest = XMLElement::parse(nested(XMLElement::maxDepth, "x"));
    // The root counts as level 1, so exactly maxDepth levels must parse.
    std::size_t depth = 1;
    const XMLElement* element = &deepest;
    while (const XMLElement* inner = element->child("a")) {
        element = inner;
        ++depth;
    }
    EXPECT_EQ(depth, XMLElement::maxDepth);
    EXPECT_EQ(element->text, "x");
}

// Builds a million-level chain by moving each tree into a new parent, so the test passes only if
// moving and destroying it do not exhaust the stack.
TEST(XMLElement, TreesOfAnyDepthAreDestroyedAndMovedSafely) {
    XMLElement chain("leaf", "x");
    for (int i = 0; i < 1'000'000; ++i) {
        XMLElement parent("a");
        parent.children.push_back(std::move(chain));
        chain = std::move(parent);
    }
    XMLElement moved = std::move(chain);
    EXPECT_EQ(moved.name, "a");
    ASSERT_EQ(moved.children.size(), 1u);
    // Replacing the tree destroys the old one.
    moved = XMLElement("other");
    EXPECT_TRUE(moved.children.empty());
}

TEST(XMLElement, TreesOfAnyDepthAreCopiedWhole) {
    // A million levels would overflow the stack of a recursive copy.
    XMLElement chain("leaf", "x");
    for (int i = 0; i < 1'000'000; ++i) {
        // Only the innermost parent (i == 0) gets the text "last" and a second child.
        XMLElement parent("a", i == 0 ? "last" : "");
        parent.children.push_back(std::move(chain));
        if (i == 0) parent.children.emplace_back("sibling", "y");
        chain = std::move(parent);
    }
    XMLElement copy(chain);
    XMLElement assigned("other");
    assigned = chain;
    for (const XMLElement* tree : {&copy, &assigned}) {
        const XMLElement* element = tree;
        int depth = 0;
        while (element->children.size() == 1) {
            element = &element->children[0];
            ++depth;
        }
        // The outer 999,999 levels have one child each; the walk stops at the innermost parent,
        // which has two.
        EXPECT_EQ(depth, 999'999);
        EXPECT_EQ(element->text, "last");
        ASSERT_EQ(element->children.size(), 2u);
        EXPECT_EQ(element->childText("leaf"), "x");
        EXPECT_EQ(element->childText("sibling"), "y");
    }
    // The original is untouched.
    EXPECT_EQ(chain.children.size(), 1u);
}

TEST(XMLElement, EscapingKeepsLineEndsAndTabs) {
    const std::string text = "a\r\nb\rc\td&<>\"'";
    // Carriage returns, line feeds and tabs become character references so that parsing gives them
    // back unchanged, as the next line checks.
    EXPECT_EQ(xmlEscape(text), "a&#13;&#10;b&#13;c&#9;d&amp;&lt;&gt;&quot;&apos;");
    EXPECT_EQ(XMLElement::parse("<K>" + xmlEscape(text) + "</K>").text, text);
    EXPECT_TRUE(xmlCanCarry(text));
    // Each of these strings must be refused by xmlCanCarry.
    for (const std::string& bad : {std::string("a\x01"), std::string(1, '\0'), std::string("\x1f"),
                                   std::string("\xEF\xBF\xBE")}) {
        EXPECT_FALSE(xmlCanCarry(bad)) << bad;
    }
    EXPECT_TRUE(xmlCanCarry("\xEF\xBF\xBD caf\xC3\xA9"));
}
