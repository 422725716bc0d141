#pragma once
// The host-facing side of one plug-in instance: parameter store, recorded
// viewport, host time and beat, and the GL lifecycle the dispatcher calls. No GL
// here: the effect framework implements the GL operations.
#include <cstdint>

#include "protocol/FfglAbi.h"
#include "protocol/HostLog.h"
#include "protocol/ParameterStore.h"

namespace protocol {

struct Viewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

class PluginInstance {
public:
    virtual ~PluginInstance() = default;

    ParameterStore& Parameters() { return params_; }
    const ParameterStore& Parameters() const { return params_; }

    // GL lifecycle, with the host's context current. InstantiateGL cleans up
    // after itself when it fails.
    virtual bool InstantiateGL(const Viewport& viewport) = 0;
    virtual bool DeInstantiateGL() = 0;
    virtual bool ProcessOpenGL(const ffgl::ProcessOpenGLStruct& frame) = 0;

    void Resize(const Viewport& viewport) { viewport_ = viewport; }
    void SetTime(double seconds) { hostTime_ = seconds; }
    void SetBeatInfo(float bpm, float barPhase) {
        bpm_ = bpm;
        barPhase_ = barPhase;
    }
    void Connect() { connected_ = true; }
    void Disconnect() { connected_ = false; }
    bool Connected() const { return connected_; }

    // The current value printed with "%f"; the text lives until the next call.
    const char* ValueDisplay(uint32_t index);

    const Viewport& RecordedViewport() const { return viewport_; }
    double HostTime() const { return hostTime_; }
    float Bpm() const { return bpm_; }
    float BarPhase() const { return barPhase_; }

protected:
    void RecordViewport(const Viewport& viewport) { viewport_ = viewport; }
    // One line to the host's log the first time this instance fails for
    // `cause`; `makeLine` (returning the text) runs only then.
    template <typename MakeLine>
    void ReportFailure(FailureCause cause, MakeLine makeLine) {
        if (failures_.FirstTime(cause)) LogToHost(makeLine());
    }

private:
    ParameterStore params_;
    FailureLog failures_;
    Viewport viewport_;
    double hostTime_ = 0.0;  // constant until the first set-time, so the first interval is the fallback
    float bpm_ = 120.0f;
    float barPhase_ = 0.0f;
    bool connected_ = false;
    char display_[64] = {};
};

}  // namespace protocol
