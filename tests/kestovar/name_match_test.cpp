// Name matching (substring and glob, blind to case and accents) and the cutting of key ranges.
#include <gtest/gtest.h>

#include "kestovar/name_match.hpp"
#include "kestovar/r2_search.hpp"

using namespace kestovar;

TEST(NameMatcher, RulesAsATable) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        // A plain pattern matches anywhere, in any case and with or without accents.
        {"report", "Annual REPORT 2024.pdf", true},
        {"report", "repor.pdf", false},
        {"cafe", "Café.txt", true},
        {"CAFÉ", "cafe menu", true},
        {"strasse", "Hauptstraße.png", true},
        {"Ærø", "aero-map.jpg", true},
        {"zolc", "Żółć.txt", true},
        {"ПРИВЕТ", "привет.txt", true},
        {"ё", "елка", true},
        {"e\xcc\x81t\xc3\xa9", "ete.doc", true},  // a decomposed accent
        {"", "anything", true},
        {"a b", "a b.txt", true},
        {"a b", "ab.txt", false},
        // A glob must match the whole name.
        {"*.jpg", "Photo.JPG", true},
        {"*.jpg", "photo.jpg.txt", false},
        {"*.jpg", ".jpg", true},
        {"photo?.png", "photo1.png", true},
        {"photo?.png", "photo10.png", false},
        {"photo?.png", "photoé.png", true},  // ? takes one character, not one byte
        {"?", "", false},
        {"*", "", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXcYYb", false},
        {"*ab*ab*", "xxabyyab", true},
        {"**x", "x", true},
        {"résumé*", "Resume 2024.pdf", true},
        {"\\*.txt", "*.txt", true},
        {"\\*.txt", "a.txt", false},
        {"what\\?*", "what?now", true},
        {"what\\?*", "whatnow", false},
    };
    for (const Case& c : cases) {
        NameMatcher matcher(c.pattern);
        EXPECT_EQ(matcher.matches(c.name), c.matches) << c.pattern << " on " << c.name;
    }
    EXPECT_TRUE(NameMatcher("*.txt").isGlob());
    EXPECT_FALSE(NameMatcher("txt").isGlob());
}

TEST(NameMatcher, InvalidUtf8PassesThrough) {
    EXPECT_TRUE(
        NameMatcher("\xff").matches("a\xff"
                                    "b"));
    EXPECT_FALSE(
        NameMatcher("\xfe").matches("a\xff"
                                    "b"));
    EXPECT_EQ(foldName("A\xc3"), (std::u32string{U'a', U'\xc3'}));
}

TEST(SplitKeyRange, BoundsLieInOrderInsideTheRange) {
    std::vector<std::string> sample;
    for (int i = 0; i < 1000; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "flat/k%06d", i);
        sample.push_back(key);
    }
    // Beyond the sample: bounds reach out from its last key.
    std::vector<std::string> open = splitKeyRange(sample.back(), std::nullopt, sample, 7);
    ASSERT_GE(open.size(), 5u);
    EXPECT_GT(open.front(), sample.back());
    EXPECT_TRUE(std::is_sorted(open.begin(), open.end()));
    for (const std::string& bound : open)
        EXPECT_TRUE(bound.starts_with("flat/k")) << bound;
    // The first bound sits within a few pages of keys of the sample's end.
    EXPECT_LT(open.front(), "flat/k010000");

    // Between two keys: strictly inside, in order, spread out.
    std::vector<std::string> inside =
        splitKeyRange("flat/k001000", std::string("flat/k009000"), sample, 3);
    ASSERT_EQ(inside.size(), 3u);
    EXPECT_GT(inside.front(), "flat/k001000");
    EXPECT_LT(inside.back(), "flat/k009000");
    EXPECT_TRUE(std::is_sorted(inside.begin(), inside.end()));
    EXPECT_LT(inside[0], "flat/k005");
    EXPECT_GT(inside[2], "flat/k005");

    // Nothing to cut: neighbours, or a sample without any variety.
    EXPECT_TRUE(splitKeyRange("a", std::string("a"), sample, 4).empty());
    EXPECT_TRUE(splitKeyRange("x", std::nullopt, {"x"}, 4).empty());
    // Non-ASCII keys never produce a bound that splits a character.
    for (const std::string& bound :
         splitKeyRange("d/é1", std::string("d/é9"), {"d/é1", "d/é5", "d/é9"}, 3)) {
        EXPECT_TRUE(bound.starts_with("d/é")) << bound;
    }
}
