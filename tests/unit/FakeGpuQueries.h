#pragma once
// Stands in for the GL queries in unit tests. A timestamp reads `gpuNowNs`, an elapsed query
// takes `elapsedNs` when it ends, and results are there only while `available` is set.
#include "perf/GpuQueries.h"

#include <cstdint>
#include <map>
#include <vector>

class FakeGpuQueries final : public perf::GpuQueries {
public:
    std::uint64_t gpuNowNs = 0;
    std::uint64_t elapsedNs = 0;
    bool available = true;

    int generated = 0, deleted = 0, timestamps = 0, begun = 0, ended = 0;
    std::uint32_t open = 0;  // the running elapsed query, 0 for none
    std::vector<std::uint32_t> begunNames;

    void Generate(int count, std::uint32_t* names) override {
        for (int i = 0; i < count; ++i) names[i] = ++lastName_;
        generated += count;
    }
    void Delete(int count, const std::uint32_t*) override { deleted += count; }
    void Timestamp(std::uint32_t name) override {
        results_[name] = gpuNowNs;
        ++timestamps;
    }
    void BeginElapsed(std::uint32_t name) override {
        open = name;
        ++begun;
        begunNames.push_back(name);
    }
    void EndElapsed() override {
        results_[open] = elapsedNs;
        open = 0;
        ++ended;
    }
    bool ResultAvailable(std::uint32_t) override { return available; }
    std::uint64_t ResultNs(std::uint32_t name) override { return results_[name]; }

private:
    std::uint32_t lastName_ = 0;
    std::map<std::uint32_t, std::uint64_t> results_;
};
