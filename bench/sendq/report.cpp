#include "report.h"

#include <cstdio>

namespace sendq {

Result::Result(std::string_view scenario) : text_("RESULT scenario=") {
    text_ += scenario;
}

Result& Result::Add(std::string_view key, int64_t value) {
    text_ += ' ';
    text_ += key;
    text_ += '=';
    text_ += std::to_string(value);
    return *this;
}

Result& Result::AddSeconds(std::string_view key, double value) {
    char number[32];
    std::snprintf(number, sizeof number, "%.3f", value);
    text_ += ' ';
    text_ += key;
    text_ += '=';
    text_ += number;
    return *this;
}

Result& Result::AddText(std::string_view key, std::string_view value) {
    text_ += ' ';
    text_ += key;
    text_ += "=\"";
    text_ += value;
    text_ += '"';
    return *this;
}

void Result::Print() const {
    std::printf("%s\n", text_.c_str());
    std::fflush(stdout);
}

void Note(const std::string& text) {
    std::printf("    %s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace sendq
