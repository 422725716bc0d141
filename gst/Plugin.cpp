// The GStreamer plug-in file: it registers the one element.
#include <gst/gst.h>

#include "VyriCollageFilter.h"

static gboolean plugin_init(GstPlugin* plugin) {
    return gst_element_register(plugin, "vyricollage", GST_RANK_NONE, GST_TYPE_VYRI_COLLAGE);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vyricollage,
                  "Paper-collage video effect through its FFGL plug-in", plugin_init, FX_VERSION, "MIT/X11", PACKAGE,
                  "Vyri Collage")
