// The document bridge of the programs: the module morvane-documents, opened when a document
// is first read. Without the module every document reads as one no library recognises.
#include "ModuleLoader.h"
#include "core/DocumentBridgeFunctions.h"

namespace tamsel {

namespace {

// All fields are zero, so `ClassicDocuments::identify` returns nothing.
tsm_mwaw_identity noIdentity(const uint8_t*, size_t) { return {}; }
char* noText(const uint8_t*, size_t, int32_t* status) {
    // `ClassicDocuments` reports 5 as a corrupt document.
    if (status) *status = 5;
    return nullptr;
}
char** noPages(const uint8_t*, size_t, int32_t* count, int32_t* status) {
    if (count) *count = 0;
    if (status) *status = 5;
    return nullptr;
}
void noFree(char*) {}
void noFreePages(char**, int32_t) {}
int32_t noConfidence(const uint8_t*, size_t) { return 0; }
char* noWordPerfect(const uint8_t*, size_t, int32_t* status) {
    if (status) *status = 6;
    return nullptr;
}
char* noTextWithin(const uint8_t* bytes, size_t length, tsm_text_budget*, int32_t* status) {
    // The budget is left untouched, so its cut flag keeps the caller's value.
    return noText(bytes, length, status);
}
char* noWordPerfectWithin(const uint8_t* bytes, size_t length, tsm_text_budget*, int32_t* status) {
    return noWordPerfect(bytes, length, status);
}

} // namespace

const DocumentBridgeFunctions& DocumentBridgeFunctions::library() {
    // The choice is made once, on the first call, and a failed opening is not tried again.
    static const DocumentBridgeFunctions* const functions = [] {
        if (const void* table = morvane::moduleTable("morvane-documents"))
            return static_cast<const DocumentBridgeFunctions*>(table);
        // The order must follow the members' declaration. `noText` and `noWordPerfect` have the
        // same type, so swapping them would still compile but exchange statuses 5 and 6.
        static const DocumentBridgeFunctions missing{noIdentity,   noText,        noPages,
                                                     noPages,      noFree,        noFreePages,
                                                     noConfidence, noWordPerfect, noTextWithin,
                                                     noWordPerfectWithin};
        return &missing;
    }();
    return *functions;
}

} // namespace tamsel
