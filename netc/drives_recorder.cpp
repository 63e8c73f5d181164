// Recording backend: no system call, a preset answer.
#include "drives_recorder.h"

namespace netc {
namespace {

// Every call since the last reset, in order. calls() hands out this vector by reference, so a
// later call or reset changes what a caller already holds.
std::vector<recorder::Call> recorded;
// The code that both connect_drive and disconnect_drive return. It stays zero until reset sets
// another.
uint32_t answer = 0;

// A null pointer becomes an empty string and sets the caller's any_null flag. That way a test can
// tell a null text apart from an empty setting.
std::string text(const char* p, bool* any_null) {
    if (p == nullptr) {
        *any_null = true;
        return std::string();
    }
    return std::string(p);
}

}  // namespace

void recorder::reset(uint32_t result) {
    recorded.clear();
    answer = result;
}

const std::vector<recorder::Call>& recorder::calls() { return recorded; }

// Records the arguments that add_connection_call derives from the settings, then answers with the
// preset code. No system is touched.
uint32_t connect_drive(Settings& s) {
    const AddConnectionCall a = add_connection_call(s);
    recorder::Call c;
    c.connect = true;
    c.type = a.type;
    c.local_name = text(a.local_name, &c.any_null);
    c.remote_name = text(a.remote_name, &c.any_null);
    c.provider = text(a.provider, &c.any_null);
    c.password = text(a.password, &c.any_null);
    c.user_name = text(a.user_name, &c.any_null);
    c.flags = a.flags;
    recorded.push_back(c);
    return answer;
}

// A disconnect fills only local_name, with the name to cancel. The other texts stay empty and type
// stays 0.
uint32_t disconnect_drive(Settings& s) {
    const CancelConnectionCall a = cancel_connection_call(s);
    recorder::Call c;
    c.connect = false;
    c.local_name = text(a.name, &c.any_null);
    c.flags = a.flags;
    c.force = a.force;
    recorded.push_back(c);
    return answer;
}

}  // namespace netc
