#pragma once
// The `vyricollage` element: a GL filter that runs the effect on every
// buffer through the FFGL host core (host/), on GStreamer's GL context.
#include <gst/gst.h>

G_BEGIN_DECLS

GType gst_vyri_collage_get_type(void);
#define GST_TYPE_VYRI_COLLAGE (gst_vyri_collage_get_type())

G_END_DECLS
