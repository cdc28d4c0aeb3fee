// SDL GPU renderer back end: ImGui's draw lists into one vertex and one
// index buffer, drawn command by command with the command's clip rectangle
// as scissor and its texture bound.
#include "gui_gpu/gui_gpu.h"
#include <cstdint>
#include <cstring>
#include "gui_frag_spirv.h"
#include "gui_vert_spirv.h"

namespace {

// Smallest size of a GPU or transfer buffer, and the start of the doubling in grown(), so small
// frames do not make a new buffer each time the interface gains a few vertices.
const uint32_t MIN_BUFFER_BYTES = 1 << 16;
// Beyond this the draw data is not drawn: buffer sizes are 32-bit.
const uint64_t MAX_BUFFER_BYTES = 1ull << 31;

// State kept in ImGui's BackendRendererUserData from gui_gpu_init to gui_gpu_shutdown. Pipeline,
// sampler and font are made once in init; the three buffers start null and are made by the first
// upload that has something to draw.
struct gpu_backend {
  SDL_GPUDevice *device;
  // The colour target the pipeline draws to.
  SDL_GPUTextureFormat format;
  SDL_GPUSampleCount samples;
  SDL_GPUGraphicsPipeline *pipeline;
  SDL_GPUSampler *sampler;
  SDL_GPUTexture *font;
  SDL_GPUBuffer *vertices;
  SDL_GPUBuffer *indices;
  SDL_GPUTransferBuffer *transfer;
  // Capacities in bytes, not the amount used by the current frame; each is 0 while its buffer is
  // null.
  uint32_t vertex_bytes, index_bytes, transfer_bytes;
  // The frame whose draw data is in the buffers.
  int uploaded_frame;
};

// Uniform block pushed to vertex slot 0 by set_render_state: position * scale + translate gives
// clip space.
struct projection {
  float scale[2];
  float translate[2];
};

// Null without an ImGui context or before init, which makes upload, draw and shutdown do nothing
// in those cases.
gpu_backend *backend() {
  return ImGui::GetCurrentContext() ? static_cast<gpu_backend *>(ImGui::GetIO().BackendRendererUserData) : nullptr;
}

SDL_GPUShader *make_shader(SDL_GPUDevice *device, const uint32_t *code, size_t size, SDL_GPUShaderStage stage) {
  SDL_GPUShaderCreateInfo info{};
  info.code = reinterpret_cast<const Uint8 *>(code);
  info.code_size = size;
  info.entrypoint = "main";
  info.format = SDL_GPU_SHADERFORMAT_SPIRV;
  info.stage = stage;
  // These counts must agree with the bindings made while drawing: one texture with sampler at
  // fragment slot 0, one uniform block at vertex slot 0.
  info.num_samplers = stage == SDL_GPU_SHADERSTAGE_FRAGMENT ? 1 : 0;
  info.num_uniform_buffers = stage == SDL_GPU_SHADERSTAGE_VERTEX ? 1 : 0;
  return SDL_CreateGPUShader(device, &info);
}

// Returns null if either shader or the pipeline cannot be made. The shaders are only needed during
// creation, so both are released on every path, including the one where just one of them exists.
SDL_GPUGraphicsPipeline *make_pipeline(SDL_GPUDevice *device, SDL_GPUTextureFormat format, SDL_GPUSampleCount samples) {
  SDL_GPUShader *vs = make_shader(device, gui_vert_spirv, sizeof gui_vert_spirv, SDL_GPU_SHADERSTAGE_VERTEX);
  SDL_GPUShader *fs = make_shader(device, gui_frag_spirv, sizeof gui_frag_spirv, SDL_GPU_SHADERSTAGE_FRAGMENT);
  SDL_GPUGraphicsPipeline *pipeline = nullptr;
  if (vs && fs) {
    SDL_GPUVertexBufferDescription buffer{};
    buffer.slot = 0;
    buffer.pitch = sizeof(ImDrawVert);
    buffer.input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX;
    // Locations 0, 1 and 2 are position, texture coordinate and colour. The normalised byte format
    // turns colour bytes 0..255 into 0..1 for the shader.
    SDL_GPUVertexAttribute attributes[3] = {
        {0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, offsetof(ImDrawVert, pos)},
        {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, offsetof(ImDrawVert, uv)},
        {2, 0, SDL_GPU_VERTEXELEMENTFORMAT_UBYTE4_NORM, offsetof(ImDrawVert, col)},
    };
    SDL_GPUColorTargetDescription target{};
    target.format = format;
    target.blend_state.enable_blend = true;
    target.blend_state.src_color_blendfactor = SDL_GPU_BLENDFACTOR_SRC_ALPHA;
    target.blend_state.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    // Colour is mixed by source alpha: a source at alpha 0.25 gives a quarter of itself plus three
    // quarters of what is there.
    target.blend_state.color_blend_op = SDL_GPU_BLENDOP_ADD;
    // Alpha uses factor ONE so that coverage accumulates: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 =
    // 0.75, where a source alpha factor would leave 0.5.
    target.blend_state.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
    target.blend_state.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    target.blend_state.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
    SDL_GPUGraphicsPipelineCreateInfo info{};
    info.vertex_shader = vs;
    info.fragment_shader = fs;
    info.vertex_input_state.vertex_buffer_descriptions = &buffer;
    info.vertex_input_state.num_vertex_buffers = 1;
    info.vertex_input_state.vertex_attributes = attributes;
    info.vertex_input_state.num_vertex_attributes = 3;
    info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    info.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
    // Without culling, triangles of either winding are drawn.
    info.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
    info.rasterizer_state.front_face = SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE;
    // Sample count and colour format are fixed in the pipeline, so the render pass given to
    // gui_gpu_draw must have a target with the same two values; gui_gpu_target reports them.
    info.multisample_state.sample_count = samples;
    info.target_info.color_target_descriptions = &target;
    info.target_info.num_color_targets = 1;
    pipeline = SDL_CreateGPUGraphicsPipeline(device, &info);
  }
  if (vs) SDL_ReleaseGPUShader(device, vs);
  if (fs) SDL_ReleaseGPUShader(device, fs);
  return pipeline;
}

SDL_GPUSampler *make_sampler(SDL_GPUDevice *device) {
  SDL_GPUSamplerCreateInfo info{};
  info.min_filter = SDL_GPU_FILTER_LINEAR;
  info.mag_filter = SDL_GPU_FILTER_LINEAR;
  info.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_LINEAR;
  info.address_mode_u = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
  info.address_mode_v = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
  info.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
  return SDL_CreateGPUSampler(device, &info);
}

// The font atlas as a texture, uploaded on a command buffer of its own.
SDL_GPUTexture *make_font(SDL_GPUDevice *device) {
  unsigned char *pixels = nullptr;
  int w = 0, h = 0;
  // Builds the atlas if that has not happened yet, so fonts have to be added before gui_gpu_init.
  // The pixels stay owned by the atlas and are not freed here.
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  if (!pixels || w <= 0 || h <= 0) return nullptr;
  SDL_GPUTextureCreateInfo info{};
  info.type = SDL_GPU_TEXTURETYPE_2D;
  info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
  info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
  info.width = static_cast<Uint32>(w);
  info.height = static_cast<Uint32>(h);
  info.layer_count_or_depth = 1;
  info.num_levels = 1;
  SDL_GPUTexture *texture = SDL_CreateGPUTexture(device, &info);
  if (!texture) return nullptr;
  // Four bytes per pixel, rows tightly packed: a 512 by 128 atlas takes 262144 bytes.
  Uint32 size = static_cast<Uint32>(w) * static_cast<Uint32>(h) * 4;
  SDL_GPUTransferBufferCreateInfo tinfo{};
  tinfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  tinfo.size = size;
  SDL_GPUTransferBuffer *transfer = SDL_CreateGPUTransferBuffer(device, &tinfo);
  void *mapped = transfer ? SDL_MapGPUTransferBuffer(device, transfer, false) : nullptr;
  // Each step runs only if the one before it succeeded, so a null cmd stands for any failure. The
  // command buffer comes last because, once acquired, it has to be submitted or cancelled; nothing
  // after this point returns early.
  SDL_GPUCommandBuffer *cmd = mapped ? SDL_AcquireGPUCommandBuffer(device) : nullptr;
  if (!cmd) {
    if (mapped) SDL_UnmapGPUTransferBuffer(device, transfer);
    if (transfer) SDL_ReleaseGPUTransferBuffer(device, transfer);
    SDL_ReleaseGPUTexture(device, texture);
    return nullptr;
  }
  memcpy(mapped, pixels, size);
  SDL_UnmapGPUTransferBuffer(device, transfer);
  SDL_GPUCopyPass *copy = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUTextureTransferInfo from{transfer, 0, static_cast<Uint32>(w), static_cast<Uint32>(h)};
  SDL_GPUTextureRegion to{};
  to.texture = texture;
  to.w = static_cast<Uint32>(w);
  to.h = static_cast<Uint32>(h);
  to.d = 1;
  SDL_UploadToGPUTexture(copy, &from, &to, false);
  SDL_EndGPUCopyPass(copy);
  SDL_SubmitGPUCommandBuffer(cmd);
  // SDL defers the actual release until the submitted copy has finished with the buffer.
  SDL_ReleaseGPUTransferBuffer(device, transfer);
  return texture;
}

// Doubles from the minimum until need fits: 65537 gives 131072. Callers keep need at or below
// MAX_BUFFER_BYTES, itself a power of two, so the result fits 32 bits.
uint32_t grown(uint64_t need) {
  uint64_t size = MIN_BUFFER_BYTES;
  while (size < need) size *= 2;
  return static_cast<uint32_t>(size);
}

// A buffer of at least need bytes: the one there, or a larger one in its
// place (SDL releases the old one once the GPU is done with it).
bool ensure_buffer(SDL_GPUDevice *device, SDL_GPUBuffer **buffer, uint32_t *bytes, uint64_t need,
                   SDL_GPUBufferUsageFlags usage) {
  if (*buffer && *bytes >= need) return true;
  // The old contents are not carried over, since every upload writes the whole frame again. If
  // creation then fails, pointer and size become null and 0, and the next upload tries again.
  if (*buffer) SDL_ReleaseGPUBuffer(device, *buffer);
  SDL_GPUBufferCreateInfo info{};
  info.usage = usage;
  info.size = grown(need);
  *buffer = SDL_CreateGPUBuffer(device, &info);
  *bytes = *buffer ? info.size : 0;
  return *buffer != nullptr;
}

// Same growth scheme as ensure_buffer, for the one staging buffer that holds the vertices and
// indices of a frame together.
bool ensure_transfer(gpu_backend *b, uint64_t need) {
  if (b->transfer && b->transfer_bytes >= need) return true;
  if (b->transfer) SDL_ReleaseGPUTransferBuffer(b->device, b->transfer);
  SDL_GPUTransferBufferCreateInfo info{};
  info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  info.size = grown(need);
  b->transfer = SDL_CreateGPUTransferBuffer(b->device, &info);
  b->transfer_bytes = b->transfer ? info.size : 0;
  return b->transfer != nullptr;
}

// Sets everything the draw calls rely on except scissor and texture, which gui_gpu_draw sets per
// command. Runs at the start of a draw and again when a command asks for a reset.
void set_render_state(gpu_backend *b, ImDrawData *data, SDL_GPUCommandBuffer *cmd, SDL_GPURenderPass *pass,
                      float fb_width, float fb_height) {
  SDL_BindGPUGraphicsPipeline(pass, b->pipeline);
  SDL_GPUBufferBinding vertices{b->vertices, 0};
  SDL_BindGPUVertexBuffers(pass, 0, &vertices, 1);
  SDL_GPUBufferBinding indices{b->indices, 0};
  // ImDrawIdx can be configured as 16 or 32 bits, so the element size follows the type.
  SDL_BindGPUIndexBuffer(pass, &indices, sizeof(ImDrawIdx) == 2 ? SDL_GPU_INDEXELEMENTSIZE_16BIT
                                                                 : SDL_GPU_INDEXELEMENTSIZE_32BIT);
  SDL_GPUViewport viewport{0, 0, fb_width, fb_height, 0, 1};
  SDL_SetGPUViewport(pass, &viewport);
  // Display pixels to clip space, y up.
  projection p;
  // For an 800 by 600 display at position 0, scale is 0.0025 and -0.00333, translate -1 and 1: x =
  // 400 maps to 0 and y = 600 to -1. A display position of 100 in x makes translate -1.25, so x =
  // 100 lands on -1. The division relies on gui_gpu_draw having turned away a zero display size.
  p.scale[0] = 2.0f / data->DisplaySize.x;
  p.scale[1] = -2.0f / data->DisplaySize.y;
  p.translate[0] = -1.0f - data->DisplayPos.x * p.scale[0];
  p.translate[1] = 1.0f - data->DisplayPos.y * p.scale[1];
  SDL_PushGPUVertexUniformData(cmd, 0, &p, sizeof p);
}

}  // namespace

