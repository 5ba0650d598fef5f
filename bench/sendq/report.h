// The figures a scenario prints: one RESULT line of key=value pairs, and indented notes under it
// that explain a figure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sendq {

class Result {
  public:
    explicit Result(std::string_view scenario);
    Result& Add(std::string_view key, int64_t value);
    Result& AddSeconds(std::string_view key, double value);
    Result& AddText(std::string_view key, std::string_view value);
    void Print() const;

  private:
    std::string text_;
};

void Note(const std::string& text);

}  // namespace sendq
