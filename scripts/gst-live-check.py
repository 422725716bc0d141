#!/usr/bin/python3
"""A live source through the vyricollage element, as a webcam would feed it:
videotestsrc is-live=true at 640x360 and 30 fps for a while, into a sink
that keeps to the clock. Prints how many frames the element took and handed
on (it must hand on every one), the latency it adds (none), the sink's QoS
messages (how many frames it dropped as late, which is how a pipeline that
cannot keep up reports it) and the rate the element reached.

    scripts/gst-live-check.py [SECONDS] [WIDTHxHEIGHT]

Needs the element and the plug-in found (GST_PLUGIN_PATH and
VYRI_COLLAGE_PLUGIN for a build tree; scripts/gst-soak.sh sets them).
Exit code 0 when the element dropped nothing and added no latency.
"""
import sys
import time

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402


def count_buffers(pad, counter):
    def probe(_pad, _info):
        counter[0] += 1
        return Gst.PadProbeReturn.OK

    pad.add_probe(Gst.PadProbeType.BUFFER, probe)


def latency(pad):
    query = Gst.Query.new_latency()
    if not pad.query(query):
        return None
    live, minimum, maximum = query.parse_latency()
    return minimum


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    width, height = (sys.argv[2] if len(sys.argv) > 2 else "640x360").split("x")
    Gst.init(None)
    pipeline = Gst.parse_launch(
        f"videotestsrc is-live=true pattern=ball ! "
        f"video/x-raw,format=RGBA,width={width},height={height},framerate=30/1 ! glupload ! "
        "vyricollage name=fx background=1 ! gldownload ! fakesink name=sink sync=true qos=true"
    )
    fx = pipeline.get_by_name("fx")
    into, out = [0], [0]
    count_buffers(fx.get_static_pad("sink"), into)
    count_buffers(fx.get_static_pad("src"), out)

    bus = pipeline.get_bus()
    pipeline.set_state(Gst.State.PLAYING)
    started = None
    qos_messages, dropped, error = 0, 0, None
    deadline = time.monotonic() + seconds + 60  # the first frame compiles the effect's programs
    while time.monotonic() < deadline:
        message = bus.timed_pop(100 * Gst.MSECOND)
        if started is None and out[0] > 0:
            started, first_out = time.monotonic(), out[0]
            deadline = started + seconds
        if message is None:
            continue
        if message.type == Gst.MessageType.ERROR:
            error = message.parse_error()[0].message
            break
        if message.type == Gst.MessageType.QOS:
            qos_messages += 1
            _format, _processed, message_dropped = message.parse_qos_stats()
            dropped = max(dropped, message_dropped)

    source_latency = latency(fx.get_static_pad("sink").get_peer())
    element_latency = latency(fx.get_static_pad("src"))
    elapsed = time.monotonic() - started if started else 0.0
    pipeline.set_state(Gst.State.NULL)
    # The one buffer the state change may have caught inside the element.
    in_flight = into[0] - out[0]
    if error:
        sys.exit(f"error: {error}")

    rate = (out[0] - first_out) / elapsed if elapsed > 0 else 0.0
    added = (element_latency - source_latency) / Gst.MSECOND
    print(f"{width}x{height} live at 30 fps for {elapsed:.1f} s: the element took {into[0]} frames, "
          f"handed on {out[0]} ({in_flight} in flight at the stop), {rate:.2f} frames/s")
    print(f"latency: source {source_latency / Gst.MSECOND:.1f} ms, after the element "
          f"{element_latency / Gst.MSECOND:.1f} ms (adds {added:.1f} ms)")
    print(f"sink: {qos_messages} QoS messages, {dropped} frames dropped as late")
    ok = in_flight <= 1 and added == 0
    print("live check:", "passed" if ok else "FAILED")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
