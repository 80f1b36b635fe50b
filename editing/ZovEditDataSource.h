// What an opened library offers the editor: its metadata as it was opened,
// the stored peak picture of a sample row and the library's path. Implemented
// over an open zov 6 file and over a model held in memory (a converted legacy
// library or a new one).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "format/Zov6Model.h"

namespace tw6::ui::zovedit::logic {

class ZovEditDataSource {
public:
    virtual ~ZovEditDataSource() = default;
    virtual const fmt::Zov6Model& model() const = 0;
    virtual std::span<const std::uint8_t> peakRow(std::uint32_t row) = 0;
    virtual const std::string& path() const = 0;
};

}  // namespace tw6::ui::zovedit::logic
