#include "sound/allegro_config.h"

#include <allegro.h>

#include <map>
#include <string>
#include <utility>

namespace {

// Allegro keeps a single override text: every value set so far is written into it again each time.
std::map<std::pair<std::string, std::string>, std::string>& overrides() {
    static std::map<std::pair<std::string, std::string>, std::string> values;
    return values;
}

}  // namespace

void overrideAllegroConfig(const char* section, const char* name, const char* value) {
    overrides()[{section, name}] = value;
    std::string text;
    std::string current;
    for (const auto& [key, v] : overrides()) {
        if (key.first != current || text.empty()) {
            current = key.first;
            text += "[" + current + "]\n";
        }
        text += key.second + " = " + v + "\n";
    }
    override_config_data(text.c_str(), static_cast<int>(text.size()));
}