// Needs a current ImGui context. Returns false and changes nothing when a renderer back end is
// already installed.
bool gui_gpu_init(SDL_GPUDevice *device, SDL_GPUTextureFormat format, SDL_GPUSampleCount samples) {
  ImGuiIO &io = ImGui::GetIO();
  if (io.BackendRendererUserData) return false;
  auto *b = new gpu_backend{};
  b->device = device;
  b->format = format;
  b->samples = samples;
  b->uploaded_frame = -1;
  // Each resource is made only if the previous one exists, so a non-null font means that all three
  // were made.
  b->pipeline = make_pipeline(device, format, samples);
  b->sampler = b->pipeline ? make_sampler(device) : nullptr;
  b->font = b->sampler ? make_font(device) : nullptr;
  // Stored before the result is checked, because gui_gpu_shutdown finds the state through this
  // pointer and must release whatever a failed init did make.
  io.BackendRendererUserData = b;
  io.BackendRendererName = "vantrel_sdlgpu";
  // Tells ImGui that draw commands may carry a vertex offset, which lets a list with 16-bit
  // indices hold more than 65536 vertices; gui_gpu_draw adds that offset.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.Fonts->SetTexID(static_cast<ImTextureID>(b->font));
  if (b->font) return true;
  gui_gpu_shutdown();
  return false;
}

