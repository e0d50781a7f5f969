#include <map>
#include <string>

#include "mivo_server/options.hpp"
#include "mivo_server/text.hpp"

namespace mivo_server::secrets {

std::map<std::string, std::string> parse(std::string_view input) {
  std::map<std::string, std::string> out;
  while (!input.empty()) {
    const auto nl = input.find('\n');
    auto line = input.substr(0, nl);
    input = nl == std::string_view::npos ? std::string_view{} : input.substr(nl + 1);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim(line);
    const auto eq = line.find('=');
    if (line.empty() || eq == std::string_view::npos) continue;
    const auto name = text::trim(line.substr(0, eq));
    const auto value = text::trim(line.substr(eq + 1));
    if (name.empty() || value.empty()) continue;
    out[std::string(name)] = std::string(value);
  }
  return out;
}

}  // namespace mivo_server::secrets
