/*
 * Checks the natural ordering of names. Comparison ignores letter case, compares runs of digits by
 * numeric value and ignores their leading zeros, puts a name before any longer name it is a prefix
 * of, and gives malformed UTF-8 a definite order.
 */
#include "kestovar/natural_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace kestovar;

TEST(NaturalOrder, SortsLikeAFileBrowser) {
    std::vector<std::string> names = {"beta", "b10", "Alpha",   "b2",     "bucket10", "bucket2",
                                      "B1",   "a",   "file007", "file7b", "Écoles",   "ecoles"};
    // stable_sort keeps the input order of names that compare equal. Here ecoles ends up before
    // Écoles even though it came later in the input, so naturalLess must rank the accented name
    // after the plain one.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& x, const std::string& y) { return naturalLess(x, y); });
    EXPECT_EQ(names,
              (std::vector<std::string>{"a", "Alpha", "B1", "b2", "b10", "beta", "bucket2",
                                        "bucket10", "ecoles", "Écoles", "file007", "file7b"}));
}

TEST(NaturalOrder, Comparisons) {
    EXPECT_EQ(naturalCompare("abc", "ABC"), 0);
    EXPECT_LT(naturalCompare("x9", "x10"), 0);
    EXPECT_GT(naturalCompare("x10", "x9"), 0);
    EXPECT_EQ(naturalCompare("x010", "x10"), 0);
    EXPECT_LT(naturalCompare("x", "x1"), 0);
    EXPECT_LT(naturalCompare("", "a"), 0);
    // Digit runs longer than a 64-bit integer can hold still compare by magnitude.
    EXPECT_LT(naturalCompare("a99999999999999999999999", "a100000000000000000000000"), 0);
    // Malformed UTF-8 does not crash and still orders consistently.
    EXPECT_NE(naturalCompare("\xC3", "\xC3\xA9"), 0);
}
