#include "reporter/sarif.hpp"

namespace tarnwick::reporter::sarif {

nlohmann::json rules() {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < kSignalKindCount; ++i) {
        auto kind = static_cast<SignalKind>(i);
        list.push_back({
            {"defaultConfiguration", {{"level", std::string(kind_default_level(kind))}}},
            {"id", std::string(as_str(kind))},
            {"name", std::string(kind_pascal_name(kind))},
            {"shortDescription", {{"text", std::string(kind_short_description(kind))}}},
        });
    }
    return list;
}

namespace {

nlohmann::json tool() {
    return {{"driver",
             {{"informationUri", kInformationUri}, {"name", "tarnwick"}, {"rules", rules()}, {"version", kToolVersion}}}};
}

}  // namespace

nlohmann::json empty_document() {
    nlohmann::json run = {{"results", nlohmann::json::array()}, {"tool", tool()}};
    return {{"$schema", kSchemaUri}, {"runs", nlohmann::json::array({run})}, {"version", "2.1.0"}};
}

}  // namespace tarnwick::reporter::sarif
