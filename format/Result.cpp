/*
 * Formats numeric error details for messages: 5 gives "E5", -3 gives "E-3".
 */
#include "format/Result.h"

namespace tw6::fmt::errdetail {

std::string coded(int detail) {
    std::string s = "E";
    s += std::to_string(detail);
    return s;
}

}  // namespace tw6::fmt::errdetail