// Leaves both outputs untouched when it returns false.
bool gui_gpu_target(SDL_GPUTextureFormat *format, SDL_GPUSampleCount *samples) {
  gpu_backend *b = backend();
  if (!b) return false;
  *format = b->format;
  *samples = b->samples;
  return true;
}

// Also cleans up after a partial init, hence the null checks. Clearing the user data makes a
// second call return at once.
void gui_gpu_shutdown() {
  gpu_backend *b = backend();
  if (!b) return;
  ImGuiIO &io = ImGui::GetIO();
  SDL_GPUDevice *d = b->device;
  if (b->pipeline) SDL_ReleaseGPUGraphicsPipeline(d, b->pipeline);
  if (b->sampler) SDL_ReleaseGPUSampler(d, b->sampler);
  if (b->font) SDL_ReleaseGPUTexture(d, b->font);
  if (b->vertices) SDL_ReleaseGPUBuffer(d, b->vertices);
  if (b->indices) SDL_ReleaseGPUBuffer(d, b->indices);
  if (b->transfer) SDL_ReleaseGPUTransferBuffer(d, b->transfer);
  delete b;
  io.BackendRendererUserData = nullptr;
  io.BackendRendererName = nullptr;
  io.BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
  io.Fonts->SetTexID(nullptr);
}

