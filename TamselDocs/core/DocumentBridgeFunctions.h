#pragma once

#include "DocumentBridge.h"

namespace tamsel {

// The document bridge as a table of its functions. The readers call the bridge only
// through a table, so tests can stand in statuses the real libraries cannot be made to give.
struct DocumentBridgeFunctions {
    tsm_mwaw_identity (*mwawIdentify)(const uint8_t*, size_t) = tsm_mwaw_identify;
    char* (*mwawTextHTML)(const uint8_t*, size_t, int32_t*) = tsm_mwaw_text_html;
    char** (*mwawSVGPages)(const uint8_t*, size_t, int32_t*, int32_t*) = tsm_mwaw_svg_pages;
    char** (*mwawCSVSheets)(const uint8_t*, size_t, int32_t*, int32_t*) = tsm_mwaw_csv_sheets;
    void (*mwawFree)(char*) = tsm_mwaw_free;
    void (*mwawFreePages)(char**, int32_t) = tsm_mwaw_free_pages;
    int32_t (*wpdConfidence)(const uint8_t*, size_t) = tsm_wpd_confidence;
    char* (*wpdTextHTML)(const uint8_t*, size_t, int32_t*) = tsm_wpd_text_html;
    char* (*mwawTextHTMLWithin)(const uint8_t*, size_t, tsm_text_budget*, int32_t*) = tsm_mwaw_text_html_within;
    char* (*wpdTextHTMLWithin)(const uint8_t*, size_t, tsm_text_budget*, int32_t*) = tsm_wpd_text_html_within;

    // The real bridge over libmwaw, libwpd and librevenge.
    static const DocumentBridgeFunctions& library();
};

} // namespace tamsel
