#include "format/Result.h"

namespace tw6::fmt::errdetail {

std::string coded(int detail) { return "E" + std::to_string(detail); }

}  // namespace tw6::fmt::errdetail
