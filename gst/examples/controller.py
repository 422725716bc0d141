#!/usr/bin/python3
"""The vyricollage element from Python: start from a factory preset, then let
a controller turn the paper's hue round the colour wheel over three seconds.

    python3 controller.py [OUTPUT.webm] [FRAMES] [WIDTHxHEIGHT]

Writes a VP8 WebM (default out.webm, 90 frames of 640x360 at 30 fps) of
GStreamer's test picture through the effect. Any source works the same way:
put v4l2src or a decoded file in place of videotestsrc.
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstController", "1.0")
from gi.repository import Gst, GstController  # noqa: E402


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "out.webm"
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 90
    width, height = (sys.argv[3] if len(sys.argv) > 3 else "640x360").split("x")
    Gst.init(None)
    pipeline = Gst.parse_launch(
        f"videotestsrc num-buffers={frames} ! "
        f"video/x-raw,format=RGBA,width={width},height={height},framerate=30/1 ! "
        "glupload ! vyricollage name=fx ! gldownload ! videoconvert ! "
        f'vp8enc deadline=1 ! webmmux ! filesink location="{output}"'
    )
    fx = pipeline.get_by_name("fx")

    # A look saved as a preset: the factory ones, or your own after
    # fx.save_preset("My Look") (kept in ~/.local/share/gstreamer-1.0/presets).
    if not fx.load_preset("Blue Paper"):
        sys.exit("the factory presets are not installed")

    # Keyframes on a property: linear from 0 at the start to 1 after 3 s.
    ramp = GstController.InterpolationControlSource()
    ramp.set_property("mode", GstController.InterpolationMode.LINEAR)
    ramp.set(0, 0.0)
    ramp.set(3 * Gst.SECOND, 1.0)
    fx.add_control_binding(GstController.DirectControlBinding.new(fx, "hue", ramp))

    pipeline.set_state(Gst.State.PLAYING)
    message = pipeline.get_bus().timed_pop_filtered(
        Gst.CLOCK_TIME_NONE, Gst.MessageType.EOS | Gst.MessageType.ERROR
    )
    pipeline.set_state(Gst.State.NULL)
    if message.type == Gst.MessageType.ERROR:
        error, detail = message.parse_error()
        sys.exit(f"{error.message}\n{detail}")
    print(f"wrote {output}")


if __name__ == "__main__":
    main()
