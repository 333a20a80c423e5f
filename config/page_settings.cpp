#include "config/page_settings.hpp"

namespace talvoro {

std::string page_settings_script(const nlohmann::json& settings) {
    // JSON is a JavaScript expression; ASCII only, so no line separator inside a string can end it.
    const std::string value = settings.dump(-1, ' ', true);
    return "(function () {\n"
           "  \"use strict\";\n"
           "  function freeze(v) {\n"
           "    if (v !== null && typeof v === \"object\") {\n"
           "      Object.keys(v).forEach(function (k) { freeze(v[k]); });\n"
           "      Object.freeze(v);\n"
           "    }\n"
           "    return v;\n"
           "  }\n"
           "  Object.defineProperty(window, \"talvoroPageSettings\", {\n"
           "    value: freeze(" +
           value +
           "),\n"
           "    writable: false, configurable: false, enumerable: false\n"
           "  });\n"
           "})();\n";
}

}  // namespace talvoro
