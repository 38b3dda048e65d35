/*
 * Swaps the calling thread's locale on construction and puts the earlier one back on destruction,
 * so nested objects unwind in order.
 */
#include "routing/profiles/classic_locale.h"

namespace routing {

namespace {

locale_t Classic() {
    // Created on first use, then shared by later calls.
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return classic;
}

}  // namespace

ClassicLocaleOnThisThread::ClassicLocaleOnThisThread() : previous_(uselocale(Classic())) {}

ClassicLocaleOnThisThread::~ClassicLocaleOnThisThread() {
    uselocale(previous_);
}

}  // namespace routing
