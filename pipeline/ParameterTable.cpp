/*
 * Adds one table row to the store as a standard or an option parameter and returns the index the
 * store gave it.
 */
#include "pipeline/ParameterTable.h"

#include <utility>

namespace params {

int Register(protocol::ParameterStore& store, const Row& row, float defaultValue, std::vector<std::string> labels) {
    if (row.kind == protocol::ParameterKind::Standard)
        return store.AddStandard(row.name, defaultValue, row.min, row.max);
    if (labels.empty()) labels.assign(row.labels, row.labels + row.labelCount);
    // The float default is cast to int, truncating toward zero, to become the default label index.
    return store.AddOption(row.name, std::move(labels), static_cast<int>(defaultValue));
}

}  // namespace params
