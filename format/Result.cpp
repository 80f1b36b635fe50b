#include "format/Result.h"

namespace tw6::fmt::errdetail {

std::string coded(int detail) {
    std::string s = "E";
    s += std::to_string(detail);
    return s;
}

std::string hex(std::uint64_t value) {
    static const char* kDigits = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), kDigits[value & 15u]);
        value >>= 4;
    } while (value != 0);
    return s;
}

}  // namespace tw6::fmt::errdetail
