// The built shader set: valid SPIR-V, Metal source with its entry point,
// and reflection whose uniform blocks come in slot order, laid out as the
// engine fills them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include "render.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Base names shared by the spv, msl and reflection folders. A shader added to the build is checked
// here only once its name is in this list.
const char *const BUILT[] = {"sprite.vert", "sprite.frag", "post.vert",   "post.frag",    "model.vert",
                             "model.frag",  "model_lit.frag", "ps1.vert", "ps1.frag",     "dbgline.vert",
                             "dbgline.frag", "rectangle.frag"};

// The folder the build writes the compiled set to, as opposed to the HLSL sources under the source
// directory.
fs::path set_dir() { return fs::path(VANTREL_BINARY_DIR) / "core" / "shaders"; }

// A file that can't be opened reads as an empty string. For Metal source the entry point search
// then fails, and for reflection the JSON parser throws, so a missing file still fails the test.
std::string read_text(const fs::path &p) {
  std::ifstream f(p);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

json reflection(const std::string &name) { return json::parse(read_text(set_dir() / "reflection" / (name + ".json"))); }

// Finds a block by name and follows its "type" key into the "types" table, where members and
// offsets are kept. The result refers into r, so r must outlive it.
const json &block_type(const json &r, const std::string &block) {
  for (const json &u : r["ubos"])
    if (u["name"] == block) return r["types"][u["type"].get<std::string>()];
  // Static because a reference to it is returned. Looking up "members" on this null value throws,
  // so a block that is not found fails the test instead of passing with nothing checked.
  static const json none;
  return none;
}

TEST(ShaderSet, EachShaderIsValidWithBlocksInSlotOrder) {
  for (const char *name : BUILT) {
    fs::path spv = set_dir() / "spv" / (std::string(name) + ".spv");
    // Stops the whole test at the first missing file, since the validator would have nothing to
    // read.
    ASSERT_TRUE(fs::exists(spv)) << spv;
    // Needs spirv-val on the path: if the shell can't find it, the status is not zero and the
    // check fails for every shader.
    std::string validate = "spirv-val --target-env vulkan1.0 " + spv.string();
    EXPECT_EQ(std::system(validate.c_str()), 0) << name;
    std::string msl = read_text(set_dir() / "msl" / (std::string(name) + ".msl"));
    // Metal does not allow a function called main, so the translated entry point is main0 while
    // the reflection below still says main.
    EXPECT_NE(msl.find("main0("), std::string::npos) << name;
    json r = reflection(name);
    EXPECT_EQ(r["entryPoints"][0]["name"], "main") << name;
    // Shaders without uniform blocks may have no "ubos" key. The empty array stands in for it and
    // the loop runs zero times.
    const json &ubos = r.contains("ubos") ? r["ubos"] : json::array();
    // The position in the list must equal the binding: the first block is slot 0, the second slot
    // 1. A gap or a swap would make data pushed to a slot land in another block.
    for (size_t i = 0; i < ubos.size(); i++) EXPECT_EQ(ubos[i]["binding"], i) << name << " block " << i;
  }
  // The ring shader ships as source only; no DirectX builds exist here.
  EXPECT_TRUE(fs::exists(fs::path(VANTREL_SOURCE_DIR) / "shaders" / "circle.frag.hlsl"));
  EXPECT_FALSE(fs::exists(set_dir() / "spv" / "circle.frag.spv"));
  EXPECT_FALSE(fs::exists(set_dir() / "dxil"));
}

TEST(ShaderSet, SpriteShaderInputsAndBlocks) {
  json r = reflection("sprite.vert");
  const char *const inputs[] = {"pos", "uv", "color"};
  const char *const types[] = {"vec2", "vec2", "vec4"};
  ASSERT_EQ(r["inputs"].size(), 3u);
  for (int i = 0; i < 3; i++) {
    const json &in = r["inputs"][i];
    std::string n = in["name"];
    // Keeps what follows the last dot, so a prefixed name such as "a.b.pos" is compared as "pos".
    // Without a dot rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    EXPECT_EQ(n.substr(n.rfind('.') + 1), inputs[i]);
    EXPECT_EQ(in["location"], i);
    EXPECT_EQ(in["type"], types[i]);
  }
  ASSERT_EQ(r["ubos"].size(), 2u);
  EXPECT_EQ(r["ubos"][0]["name"], "TransformBuffer");
  EXPECT_EQ(r["ubos"][1]["name"], "model");
  // The second member starts at 64, so 16 bytes are left for it and anything after it.
  EXPECT_EQ(r["ubos"][1]["block_size"], 80);
  // Vertex shaders take their uniform blocks from set 1, as SDL's GPU API lays down for SPIR-V.
  for (const json &u : r["ubos"]) EXPECT_EQ(u["set"], 1);
  const json &model = block_type(r, "model");
  EXPECT_EQ(model["members"][0]["name"], "model");
  EXPECT_EQ(model["members"][1]["offset"], 64);
  json frag = reflection("sprite.frag");
  EXPECT_EQ(frag["separate_images"][0]["name"], "diffuse");
  EXPECT_EQ(frag["separate_images"][0]["set"], 2);
  EXPECT_EQ(frag["separate_samplers"][0]["name"], "smp");
  EXPECT_EQ(frag["separate_samplers"][0]["binding"], 0);
}

// Pixel shaders take textures from set 2 and blocks from set 3.
TEST(ShaderSet, LitModelShaderUsesThePixelStagesSets) {
  json r = reflection("model_lit.frag");
  ASSERT_EQ(r["ubos"].size(), 1u);
  EXPECT_EQ(r["ubos"][0]["name"], "LightBuffer");
  EXPECT_EQ(r["ubos"][0]["set"], 3);
  EXPECT_EQ(r["ubos"][0]["block_size"], 48);
  EXPECT_EQ(r["separate_images"][0]["name"], "uDiffuseTexture");
  EXPECT_EQ(r["separate_images"][0]["set"], 2);
  EXPECT_EQ(r["separate_samplers"][0]["name"], "samplerState");
  EXPECT_EQ(r["separate_samplers"][0]["set"], 2);
  // The first input of this pixel shader sits at location 1, not 0, so a vertex shader paired with
  // it has to write that location.
  EXPECT_EQ(reflection("rectangle.frag")["inputs"][0]["location"], 1);
}

// Compares the C++ struct with the shader's block member by member. Reordering, resizing or
// padding a field on one side alone shows up here by name, before it turns into wrong values in a
// shader.
TEST(ShaderSet, CameraBlockOffsetsAreTheReflections) {
  json r = reflection("sprite.vert");
  const json &t = block_type(r, "TransformBuffer");
  struct field {
    const char *name;
    size_t offset;
  };
  const field fields[] = {
      {"world_to_projection", offsetof(TransformBuffer, world_to_projection)},
      {"projection_to_world", offsetof(TransformBuffer, projection_to_world)},
      {"world_to_view", offsetof(TransformBuffer, world_to_view)},
      {"view_to_projection", offsetof(TransformBuffer, view_to_projection)},
      {"camera_pos_world", offsetof(TransformBuffer, camera_pos_world)},
      {"viewport_min_z", offsetof(TransformBuffer, viewport_min_z)},
      {"camera_dir_world", offsetof(TransformBuffer, camera_dir_world)},
      {"viewport_max_z", offsetof(TransformBuffer, viewport_max_z)},
      {"viewport_size", offsetof(TransformBuffer, viewport_size)},
      {"viewport_offset", offsetof(TransformBuffer, viewport_offset)},
      {"render_size", offsetof(TransformBuffer, render_size)},
      {"time", offsetof(TransformBuffer, time)},
  };
  // Must hold before the loop indexes both lists together. A member added to the shader's block
  // needs a row in the table above as well.
  ASSERT_EQ(t["members"].size(), std::size(fields));
  for (size_t i = 0; i < std::size(fields); i++) {
    EXPECT_EQ(t["members"][i]["name"], fields[i].name);
    EXPECT_EQ(t["members"][i]["offset"], fields[i].offset) << fields[i].name;
  }
  // Equal offsets don't prove equal ends: this also catches padding after the last member.
  EXPECT_EQ(r["ubos"][0]["block_size"], sizeof(TransformBuffer));
}

}  // namespace
