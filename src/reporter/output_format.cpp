/*
 * Turns a format name into its OutputFormat after lower-casing its ASCII letters; any unrecognised
 * name gives nullopt.
 */
#include "reporter/output_format.hpp"

namespace tarnwick::reporter {

std::optional<OutputFormat> parse_format(std::string_view text) {
    std::string word = util::ascii_lower(text);
    // "text" is another spelling of the human format, so "TEXT" also gives Human.
    if (word == "human" || word == "text") return OutputFormat::Human;
    if (word == "json") return OutputFormat::Json;
    if (word == "sarif") return OutputFormat::Sarif;
    return std::nullopt;
}

}  // namespace tarnwick::reporter
