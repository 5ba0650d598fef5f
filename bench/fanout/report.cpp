#include "report.h"

#include <cstdio>

namespace fanout {

void Report::Figure(const char* name, double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    std::printf("  %-20s %s\n", name, text);
    std::fflush(stdout);
    result_ += " ";
    result_ += name;
    result_ += "=";
    result_ += text;
}

void Report::PrintResult() const {
    std::printf("RESULT%s\n", result_.c_str());
    std::fflush(stdout);
}

}  // namespace fanout
