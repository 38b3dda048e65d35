#pragma once
// Port: the wall-clock time of the user's time zone.

namespace platform {

struct LocalDateTime {
    int Year = 1;
    int Month = 1;   // 1 to 12
    int Day = 1;     // 1 to 31
    int Hour = 0;    // 0 to 23
    int Minute = 0;  // 0 to 59
    int Second = 0;  // 0 to 59 (60 on a leap second)
};

// The current local date and time, to the second.
LocalDateTime LocalNow();

}  // namespace platform