// Records a copy pass, so it must be called outside any render pass, and before the pass that
// gui_gpu_draw records into, within the same ImGui frame.
void gui_gpu_upload(ImDrawData *data, SDL_GPUCommandBuffer *cmd) {
  gpu_backend *b = backend();
  if (!b || !data || !data->Valid || !cmd) return;
  // Cleared first, so that any early return below makes gui_gpu_draw skip the frame instead of
  // drawing old buffers.
  b->uploaded_frame = -1;
  uint64_t vertex_need = static_cast<uint64_t>(data->TotalVtxCount) * sizeof(ImDrawVert);
  uint64_t index_need = static_cast<uint64_t>(data->TotalIdxCount) * sizeof(ImDrawIdx);
  // Limiting the sum also keeps the index offset within the transfer buffer in 32 bits.
  if (vertex_need == 0 || index_need == 0 || vertex_need + index_need > MAX_BUFFER_BYTES) return;
  if (!ensure_buffer(b->device, &b->vertices, &b->vertex_bytes, vertex_need, SDL_GPU_BUFFERUSAGE_VERTEX) ||
      !ensure_buffer(b->device, &b->indices, &b->index_bytes, index_need, SDL_GPU_BUFFERUSAGE_INDEX) ||
      !ensure_transfer(b, vertex_need + index_need))
    return;
  // Cycled: a transfer buffer the GPU still reads from is not written over.
  auto *mapped = static_cast<uint8_t *>(SDL_MapGPUTransferBuffer(b->device, b->transfer, true));
  if (!mapped) return;
  // Vertices fill the front of the transfer buffer and indices follow directly: 100 vertices of 20
  // bytes put the first index at byte 2000.
  uint8_t *vertex_at = mapped, *index_at = mapped + vertex_need;
  // Lists are packed in the order gui_gpu_draw walks them; its running offsets depend on that.
  for (ImDrawList *list : data->CmdLists) {
    size_t vbytes = static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert);
    size_t ibytes = static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx);
    memcpy(vertex_at, list->VtxBuffer.Data, vbytes);
    memcpy(index_at, list->IdxBuffer.Data, ibytes);
    vertex_at += vbytes;
    index_at += ibytes;
  }
  SDL_UnmapGPUTransferBuffer(b->device, b->transfer);
  SDL_GPUCopyPass *copy = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUTransferBufferLocation from{b->transfer, 0};
  SDL_GPUBufferRegion to{b->vertices, 0, static_cast<Uint32>(vertex_need)};
  // Cycling gives fresh storage if earlier frames still use the buffer. Old contents may be lost,
  // which is fine as all the data drawn is written here.
  SDL_UploadToGPUBuffer(copy, &from, &to, true);
  from.offset = static_cast<Uint32>(vertex_need);
  to = {b->indices, 0, static_cast<Uint32>(index_need)};
  SDL_UploadToGPUBuffer(copy, &from, &to, true);
  SDL_EndGPUCopyPass(copy);
  b->uploaded_frame = ImGui::GetFrameCount();
}

