#include "raw/raw.hpp"

namespace tarnwick::raw {

// The byte-level analysers (unicode, encoding, structure, complexity) plug in here.
RawOutput analyze(const Path&, std::string_view, const LineIndex&) { return {}; }

}  // namespace tarnwick::raw
