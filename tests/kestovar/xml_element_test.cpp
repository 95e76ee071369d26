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
    EXPECT_EQ(root.text, "\n  \n  \n  \n  \n");
    ASSERT_EQ(root.all("Key").size(), 2u);
    EXPECT_EQ(root.child("Key")->text, "a & b <c> é");
    EXPECT_EQ(root.all("Key")[1]->text, "raw");
    const XMLElement* nested = root.child("Nested");
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->text, "tail");
    EXPECT_EQ(nested->child("Inner")->text, "x");
    EXPECT_EQ(root.child("Missing"), nullptr);
    EXPECT_TRUE(root.all("Missing").empty());
}

TEST(XMLElement, UnreadableDocumentsThrowInvalidResponse) {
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
