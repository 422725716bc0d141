#pragma once
// The parameters an instance shows to its host, in host order. Registered once
// at construction; only values change afterwards. Lookups by name compare
// bytes and allocate nothing, so the frame driver can use them every frame.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

enum class ParameterKind { Standard, Option };

struct Parameter {
    std::string name;         // also the GLSL uniform name and the lookup key
    std::string displayName;  // what the host shows
    ParameterKind kind = ParameterKind::Standard;
    float min = 0.0f, max = 1.0f;     // standard parameters
    std::vector<std::string> labels;  // option parameters; label i has value i
    float defaultValue = 0.0f;
    float value = 0.0f;
};

// The value a parameter keeps when the host sends `value`: NaN gives the
// default. A finite standard value is kept as sent, in range or not; +-Inf
// gives the nearer end of the range. An option value whose whole-number part
// is not below the label count becomes 0 (so does -Inf); any other is kept as
// sent, negative ones included (readers take the nearest label). The result is
// always finite.
float SanitisedValue(const Parameter& p, float value);

class ParameterStore {
public:
    int AddStandard(std::string name, float defaultValue, float min, float max);
    // A default index beyond the list becomes 0.
    int AddOption(std::string name, std::vector<std::string> labels, int defaultIndex);
    void SetDisplayName(uint32_t index, std::string displayName);

    uint32_t Count() const { return static_cast<uint32_t>(params_.size()); }
    const Parameter* At(uint32_t index) const { return index < params_.size() ? &params_[index] : nullptr; }
    const std::vector<Parameter>& All() const { return params_; }

    int Find(std::string_view name) const;  // -1 when there is none
    float ValueOr(std::string_view name, float fallback) const;
    const Parameter* Lookup(std::string_view name) const;

    // Stores a host value as SanitisedValue makes it. Fails for a bad index.
    bool Set(uint32_t index, float value);

private:
    std::vector<Parameter> params_;
};

}  // namespace protocol
