/*
 * Counts work against the budget installed for the current thread, so code deep in a reader can
 * charge it without being handed one. Without a budget, charges do nothing.
 */
#include "bytes/OpeningBudget.h"

namespace tamsel {

namespace {
thread_local OpeningBudget* currentBudget = nullptr;
} // namespace

OpeningBudget::Scope::Scope(OpeningBudget& budget) {
    // installed_ stays false here, so the inner scope's end leaves the outer budget in place.
    if (currentBudget) return;
    currentBudget = &budget;
    installed_ = true;
}

OpeningBudget::Scope::~Scope() {
    if (installed_) currentBudget = nullptr;
}

OpeningBudget* OpeningBudget::current() {
    return currentBudget;
}

void OpeningBudget::charge(std::int64_t& used, std::int64_t limit, std::int64_t bytes) {
    // Subtracting avoids overflow in used + bytes. Reaching the limit exactly is allowed.
    if (bytes > limit - used) {
        spent_ = true;
        throw Spent();
    }
    used += bytes;
}

void OpeningBudget::chargeDecoded(std::int64_t bytes) {
    if (OpeningBudget* budget = currentBudget)
        budget->charge(budget->decoded_, budget->decodedLimit_, bytes);
}

void OpeningBudget::chargeFolder(std::int64_t bytes) {
    if (OpeningBudget* budget = currentBudget)
        budget->charge(budget->folder_, budget->folderLimit_, bytes);
}

} // namespace tamsel
