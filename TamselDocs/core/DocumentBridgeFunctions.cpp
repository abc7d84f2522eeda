/*
 * Provides one shared table holding the default bridge functions declared in the struct.
 */
#include "core/DocumentBridgeFunctions.h"

namespace tamsel {

const DocumentBridgeFunctions& DocumentBridgeFunctions::library() {
    static const DocumentBridgeFunctions functions;
    return functions;
}

} // namespace tamsel
