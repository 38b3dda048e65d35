#pragma once
// The calling thread's C library conversions in the "C" locale for as long as the object lives,
// whatever locale the process runs under (GTK sets the user's at start). Vehicle scripts turn
// numbers into text and back through them (tostring, "..", tonumber, string.format, numeric
// strings in results), and a script must give the same answers on every desktop.
#include <locale.h>

namespace routing {

class ClassicLocaleOnThisThread {
public:
    ClassicLocaleOnThisThread();
    ~ClassicLocaleOnThisThread();
    ClassicLocaleOnThisThread(const ClassicLocaleOnThisThread&) = delete;
    ClassicLocaleOnThisThread& operator=(const ClassicLocaleOnThisThread&) = delete;

private:
    locale_t previous_;
};

}  // namespace routing
