// The cross-record laws of a metadata model that no single chunk codec can
// check alone. Run on every model read from a file and before every write, so
// that the writer only produces what the reader accepts.
#pragma once

#include "format/Result.h"
#include "format/Zov6Model.h"

namespace tw6::fmt {

// Success, or the first law the model breaks. Never changes the model.
Result<Unit> validateModel(const Zov6Model& model);

}  // namespace tw6::fmt
