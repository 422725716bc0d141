#pragma once
// The names media frameworks give the plug-in's parameters: lower case with
// dashes (`Motion_Decay` is `motion-decay`), and option labels as short
// identifiers (`Leaf Paper` is `leaf-paper`). The GStreamer element names its
// properties and enum values this way, and the renderer reads the element's
// preset files through the same mapping, so both live here.
#include <string>

namespace headless {

std::string PropertyName(const std::string& parameterName);
// Letters and digits kept in lower case, every other run of characters one
// dash, none at either end; `%` reads "percent" so `75%` stays a name.
std::string LabelNick(const std::string& label);

}  // namespace headless
