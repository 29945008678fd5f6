#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/cpConfig.h"

// Configuration text and log option strings are read without any rejection:
// whatever the bytes, writing the lines out and reading them back must give
// the same lines (plus at most one empty last line), and lookups must hold.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  cpConfig config;
  if (!config.ReadConfigFileString(text)) __builtin_trap();
  std::string written;
  config.WriteConfigToString(written);
  cpConfig again;
  again.ReadConfigFileString(written);
  if (again.size() != config.size() && again.size() != config.size() + 1) __builtin_trap();
  for (uint32_t i = 0; i < config.size(); ++i) {
    if (strcmp(config[i], again[i]) != 0) __builtin_trap();
    std::string key;
    config.ConfigName(key, i);
    if (strchr(config[i], '=') && !config.HasKey(key)) __builtin_trap();
  }
  config.GetConfigValue("timeout", 30);
  config.GetConfigDurationValue("interval", 60);
  return 0;
}
