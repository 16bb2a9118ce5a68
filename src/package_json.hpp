// Install hooks of a package.json that start a shell, a downloader or Python.
#pragma once

#include <string_view>
#include <vector>

#include "finding.hpp"

namespace tarnwick::package_json {

std::vector<Finding> analyze(const SharedPath& path, std::string_view contents);

}  // namespace tarnwick::package_json
