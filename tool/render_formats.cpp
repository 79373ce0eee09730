// SPDX-License-Identifier: Apache-2.0
#include "tool/render_formats.h"

#include <iterator>

namespace vantor::tool {

// Whole names are compared, so "TXT" finds nothing. The result points into the constant table: it
// stays valid for the whole run and is not the caller's to free.
const TRenderFormatRow* RenderFormatNamed(std::string_view Name) {
    for (const TRenderFormatRow& format : kRenderFormats) {
        if (Name == format.Name) {
            return &format;
        }
    }
    return nullptr;
}

std::string FormatNames(std::string_view Separator, std::string_view Last) {
    std::string names;
    for (const TRenderFormatRow& format : kRenderFormats) {
        // The last row is known by its address.
        const bool last = &format == std::end(kRenderFormats) - 1;
        if (!names.empty()) {
            names += last ? Last : Separator;
        }
        names += format.Name;
    }
    return names;
}

}  // namespace vantor::tool
