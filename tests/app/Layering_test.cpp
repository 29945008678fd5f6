#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// The folders form floors: each library may use only the folders listed
// before it in the top CMakeLists.txt (and app/ sits above them all). This
// test reads that list and every source file, so an include that climbs a
// floor fails here instead of waiting for someone to notice.
namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = VANTREL_SOURCE_ROOT;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The layer list, lowest first, as the build reads it; app/ is added last.
std::vector<std::string> LayersFromBuild(const std::string& cmakeLists) {
  static const std::regex kLayerList(R"re(set\(VANTREL_LAYERS([^)]*)\))re");
  std::smatch found;
  if (!std::regex_search(cmakeLists, found, kLayerList)) return {};
  std::istringstream names(found[1].str());
  std::vector<std::string> layers;
  for (std::string name; names >> name;) layers.push_back(name);
  layers.push_back("app");
  return layers;
}

// The floor a path belongs to: the longest layer folder that holds it, so
// that graphics/draw/ is not taken for graphics/. -1 for paths outside every layer.
int FloorOf(const std::vector<std::string>& layers, const std::string& path) {
  int floor = -1;
  for (size_t i = 0; i < layers.size(); ++i) {
    const std::string& layer = layers[i];
    const bool inside = path.compare(0, layer.size() + 1, layer + "/") == 0;
    if (inside && (floor < 0 || layer.size() > layers[floor].size())) floor = static_cast<int>(i);
  }
  return floor;
}

struct Climb {
  std::string file;
  std::string included;
};

std::vector<Climb> IncludesThatClimb(const std::vector<std::string>& layers, const fs::path& root) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::vector<Climb> climbs;
  for (const std::string& layer : layers) {
    for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".c")) continue;
      const std::string file = fs::relative(entry.path(), root).generic_string();
      const int own = FloorOf(layers, file);
      std::istringstream lines(ReadFile(entry.path()));
      std::smatch found;
      for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, found, kInclude) && FloorOf(layers, found[1].str()) > own) {
          climbs.push_back({file, found[1].str()});
        }
      }
    }
  }
  return climbs;
}

TEST(Layering, TheLayerListNamesExistingFolders) {
  const std::vector<std::string> layers = LayersFromBuild(ReadFile(kSourceRoot / "CMakeLists.txt"));
  ASSERT_GT(layers.size(), 10u) << "no VANTREL_LAYERS list in the top CMakeLists.txt";
  EXPECT_EQ("base", layers.front());
  for (const std::string& layer : layers) EXPECT_TRUE(fs::is_directory(kSourceRoot / layer)) << layer;
}

TEST(Layering, FloorsAreTakenByTheLongestFolder) {
  const std::vector<std::string> layers = {"base", "graphics/draw", "graphics", "pages/common", "app"};
  const struct {
    const char* path;
    int floor;
  } cases[] = {
      {"base/Result.h", 0},          {"graphics/draw/Canvas.h", 1}, {"graphics/Scene.h", 2},
      {"pages/common/Pager.h", 3},   {"app/Main.cpp", 4},           {"Result.h", -1},
      {"basement/x.h", -1},          {"tests/base/x.h", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.floor, FloorOf(layers, c.path)) << c.path;
}

TEST(Layering, NoFileIncludesAHeaderOfAHigherFloor) {
  const std::vector<std::string> layers = LayersFromBuild(ReadFile(kSourceRoot / "CMakeLists.txt"));
  ASSERT_FALSE(layers.empty());
  for (const Climb& climb : IncludesThatClimb(layers, kSourceRoot)) {
    ADD_FAILURE() << climb.file << " includes " << climb.included
                  << ", a header of a higher floor: call upward through a hook the higher floor sets";
  }
}

}  // namespace
