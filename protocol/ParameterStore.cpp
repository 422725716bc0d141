#include "protocol/ParameterStore.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace protocol {

int ParameterStore::AddStandard(std::string name, float defaultValue, float min, float max) {
    Parameter p;
    p.displayName = name;
    p.name = std::move(name);
    p.kind = ParameterKind::Standard;
    p.min = min;
    p.max = max;
    p.defaultValue = p.value = defaultValue;
    params_.push_back(std::move(p));
    return static_cast<int>(params_.size()) - 1;
}

int ParameterStore::AddOption(std::string name, std::vector<std::string> labels, int defaultIndex) {
    Parameter p;
    p.displayName = name;
    p.name = std::move(name);
    p.kind = ParameterKind::Option;
    if (defaultIndex < 0 || defaultIndex >= static_cast<int>(labels.size())) defaultIndex = 0;
    p.min = 0.0f;
    p.max = labels.empty() ? 0.0f : static_cast<float>(labels.size() - 1);
    p.labels = std::move(labels);
    p.defaultValue = p.value = static_cast<float>(defaultIndex);
    params_.push_back(std::move(p));
    return static_cast<int>(params_.size()) - 1;
}

void ParameterStore::SetDisplayName(uint32_t index, std::string displayName) {
    if (index < params_.size()) params_[index].displayName = std::move(displayName);
}

int ParameterStore::Find(std::string_view name) const {
    for (size_t i = 0; i < params_.size(); ++i)
        if (params_[i].name == name) return static_cast<int>(i);
    return -1;
}

const Parameter* ParameterStore::Lookup(std::string_view name) const {
    const int i = Find(name);
    return i >= 0 ? &params_[static_cast<size_t>(i)] : nullptr;
}

float ParameterStore::ValueOr(std::string_view name, float fallback) const {
    const Parameter* p = Lookup(name);
    return p != nullptr ? p->value : fallback;
}

float SanitisedValue(const Parameter& p, float value) {
    // A host can send any 32-bit pattern (automation, MIDI mapping, a broken
    // preset). Only values that are no number at all are replaced; every
    // finite value goes on as sent, and the passes bound what they use.
    if (std::isnan(value)) return p.defaultValue;
    if (p.kind == ParameterKind::Option) {
        // Whole-number part, as the host's float is read: a label past the
        // list is the first one. -Inf, below every label, is the first too.
        if (!(std::trunc(value) < static_cast<float>(p.labels.size()))) return 0.0f;
        return std::isinf(value) ? 0.0f : value;
    }
    if (std::isinf(value)) return value > 0.0f ? p.max : p.min;
    return value;
}

bool ParameterStore::Set(uint32_t index, float value) {
    if (index >= params_.size()) return false;
    Parameter& p = params_[index];
    p.value = SanitisedValue(p, value);
    return true;
}

}  // namespace protocol
