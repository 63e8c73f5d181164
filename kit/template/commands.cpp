// @NAME@'s commands:
//   ADD N    adds the number N to the total (status 2: N is blank, 25: N is
//            no number, 33: the total would not fit)
//   CLEAR    sets the total to 0
// and its function, which answers the total as text.
//
// The rules every handler keeps (docs of the kit): one call at a time; no
// exception leaves it; fields come only from the frame's cursor over its
// block copy; a failure is a status, never a crash.
#include "commands.h"

#include <cstddef>
#include <cstdint>

namespace @NAME@ {
namespace {

// Zero at load: nothing happens before Init.
int32_t total = 0;
char answer[16];

void add() {
    const char* field = plug::required_field();
    if (field == nullptr) return;  // status 2 is set
    int32_t n = 0;
    if (!plug::text_to_int(plug::trim_text(field), &n)) {
        plug::set_status(plug::kNotANumber);
        return;
    }
    const int64_t sum = int64_t{total} + n;
    if (sum > 2147483647 || sum < -2147483647) {
        plug::set_status(kTotalTooLarge);
        return;
    }
    total = static_cast<int32_t>(sum);
}

}  // namespace

void command(char* word) {
    const plug::Text w = plug::trim_text(word);
    const auto is = [&](const char* name) {
        std::size_t i = 0;
        for (; i < w.size && name[i] != 0; ++i) {
            if (w.data[i] != name[i]) return false;
        }
        return i == w.size && name[i] == 0;
    };
    if (is("ADD")) {
        add();
    } else if (is("CLEAR")) {
        total = 0;
    } else {
        plug::set_status(plug::kUnrecognised);
    }
}

const char* function(const char* /*block*/) {
    // The total as decimal text.
    char digits[16];
    int count = 0;
    int64_t value = total;
    const bool negative = value < 0;
    if (negative) value = -value;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    int at = 0;
    if (negative) answer[at++] = '-';
    while (count > 0) answer[at++] = digits[--count];
    answer[at] = 0;
    plug::set_status(plug::kOk);
    return answer;
}

}  // namespace @NAME@
