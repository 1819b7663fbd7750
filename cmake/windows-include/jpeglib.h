// SPDX-License-Identifier: GPL-3.0-or-later
// Windows' headers declare `boolean`, so libjpeg's header does not; JUCE includes it inside a namespace of its own
// and then names that namespace's `boolean`. Declaring the global one there first lets both agree.
using ::boolean;
#include_next <jpeglib.h>
