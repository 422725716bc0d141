#pragma once
// A numbered file name in the printf style FFmpeg's picture sequences use:
// one "%d" or "%0Nd" (the number, zero-padded to N digits) and "%%" for a
// percent sign. The renderer names its output frames with it and looks up
// which files of an input sequence exist, so both sides read a pattern alike.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace render {

class NumberedPattern {
public:
    // The pattern, or nothing when `text` is not one: no number, two numbers,
    // a number wider than 64 digits, or a "%" that is neither "%%" nor a number.
    static std::optional<NumberedPattern> Parse(const std::string& text);

    // The name of frame `number` (>= 0).
    std::string Name(int64_t number) const;
    // The number `name` stands for, or nothing when it is not one of the
    // pattern's names (only the canonical spelling counts: "%02d" gives "07",
    // never "7" or "007").
    std::optional<int64_t> NumberOf(const std::string& name) const;
    // The zero-padded width of the number; 0 when it has no padding.
    int Digits() const { return digits_; }
    // False when the number sits in a folder's name.
    bool NumberInFileName() const;
    // The numbers of the existing files the pattern names, in order. Only
    // patterns whose number sits in the file name are looked up: a number in
    // a folder name would need a walk over many folders (FFmpeg finds such a
    // sequence by itself).
    std::vector<int64_t> ExistingNumbers() const;

private:
    NumberedPattern() = default;

    std::string prefix_, suffix_;  // the text around the number, "%%" already undone
    int digits_ = 0;               // zero-padded width; 0: as many as the number has
};

inline bool IsNumberedPattern(const std::string& path) { return NumberedPattern::Parse(path).has_value(); }

}  // namespace render
