/*
 * Parses a printf-style numbered path into the text before its single number, the text after it
 * and a zero-pad width. From these it formats names from numbers and reads numbers back from
 * names. NumberOf accepts a name only when Name rebuilds it exactly, so the two stay inverse.
 * ExistingNumbers lists the folder spelled in the prefix and keeps the entries NumberOf accepts.
 * Parse is the only way to make a pattern, since the constructor is private.
 */
#include "NumberedPattern.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace render {
namespace {

// Wider numbers say nothing more and would not fit a file name anyway; the
// bound also keeps the width out of integer overflow.
constexpr int kMaxDigits = 64;
// More digits than this cannot be a frame number of ours (int64 has 19).
constexpr size_t kMaxNumberDigits = 18;

}  // namespace

std::optional<NumberedPattern> NumberedPattern::Parse(const std::string& text) {
    NumberedPattern pattern;
    bool numbered = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Rebound on each pass: characters go to prefix_ until the number has been read, then to
        // suffix_.
        std::string& out = numbered ? pattern.suffix_ : pattern.prefix_;
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // "%%" adds one literal percent to whichever side is being built, and the second '%' is
        // skipped.
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        // Fails on a '%' whose digits are not followed by 'd', on one at the very end, or on a
        // second number. Example: "a%5x" and "%d_%d" both give nothing.
        if (end >= text.size() || text[end] != 'd' || numbered) return std::nullopt;
        // "%4d" and "%04d" alike pad with zeros, as FFmpeg reads them.
        const std::string width = text.substr(i + 1, end - i - 1);
        const size_t significant = width.find_first_not_of('0');
        // Leading zeros are dropped before the width is read. So "%004d" has width 4, while "%d"
        // and "%0d" both have width 0, meaning no padding.
        const std::string value = significant == std::string::npos ? "0" : width.substr(significant);
        // Checking the length first keeps stoi away from a long run of digits it could not hold;
        // any three significant digits exceed 64 anyway.
        if (value.size() > 2 || std::stoi(value) > kMaxDigits) return std::nullopt;
        pattern.digits_ = std::stoi(value);
        numbered = true;
        // end points at the 'd', and the loop's ++i steps past it.
        i = end;
    }
    if (!numbered) return std::nullopt;
    return pattern;
}

std::string NumberedPattern::Name(int64_t number) const {
    // A negative number is formatted as 0.
    std::string digits = std::to_string(std::max<int64_t>(0, number));
    // Pads on the left up to digits_, and a longer number is kept whole. With width 2, 7 gives
    // "07" and 123 gives "123".
    if (static_cast<int>(digits.size()) < digits_) digits.insert(0, static_cast<size_t>(digits_) - digits.size(), '0');
    return prefix_ + digits + suffix_;
}

std::optional<int64_t> NumberedPattern::NumberOf(const std::string& name) const {
    // At least one character must sit between the prefix and the suffix.
    if (name.size() <= prefix_.size() + suffix_.size()) return std::nullopt;
    if (name.compare(0, prefix_.size(), prefix_) != 0) return std::nullopt;
    if (name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) != 0) return std::nullopt;
    const std::string digits = name.substr(prefix_.size(), name.size() - prefix_.size() - suffix_.size());
    // The number part may be as wide as the pad width or 18 characters, whichever is more; the
    // significant-digit check below bounds the value itself.
    if (digits.size() > std::max<size_t>(kMaxNumberDigits, static_cast<size_t>(digits_))) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return std::nullopt;
    }
    const size_t significant = digits.find_first_not_of('0');
    // Only significant digits are limited to 18, which keeps stoll within int64. A run made only
    // of zeros reads as 0.
    if (significant != std::string::npos && digits.size() - significant > kMaxNumberDigits) return std::nullopt;
    const int64_t number = significant == std::string::npos ? 0 : std::stoll(digits.substr(significant));
    // Rebuilding the name is what enforces the spelling. With no padding, "07" parses as 7, but
    // Name(7) is "7", so "07" is refused.
    if (Name(number) != name) return std::nullopt;
    return number;
}

// A slash after the number means the number is part of a folder name.
bool NumberedPattern::NumberInFileName() const { return suffix_.find('/') == std::string::npos; }

std::vector<int64_t> NumberedPattern::ExistingNumbers() const {
    std::vector<int64_t> numbers;
    if (!NumberInFileName()) return numbers;
    // The folder exactly as the pattern spells it, so listed names compare as they are.
    const std::string namePrefix = prefix_.substr(0, prefix_.rfind('/') + 1);
    const std::string folder = namePrefix.empty() ? "." : namePrefix;
    std::error_code ec;
    // Any error ends the listing quietly with what was found so far; a missing folder gives an
    // empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The listed file name is joined back onto the folder exactly as spelled, so it matches
        // prefix_ character for character.
        if (const std::optional<int64_t> number = NumberOf(namePrefix + name)) {
            // Folders whose names fit the pattern are skipped.
            if (!it->is_directory(ec)) numbers.push_back(*number);
        }
    }
    // Directory order is unspecified, so the numbers are sorted ascending.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

}  // namespace render
