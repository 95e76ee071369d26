// Matching object and folder names against what a user typed: a substring, or a glob with `*`
// and `?`, both blind to case and accents. Immutable after construction, so one matcher may be
// used from many threads at once.
#pragma once

#include <string>
#include <string_view>

namespace kestovar {

// `text` (UTF-8) in lower case with accents taken off: "Ünïcode Straße" → "unicode strasse".
// Bytes that are not valid UTF-8 pass through unchanged.
std::u32string foldName(std::string_view text);

class NameMatcher {
public:
    // A pattern holding `*` or `?` is a glob that must match the whole name (`*`: any run of
    // characters, `?`: one character, `\` takes the next character literally); any other
    // pattern matches wherever it occurs in the name. The empty pattern matches every name.
    explicit NameMatcher(std::string_view pattern);

    bool isGlob() const { return glob_; }
    // Whether a name (one path segment, UTF-8) matches.
    bool matches(std::string_view name) const;

private:
    // The pattern folded; in a glob, `*` and `?` are kept apart from literal ones by `wild_`.
    std::u32string folded_;
    std::u32string wild_;  // per character of folded_: U'*', U'?' or 0 for a literal
    bool glob_ = false;
};

}  // namespace kestovar