void gui_gpu_draw(ImDrawData *data, SDL_GPUCommandBuffer *cmd, SDL_GPURenderPass *pass) {
  gpu_backend *b = backend();
  // The frame check ties the draw to an upload that succeeded in this same ImGui frame.
  if (!b || !data || !data->Valid || !cmd || !pass || b->uploaded_frame != ImGui::GetFrameCount()) return;
  float fb_width = data->DisplaySize.x * data->FramebufferScale.x;
  float fb_height = data->DisplaySize.y * data->FramebufferScale.y;
  // Written as a negated comparison so that NaN is turned away along with zero and negative sizes.
  if (!(fb_width > 0) || !(fb_height > 0)) return;
  set_render_state(b, data, cmd, pass, fb_width, fb_height);
  ImVec2 clip_off = data->DisplayPos, clip_scale = data->FramebufferScale;
  // Last texture bound in this pass, to skip repeated binds; null forces a bind on the next drawn
  // command.
  SDL_GPUTexture *bound = nullptr;
  // Start of the current list in the shared buffers. If the first list has 100 vertices and 300
  // indices, the second starts at 100 and 300.
  int global_vtx = 0, global_idx = 0;
  for (ImDrawList *list : data->CmdLists) {
    for (const ImDrawCmd &c : list->CmdBuffer) {
      if (c.UserCallback) {
        // This callback is a marker value, not a function to call, so it is compared and handled
        // here.
        if (c.UserCallback == ImDrawCallback_ResetRenderState) {
          set_render_state(b, data, cmd, pass, fb_width, fb_height);
          bound = nullptr;
        } else {
          c.UserCallback(list, &c);
        }
        continue;
      }
      // ClipRect holds left, top, right and bottom in display coordinates. With a display position
      // of 100 and a scale of 2, a left edge of 150 becomes framebuffer pixel 100.
      float x0 = (c.ClipRect.x - clip_off.x) * clip_scale.x, y0 = (c.ClipRect.y - clip_off.y) * clip_scale.y;
      float x1 = (c.ClipRect.z - clip_off.x) * clip_scale.x, y1 = (c.ClipRect.w - clip_off.y) * clip_scale.y;
      // Clamped to the framebuffer, since a scissor must not have a negative origin; a rectangle
      // wholly outside ends up empty and is skipped below.
      if (x0 < 0) x0 = 0;
      if (y0 < 0) y0 = 0;
      if (x1 > fb_width) x1 = fb_width;
      if (y1 > fb_height) y1 = fb_height;
      auto *texture = static_cast<SDL_GPUTexture *>(c.GetTexID());
      if (!(x1 > x0) || !(y1 > y0) || !texture || c.ElemCount == 0) continue;
      SDL_Rect scissor = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                          static_cast<int>(y1 - y0)};
      SDL_SetGPUScissor(pass, &scissor);
      if (texture != bound) {
        SDL_GPUTextureSamplerBinding binding{texture, b->sampler};
        SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
        bound = texture;
      }
      // The command's offsets count from the start of its own list, so the list's start is added.
      // The GPU adds the vertex offset to each index it reads, which is why the indices were
      // copied unchanged.
      SDL_DrawGPUIndexedPrimitives(pass, c.ElemCount, 1, c.IdxOffset + static_cast<Uint32>(global_idx),
                                   static_cast<Sint32>(c.VtxOffset) + global_vtx, 0);
    }
    // Advanced only after all commands of the list, and by whole buffer sizes, matching what the
    // upload copied even where commands were skipped.
    global_vtx += list->VtxBuffer.Size;
    global_idx += list->IdxBuffer.Size;
  }
}
