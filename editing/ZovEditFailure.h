// Why opening a library in the editor failed: a code and a sentence. Code 0
// means no failure.
#pragma once

#include <cstdint>
#include <string>

namespace tw6::ui::zovedit::logic {

struct ZovEditFailure {
    std::uint16_t code = 0;
    std::string message;
};

}  // namespace tw6::ui::zovedit::logic
